/*
 * Cuts an address into scheme, host, port, folder, document and query, and joins the parts again,
 * so that a link found on a page becomes a full address. The constructor does the splitting and
 * borrows what a relative link lacks from a base, whose folder must end with a separator. Links
 * with schemes it does not split are filtered out before the constructor runs, since writing them
 * back would change them. Two further tests work on the raw text alone and build no address
 * object. Nothing is shared between calls.
 */
#include "foundation/url.h"

#include <charconv>
#include <vector>

const char* const kUrlSchemePrefixes[6] = {"http:", "https:", "ftp:", "news:", "mailto:", "file:"};

namespace {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Only the text is folded to lower case, so the prefix must be passed in lower case already. The
// folding covers A to Z alone and does not depend on the locale.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (LowerAscii(text[i]) != prefix[i])
            return false;
    return true;
}

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A port that does not read as a whole number counts as 80.
int ReadPort(std::string_view text)
{
    int value = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+')
        ++b;
    auto [ptr, ec] = std::from_chars(b, e, value);
    // The number must use up the whole text: "8080" and "+8080" give 8080, while an empty text,
    // "80a" and a value too large for int give 80.
    if (b == e || ec != std::errc() || ptr != e)
        return 80;
    return value;
}

// Removes "../" with the segment before it (a ".." under the root only
// disappears), then every "./".
std::string NormaliseFolder(std::string_view path)
{
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (IsSeparator(path[i])) {
            // Each segment keeps its closing separator, so joining them restores the path with its
            // own mix of slashes. "/a/b/../c/" gives "/", "a/", "b/", "../", "c/" and ends as
            // "/a/c/".
            segments.push_back(path.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < path.size())
        segments.push_back(path.substr(start));
    std::vector<std::string_view> kept;
    for (std::string_view s : segments) {
        if (s.size() == 3 && s[0] == '.' && s[1] == '.' && IsSeparator(s[2])) {
            // The first kept segment is the root and is never popped, so "/../a/" becomes "/a/".
            if (kept.size() > 1)
                kept.pop_back();
            else if (kept.empty())
                kept.push_back(s);  // no root to stop at: keep it as written
            continue;
        }
        kept.push_back(s);
    }
    std::string out;
    out.reserve(path.size());
    for (std::string_view s : kept)
        if (!(s.size() == 2 && s[0] == '.' && IsSeparator(s[1])))
            out += s;
    return out;
}

// A scheme other than those parsed here ("cid:", "data:", "tel:",
// "javascript:", ...): a letter, then letters, digits, "+", "-" or ".", then
// ":". A single letter before ":" is a Windows drive, not a scheme.
bool HasForeignScheme(std::string_view text)
{
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !alpha(text[0]))
        return false;
    std::size_t i = 1;
    while (i < text.size() && (alpha(text[i]) || (text[i] >= '0' && text[i] <= '9') || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    if (i < 2 || i >= text.size() || text[i] != ':')
        return false;
    // "mailto:" is left out of this test and so counts as foreign: such a link is returned as
    // written, because GetText would put "//" before the address.
    for (uint8_t s = 0; s < 6; ++s)
        if (s != usMailto && StartsWithNoCase(text, kUrlSchemePrefixes[s]))
            return false;
    return true;
}

}  // namespace

TUrl::TUrl(std::string_view input, const TUrl* base)
{
    std::string text(input);
    if (!base && text.empty())
        text = "/";

    bool hasScheme = false;
    // The prefixes include the colon, so "https:" cannot match "http:", and the index found is the
    // scheme's value.
    for (uint8_t s = 0; s < 6; ++s) {
        std::string_view prefix = kUrlSchemePrefixes[s];
        if (StartsWithNoCase(text, prefix)) {
            Scheme = s;
            text.erase(0, prefix.size());
            hasScheme = true;
            break;
        }
    }
    // Returns before the query is split off, so "mailto:a@b?subject=x" keeps everything after the
    // scheme in Host.
    if (hasScheme && Scheme == usMailto) {
        Host = text;
        return;
    }

    std::size_t q = text.find('?');
    if (q != std::string::npos) {
        Query = text.substr(q);
        text.erase(q);
    }

    // Only a scheme or a leading "//" makes the text absolute: a "//" further
    // on ("img//a.gif") is part of a relative path. A host follows only a
    // leading "//"; "file:C:\dir\a.html" is a path of its own, never joined
    // to the page's address.
    bool leadingSlashes = text.size() >= 2 && text[0] == '/' && text[1] == '/';
    if (leadingSlashes) {
        text.erase(0, 2);
        std::size_t slash = text.find('/');
        if (slash == std::string::npos) {
            Host = text;
            Path = "/";
        } else {
            Host = text.substr(0, slash);
            Path = text.substr(slash);
        }
        // "//host/x" on a page keeps the page's scheme.
        if (!hasScheme && base)
            Scheme = base->Scheme;
        std::size_t colon = Host.find(':');
        if (colon != std::string::npos) {
            Port = ReadPort(std::string_view(Host).substr(colon + 1));
            Host.erase(colon);
        }
    } else if (base && !hasScheme) {
        Scheme = base->Scheme;
        Host = base->Host;
        Port = base->Port;
        // With the base folder "/d/", "../img/a.gif" becomes "/d/../img/a.gif", later reduced to
        // "/img/", while "/a.gif" replaces the folder. An empty link yields the folder itself,
        // without the base's document.
        Path = !text.empty() && text[0] == '/' ? text : base->Path + text;
    } else {
        Path = !text.empty() && text[0] == '/' ? text : "/" + text;
    }

    if (Path == "/") {
        Document = Query;
        return;
    }
    std::size_t last = Path.find_last_of("/\\");
    std::string name = last == std::string::npos ? Path : Path.substr(last + 1);
    Path.erase(last == std::string::npos ? 0 : last + 1);
    // The query is kept as written: an address inside it ("?u=http://x")
    // must not lose a slash.
    Document = name + Query;
    Path = NormaliseFolder(Path);
}

std::string TUrl::GetText() const
{
    std::string out = kUrlSchemePrefixes[Scheme];
    out += "//";
    out += Host;
    // A port that was given is written even when it is the scheme's usual one.
    if (Port != -1) {
        out += ':';
        out += std::to_string(Port);
    }
    out += Path;
    out += Document;
    return out;
}

std::string TUrl::Resolve(std::string_view link) const
{
    // "cid:logo@x" names a part of the message, not a file beside the page.
    if (HasForeignScheme(link))
        return std::string(link);
    return TUrl(link, this).GetText();
}

std::string UrlRoot(std::string_view url)
{
    TUrl u(url);
    std::string out = kUrlSchemePrefixes[u.Scheme];
    out += "//";
    out += u.Host;
    if (u.Port != -1) {
        out += ':';
        out += std::to_string(u.Port);
    }
    out += u.Path;
    return out;
}

std::string ResolveUrl(std::string_view link, std::string_view baseUrl)
{
    if (HasForeignScheme(link))
        return std::string(link);
    if (baseUrl.empty())
        return TUrl(link).GetText();
    return TUrl(baseUrl).Resolve(link);
}

bool IsServiceAddressConfigured(std::string_view url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return false;
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // The user part must go before the cut at ":", since "user:pw@host" has a colon of its own.
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    rest = rest.substr(0, rest.find(':'));
    std::string host;
    for (char c : rest)
        host += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    if (host.empty())
        return false;
    // A longer host matches only when a dot precedes the name: "api.example.com" matches
    // "example.com", "myexample.com" does not.
    auto is = [&host](std::string_view name) {
        return host == name ||
               (host.size() > name.size() && host.compare(host.size() - name.size(), name.size(), name) == 0 &&
                host[host.size() - name.size() - 1] == '.');
    };
    for (const char* reserved : {"example", "invalid", "test", "localhost", "example.com", "example.net", "example.org"})
        if (is(reserved))
            return false;
    return true;
}

bool IsInternetUrl(std::string_view ref)
{
    const size_t first = ref.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return false;
    ref.remove_prefix(first);
    for (std::string_view prefix : {"http:", "https:", "ftp:", "javascript:", "news:", "telnet:", "wais:", "gopher:",
                                    "mailto:", "www.", "ftp."})
        if (StartsWithNoCase(ref, prefix))
            return true;
    const size_t colon = ref.find("://");
    if (colon == std::string_view::npos || colon < 2)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = LowerAscii(ref[i]);
        const bool letter = c >= 'a' && c <= 'z';
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return false;
    }
    return !StartsWithNoCase(ref, "file:");
}
