#pragma once
// Splitting a URL into its parts and resolving a link against the address of
// its page. Our own rules (not those of a general URL library): the content
// and sending code rely on exactly these results.
#include <cstdint>
#include <string>
#include <string_view>

enum : uint8_t { usHttp = 0, usHttps = 1, usFtp = 2, usNews = 3, usMailto = 4, usFile = 5 };
// "http:", "https:", "ftp:", "news:", "mailto:", "file:", in scheme order.
extern const char* const kUrlSchemePrefixes[6];

class TUrl {
public:
    uint8_t Scheme = usHttp;
    std::string Host;   // for mailto: the address
    int Port = -1;      // -1 when none was given
    std::string Path;   // folder part, beginning and ending with a separator
    std::string Document;  // last element of the path followed by the query
    std::string Query;  // from the first "?" on, "?" included

    // A text is absolute when it names a scheme or begins with "//"; a
    // relative one takes the base's scheme, host, port and folder.
    explicit TUrl(std::string_view text, const TUrl* base = nullptr);

    std::string GetText() const;
    // The link resolved against this address, as text. A link with a scheme
    // other than http, https, ftp, news and file ("mailto:", "cid:",
    // "data:", ...) comes back unchanged.
    std::string Resolve(std::string_view link) const;
};

// The base address of a page: scheme, host, port and folder, without the
// document and the query.
std::string UrlRoot(std::string_view url);
// As TUrl::Resolve (a link with a scheme other than http, https, ftp, news
// and file comes back unchanged); with an empty base the link alone is
// parsed and written back (which normalises it).
std::string ResolveUrl(std::string_view link, std::string_view baseUrl);

// Does `ref` name a place on the Internet rather than a file? Any case, blanks
// around it ignored: a scheme of two letters or more followed by "//" except
// "file:"; "http:", "https:", "ftp:", "javascript:", "news:", "telnet:",
// "wais:", "gopher:" or "mailto:" with or without "//"; or a host written
// without a scheme ("www.", "ftp."). The message builder, the campaign's
// import and the content model all decide with it, so a reference that one
// of them leaves on the web is never mailed or copied by another.
bool IsInternetUrl(std::string_view ref);

// An address of a service the program may call: it has a host, and that
// host is none of the names kept for examples and tests (RFC 2606:
// "example", "invalid", "test", "localhost" and example.com, .net, .org).
// A copy whose service addresses were left at such names calls nothing.
bool IsServiceAddressConfigured(std::string_view url);
