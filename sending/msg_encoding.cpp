#include "sending/msg_encoding.h"

#include "foundation/text_kernel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

std::string LowerName(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = CharLowerAccent(c);
    return lower;
}

// Bytes copied as they are: 1 in a body, 2 in an encoded word, 4 in an
// encoded word inside a display name (letters, digits and "!*+-/" only).
constexpr std::array<unsigned char, 256> MakePlainTable() {
    std::array<unsigned char, 256> t{};
    for (int c = 0x20; c <= 0x7E; ++c) {
        const bool word = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '!' ||
                          c == '*' || c == '+' || c == '-' || c == '/';
        t[static_cast<std::size_t>(c)] = word ? 7 : 3;
    }
    t[' '] = 1;  // inside an encoded word a blank would end it: "_"

    t['='] = 0;
    t['?'] = 1;
    t['_'] = 1;
    return t;
}
constexpr std::array<unsigned char, 256> kPlain = MakePlainTable();

// True when none of the 8 bytes at `p` needs escaping in a body: no byte
// below 0x20, none at or above 0x7F, no "=". Each test is exact for "any".
inline bool EightPlainBodyBytes(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    constexpr std::uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
    const std::uint64_t below = (w - ones * 0x20) & ~w & high;
    const std::uint64_t above = ((w + ones) | w) & high;
    const std::uint64_t x = w ^ (ones * 0x3D);
    const std::uint64_t equals = (x - ones) & ~x & high;
    return (below | above | equals) == 0;
}

bool InRanges(const std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::size_t& next, std::size_t pos) {
    while (next < ranges.size() && ranges[next].second <= pos) ++next;
    return next < ranges.size() && ranges[next].first <= pos;
}

}  // namespace

void TKnownFields::Add(std::string_view caption) {
    if (!caption.empty()) FNames.insert(LowerName(caption));
}

bool TKnownFields::Contains(std::string_view name) const {
    if (FNames.empty() || name.empty()) return false;
    return FNames.count(LowerName(name)) != 0;
}

void TKnownFields::Ranges(std::string_view text, std::vector<std::pair<std::size_t, std::size_t>>& ranges) const {
    ranges.clear();
    if (FNames.empty()) return;
    std::size_t open = text.find('{');
    while (open != std::string_view::npos) {
        const std::size_t close = text.find_first_of("{}", open + 1);
        if (close == std::string_view::npos) return;
        if (text[close] == '{') {  // a brace inside: the token starts again there
            open = close;
            continue;
        }
        if (Contains(text.substr(open + 1, close - open - 1))) ranges.emplace_back(open, close + 1);
        open = text.find('{', close + 1);
    }
}

bool IsInKnownField(std::string_view text, std::size_t pos, const TKnownFields& known) {
    if (pos >= text.size() || known.Empty()) return false;
    // Back to the nearest brace: a "}" (this byte included) means outside.
    std::size_t start = pos + 1;
    while (start > 0) {
        const char c = text[start - 1];
        if (c == '}') return false;
        if (c == '{') break;
        --start;
    }
    if (start == 0) return false;  // no "{" before
    const std::size_t open = start - 1;
    const std::size_t close = text.find_first_of("{}", open + 1);
    if (close == std::string_view::npos || text[close] == '{') return false;
    return known.Contains(text.substr(open + 1, close - open - 1));
}

