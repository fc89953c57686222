#include "datalist/text_encoding.h"

#include <cstring>

#include "platform/cp1252.h"

namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at `p` (1 for ASCII), 0 when the
// bytes there are not one; `cp` receives the code point.
size_t Decode(const unsigned char* p, const unsigned char* end, char32_t& cp)
{
    const unsigned char b = p[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0;   // no overlong forms
        else if (b == 0xED)
            hi = 0x9F;   // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (size_t(end - p) < n || p[1] < lo || p[1] > hi)
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if (!IsContinuation(p[k]))
            return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    return n;
}

// The first byte at or after `p` that is not ASCII, eight bytes at a time.
const unsigned char* SkipAscii(const unsigned char* p, const unsigned char* end)
{
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (w & 0x8080808080808080ull)
            break;
        p += 8;
    }
    while (p < end && *p < 0x80)
        ++p;
    return p;
}

}  // namespace

bool LooksLikeUtf8(std::string_view text)
{
    if (text.substr(0, Bom.size()) == Bom)
        return true;
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + text.size();
    bool multiByte = false;
    for (;;) {
        p = SkipAscii(p, end);
        if (p == end)
            return multiByte;
        char32_t cp;
        size_t n = Decode(p, end, cp);
        if (n == 0)
            return false;
        multiByte = true;
        p += n;
    }
}

int64_t Utf8ToWindows1252(std::string& text, char replacement, std::vector<TReplacedChar>* replacedChars)
{
    size_t from = text.compare(0, Bom.size(), Bom) == 0 ? Bom.size() : 0;
    auto base = reinterpret_cast<unsigned char*>(text.data());
    const unsigned char* p = base + from;
    const unsigned char* end = base + text.size();
    unsigned char* out = base;
    int64_t replaced = 0;
    // Every sequence gives one byte: the text shrinks in place.
    while (p < end) {
        const unsigned char* ascii = SkipAscii(p, end);
        if (ascii != p) {
            std::memmove(out, p, size_t(ascii - p));
            out += ascii - p;
            p = ascii;
            continue;
        }
        char32_t cp;
        size_t n = Decode(p, end, cp);
        int byte = n ? cp1252::FromUnicode(cp) : -1;
        if (byte < 0) {
            byte = static_cast<unsigned char>(replacement);
            ++replaced;
            if (replacedChars)
                replacedChars->push_back({size_t(out - base), n ? cp : char32_t(0xFFFD)});
        }
        *out++ = static_cast<unsigned char>(byte);
        p += n ? n : 1;
    }
    text.resize(size_t(out - base));
    return replaced;
}

int Utf16ByteOrder(std::string_view text)
{
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE)
        return 1;
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFE && static_cast<unsigned char>(text[1]) == 0xFF)
        return 2;
    return 0;
}

int64_t Utf16ToWindows1252(std::string& text, char replacement, std::vector<TReplacedChar>* replacedChars)
{
    const int order = Utf16ByteOrder(text);
    if (!order)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + 2;
    const auto* end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
    const auto unit = [order](const unsigned char* u) {
        return order == 1 ? char16_t(u[0] | u[1] << 8) : char16_t(u[0] << 8 | u[1]);
    };
    std::string out;
    out.reserve(text.size() / 2);
    int64_t replaced = 0;
    while (end - p >= 2) {
        char32_t cp = unit(p);
        p += 2;
        if (cp >= 0xD800 && cp <= 0xDBFF && end - p >= 2 && unit(p) >= 0xDC00 && unit(p) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(p) - 0xDC00);
            p += 2;
        }
        const bool broken = cp >= 0xD800 && cp <= 0xDFFF;
        int byte = broken ? -1 : cp1252::FromUnicode(cp);
        if (byte < 0) {
            byte = static_cast<unsigned char>(replacement);
            ++replaced;
            if (replacedChars)
                replacedChars->push_back({out.size(), broken ? char32_t(0xFFFD) : cp});
        }
        out.push_back(static_cast<char>(byte));
    }
    if (p != end) {  // an odd last byte
        if (replacedChars)
            replacedChars->push_back({out.size(), char32_t(0xFFFD)});
        out.push_back(replacement);
        ++replaced;
    }
    text.swap(out);
    return replaced;
}

int64_t UserTextToWindows1252(std::string& text, char replacement, std::vector<TReplacedChar>* replaced)
{
    if (Utf16ByteOrder(text))
        return Utf16ToWindows1252(text, replacement, replaced);
    if (LooksLikeUtf8(text))
        return Utf8ToWindows1252(text, replacement, replaced);
    return 0;
}

void ReferenceReplacedChars(std::string& html, const std::vector<TReplacedChar>& replaced)
{
    if (replaced.empty())
        return;
    std::string out;
    out.reserve(html.size() + replaced.size() * 8);
    size_t from = 0;
    for (const TReplacedChar& r : replaced) {
        if (r.At < from || r.At >= html.size())
            continue;
        out.append(html, from, r.At - from);
        out += "&#" + std::to_string(uint32_t(r.Code)) + ';';
        from = r.At + 1;
    }
    out.append(html, from, std::string::npos);
    html.swap(out);
}

bool LooksBinary(std::string_view text)
{
    const std::string_view head = text.substr(0, 65536);
    size_t control = 0;
    for (char c : head) {
        const unsigned char u = static_cast<unsigned char>(c);
        control += u < 0x20 && u != '\t' && u != '\r' && u != '\n' && u != '\f' && u != 0x1A;
    }
    return control >= 16 && control * 100 > head.size();
}

int64_t ReplaceNulBytes(std::string& text, char replacement)
{
    int64_t replaced = 0;
    for (char* p = static_cast<char*>(std::memchr(text.data(), 0, text.size())); p;
         p = static_cast<char*>(std::memchr(p, 0, size_t(text.data() + text.size() - p)))) {
        *p = replacement;
        ++replaced;
    }
    return replaced;
}