namespace {

enum TQpMode { qpBody, qpHeader, qpPhrase };

// Output goes to a scratch area sized for the worst case (every byte
// escaped, a soft break every 73 characters), then to `out` in one copy.
char* QpScratch(std::size_t size) {
    thread_local std::unique_ptr<char[]> scratch;
    thread_local std::size_t capacity = 0;
    if (size > capacity) {
        capacity = size + size / 2;
        scratch.reset(new char[capacity]);
    }
    return scratch.get();
}

using TRanges = std::vector<std::pair<std::size_t, std::size_t>>;

void QpEncodeCore(std::string_view text, TQpMode mode, const TRanges& ranges, std::size_t& column, std::string& out) {
    const bool headerMode = mode != qpBody;
    std::size_t nextRange = 0;
    const unsigned char plainMask = mode == qpBody ? 1 : mode == qpHeader ? 2 : 4;
    const char* p = text.data();
    const std::size_t n = text.size();
    char* const start = QpScratch(n * 3 + n / 24 * 3 + 16);
    char* o = start;
    std::size_t col = column;  // length of the pending output line
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (kPlain[c] & plainMask) {
            if (c == '.' && col == 0) {
                o[0] = '=';
                o[1] = '2';
                o[2] = 'E';
                o += 3;
                col = 3;
                ++i;
            } else {
                // A run of plain bytes, cut where a soft break falls.
                std::size_t j = i + 1;
                const std::size_t limit = headerMode ? n : std::min(n, i + (76 - col));
                if (!headerMode)
                    while (j + 8 <= limit && EightPlainBodyBytes(p + j)) j += 8;
                while (j < limit && (kPlain[static_cast<unsigned char>(p[j])] & plainMask)) ++j;
                std::memcpy(o, p + i, j - i);
                o += j - i;
                col += j - i;
                i = j;
            }
        } else if (c == '\r' || c == '\n') {
            ++i;
            if (headerMode) {
                *o++ = '_';  // no value may start a header line of its own
                ++col;
            } else if (c == '\n') {
                *o++ = '\r';
                *o++ = '\n';
                col = 0;
            }
            continue;
        } else {
            if (!ranges.empty() && InRanges(ranges, nextRange, i)) {
                *o++ = static_cast<char>(c);
                ++col;
            } else if (c == ' ') {  // an encoded word holds no blank
                *o++ = '_';
                ++col;
            } else {
                o[0] = '=';
                o[1] = kHex[c >> 4];
                o[2] = kHex[c & 15];
                o += 3;
                col += 3;
            }
            ++i;
        }
        if (!headerMode && col >= 76) {
            o[0] = '=';
            o[1] = '\r';
            o[2] = '\n';
            o += 3;
            col = 0;
        }
    }
    out.append(start, static_cast<std::size_t>(o - start));
    column = col;
}

void QpEncode(std::string_view text, TQpMode mode, const TKnownFields* known, std::string& out) {
    TRanges ranges;
    if (known && !known->Empty() && text.find('{') != std::string_view::npos) known->Ranges(text, ranges);
    std::size_t column = 0;
    QpEncodeCore(text, mode, ranges, column, out);
}

}  // namespace

void EncodeQuotedPrintable(std::string_view text, bool headerMode, const TKnownFields* known, std::string& out) {
    QpEncode(text, headerMode ? qpHeader : qpBody, known, out);
}

void EncodeQuotedPrintableFrom(std::string_view text, std::size_t& column,
                               const std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::string& out) {
    QpEncodeCore(text, qpBody, ranges, column, out);
}

std::string EncodeQuotedPrintable(std::string_view text, bool headerMode, const TKnownFields* known) {
    std::string out;
    EncodeQuotedPrintable(text, headerMode, known, out);
    return out;
}

std::string EncodeHeaderWord(std::string_view text, std::string_view charset, const TKnownFields* known,
                             bool phrase) {
    std::size_t first = 0;
    while (first < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[first]);
        if (c >= 0x80 || c < 0x20) break;
        ++first;
    }
    if (first == text.size() || (known && IsInKnownField(text, first, *known))) return std::string(text);
    std::string out;
    out.reserve(text.size() * 2 + charset.size() + 8);
    out.append("=?").append(charset).append("?Q?");
    QpEncode(text, phrase ? qpPhrase : qpHeader, known, out);
    out.append("?=");
    return out;
}

std::string QuoteDisplayName(std::string_view name) {
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') return std::string(name);
    if (name.substr(0, 2) == "=?") return std::string(name);
    if (name.find_first_of("()<>[]:;@\\,.\"") == std::string_view::npos) return std::string(name);
    std::string out = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string MimeParam(std::string_view name, std::string_view value, std::string_view charset) {
    bool plain = true;
    for (char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) plain = false;
    }
    std::string out(name);
    if (plain) {
        out += "=\"";
        for (char c : value) {
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        out.push_back('"');
        return out;
    }
    out.append("*=").append(charset).append("''");
    for (char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool safe = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                          std::strchr("!#$&+-.^_`|~", u) != nullptr;
        if (safe && u != 0) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        }
    }
    return out;
}
