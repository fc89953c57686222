/*
 * Turns header texts, display names, parameters and bodies into forms that mail can carry:
 * quoted-printable, encoded words, folded lines, quoted strings and percent escapes. The table
 * kPlain decides for each mode which bytes go unescaped. Fields in braces whose name is in
 * TKnownFields are exempt from escaping; they are found as sorted ranges, or by looking around one
 * position. Functions that take `column` read and update the length of the current output line, so
 * the value one call leaves must go into the next.
 */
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
        // 7 sets all three bits, 3 leaves out the display-name bit: "A" passes everywhere, "," in
        // a body and an ordinary encoded word only.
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
    // A byte below 0x20 borrows and gets its top bit set (0x1F - 0x20 gives 0xFF); ~w drops bytes
    // that had the bit before. A borrow can spoil the next byte's result, but it starts only at a
    // byte that is itself a hit, so the test against zero stays right.
    const std::uint64_t below = (w - ones * 0x20) & ~w & high;
    // 0x7F + 1 gives 0x80, so 0x7F is caught too; a carry into the next byte needs 0xFF, which is
    // a hit anyway.
    const std::uint64_t above = ((w + ones) | w) & high;
    const std::uint64_t x = w ^ (ones * 0x3D);
    const std::uint64_t equals = (x - ones) & ~x & high;
    return (below | above | equals) == 0;
}

// `next` is a cursor into sorted, half-open ranges and only moves forward, so start it at 0 and
// never go back in `pos`. With the range (2, 8), position 7 is inside and 8 moves the cursor on.
bool InRanges(const std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::size_t& next, std::size_t pos) {
    while (next < ranges.size() && ranges[next].second <= pos) ++next;
    return next < ranges.size() && ranges[next].first <= pos;
}

}  // namespace

// Contains lowers its argument the same way, so the match ignores case.
void TKnownFields::Add(std::string_view caption) {
    if (!caption.empty()) FNames.insert(LowerName(caption));
}

bool TKnownFields::Contains(std::string_view name) const {
    if (FNames.empty() || name.empty()) return false;
    return FNames.count(LowerName(name)) != 0;
}

// Gives half-open ranges that include both braces, in rising order and without overlap, as
// InRanges needs. In "{a{Name}" the search from 0 meets the brace at 2 and starts again there,
// giving (2, 8) if "name" is known.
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

// Answers for one position without building ranges. The opening brace counts as inside, the
// closing one does not, unlike in Ranges.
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

// In body mode `column` must come in below 76, or `76 - col` would wrap round; the soft break that
// ends a step keeps it so for the next call. Header modes write no breaks and only count.
void QpEncodeCore(std::string_view text, TQpMode mode, const TRanges& ranges, std::size_t& column, std::string& out) {
    const bool headerMode = mode != qpBody;
    std::size_t nextRange = 0;
    const unsigned char plainMask = mode == qpBody ? 1 : mode == qpHeader ? 2 : 4;
    const char* p = text.data();
    const std::size_t n = text.size();
    // An escape triples a byte, and a soft break adds 3 for every 26 bytes or more: 260 escaped
    // bytes need 780 + 30, and 826 are asked for. The 16 also covers an early break when the line
    // was already part full.
    char* const start = QpScratch(n * 3 + n / 24 * 3 + 16);
    char* o = start;
    std::size_t col = column;  // length of the pending output line
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (kPlain[c] & plainMask) {
            // SMTP gives a dot at the start of a line a meaning of its own, so it is escaped
            // there. A soft break sets col to 0, so a dot that follows one is caught too.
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
            // In a body CR is dropped and LF writes CR LF, so "\n" and "\r\n" both come out as one
            // CR LF. This comes before the test for known fields, so it holds inside them too.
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
            // Reached only by bytes that are not plain: "=" or an accented letter in a known field
            // stays raw.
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

// For a body encoded in pieces: `column` starts at 0 and links each piece to the next, and the
// caller's ranges count from the start of this piece.
void EncodeQuotedPrintableFrom(std::string_view text, std::size_t& column,
                               const std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::string& out) {
    QpEncodeCore(text, qpBody, ranges, column, out);
}

std::string EncodeQuotedPrintable(std::string_view text, bool headerMode, const TKnownFields* known) {
    std::string out;
    EncodeQuotedPrintable(text, headerMode, known, out);
    return out;
}

namespace {

enum class TCharsetKind { Single, Utf8, ShiftJis, DoubleByte, Gb18030, EucJp, Jis };

// Underscores count as hyphens, so "Shift_JIS" matches "shift-jis". A name not listed is taken as
// one byte per character.
TCharsetKind KindOfCharset(std::string_view charset) {
    std::string name = LowerName(charset);
    for (char& c : name)
        if (c == '_') c = '-';
    if (name == "utf-8" || name == "utf8") return TCharsetKind::Utf8;
    if (name == "shift-jis" || name == "sjis" || name == "x-sjis" || name == "windows-31j" || name == "cp932")
        return TCharsetKind::ShiftJis;
    if (name == "gb18030") return TCharsetKind::Gb18030;
    if (name == "euc-jp" || name == "x-euc-jp") return TCharsetKind::EucJp;
    if (name == "euc-kr" || name == "gb2312" || name == "gbk" || name == "euc-cn" || name == "big5" ||
        name == "big5-hkscs" || name == "cp949" || name == "ks-c-5601-1987" || name == "cp936" || name == "cp950")
        return TCharsetKind::DoubleByte;
    if (name.rfind("iso-2022-", 0) == 0) return TCharsetKind::Jis;
    return TCharsetKind::Single;
}

// The bytes from `i` that make one character of the charset (at least 1).
std::size_t CharLength(std::string_view text, std::size_t i, TCharsetKind kind) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    std::size_t n = 1;
    switch (kind) {
    case TCharsetKind::Utf8:
        if (b >= 0xC0) {
            // Only real continuation bytes are counted, so a cut sequence ends early: E2 82
            // followed by "A" gives 2, and "A" stays a character of its own.
            const std::size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            while (n < want && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        }
        break;
    case TCharsetKind::ShiftJis:
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) n = 2;
        break;
    case TCharsetKind::DoubleByte:
        if (b >= 0x81 && b != 0xFF) n = 2;
        break;
    case TCharsetKind::Gb18030:
        if (b >= 0x81 && b != 0xFF) {
            const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
            n = next >= '0' && next <= '9' ? 4 : 2;
        }
        break;
    case TCharsetKind::EucJp:
        if (b == 0x8F) n = 3;
        else if (b >= 0x8E && b != 0xFF) n = 2;
        break;
    default:
        break;
    }
    return std::min(n, text.size() - i);
}

// A real "_" is not plain under either header mask and becomes "=5F", so it cannot be mistaken for
// a blank.
void AppendQpHeaderByte(unsigned char c, unsigned char mask, std::string& out) {
    if (c == ' ' || c == '\r' || c == '\n') {
        out += '_';  // a blank would end the word; no value opens a line of its own
    } else if (kPlain[c] & mask) {
        out += static_cast<char>(c);
    } else {
        out += '=';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
}

}  // namespace

bool NeedsEncodedWord(std::string_view text, const TKnownFields* known) {
    std::size_t first = 0;
    while (first < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[first]);
        if (c >= 0x80 || c < 0x20) break;
        ++first;
    }
    return first < text.size() && !(known && IsInKnownField(text, first, *known));
}

// Moves the blanks before a word together with the word. At column 70, " elephant" (9) would reach
// 79, so CR LF goes first and the blank opens the next line, as a continuation line must. A word
// longer than a line stays whole.
void AppendFoldedText(std::string_view text, std::size_t& column, std::string& out) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t word = i;
        while (word < text.size() && blank(text[word])) ++word;
        std::size_t end = word;
        while (end < text.size() && !blank(text[end])) ++end;
        // A line is folded only before a blank that a word follows.
        if (word > i && end > word && column + (end - i) > 78 && column > 1) {
            out += "\r\n";
            column = 0;
        }
        out.append(text.substr(i, end - i));
        column += end - i;
        i = end;
    }
}

namespace {

// Each turn of the loop builds one unit, a character or a whole known field, and closes the open
// word first if the unit does not fit. Units are not split, because each encoded word has to
// decode by itself.
void AppendEncodedWords(std::string_view text, std::string_view charset, const TKnownFields* known, bool phrase,
                        std::size_t& column, std::string& out) {
    TRanges ranges;
    if (known && !known->Empty() && text.find('{') != std::string_view::npos) known->Ranges(text, ranges);
    const TCharsetKind kind = KindOfCharset(charset);
    const unsigned char mask = phrase ? 4 : 2;
    // "=?" charset "?Q?" ... "?=": at most 75 characters, on a line of at most 76.
    const std::size_t overhead = charset.size() + 7;
    // With "utf-8" the overhead is 12: column 9 leaves min(63, 55) = 55 bytes, column 1 leaves 63.
    // The bounds of 60 and 4 keep the subtractions from wrapping round when the charset name is
    // long.
    auto payloadLimit = [&](std::size_t lineStart) {
        const std::size_t word = 75 - std::min<std::size_t>(overhead, 60);
        const std::size_t line = 76 > lineStart + overhead + 4 ? 76 - lineStart - overhead : 4;
        return std::min(word, line);
    };
    if (column + overhead + 12 > 76 && column > 1) {  // no room for a word on this line
        out += "\r\n ";
        column = 1;
    }
    std::size_t limit = payloadLimit(column);
    std::string word, unit;
    std::string jisMode;  // the escape of the ISO-2022 mode in force (empty: ASCII)
    auto addBytes = [mask](std::string_view bytes, std::string& to) {
        for (char c : bytes) AppendQpHeaderByte(static_cast<unsigned char>(c), mask, to);
    };
    // Closes the word; `mode`: the ISO-2022 mode its last character is in.
    auto flush = [&](const std::string& mode) {
        if (!mode.empty()) addBytes("\x1B(B", word);
        out.append("=?").append(charset).append("?Q?").append(word).append("?=");
        column += overhead + word.size();
        word.clear();
    };
    std::size_t nextRange = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        unit.clear();
        // The next unit may change jisMode, but the open word must be closed in the mode of its
        // own last character.
        const std::string modeBefore = jisMode;
        bool opensMode = false;
        std::size_t n;
        // Only a range that begins exactly here is taken. In Shift_JIS "{" can be the second byte
        // of a character; `i` then lands past the start of the range and the bytes are encoded
        // like any others.
        if (!ranges.empty() && InRanges(ranges, nextRange, i) && ranges[nextRange].first == i) {
            n = ranges[nextRange].second - i;  // a known field goes whole and as it is
            unit.append(text.substr(i, n));
        } else if (kind == TCharsetKind::Jis && text[i] == '\x1B') {
            // A mode change goes with the character after it.
            n = std::min<std::size_t>(3, text.size() - i);
            const std::string_view escape = text.substr(i, n);
            jisMode = escape == "\x1B(B" || escape == "\x1B(J" ? std::string() : std::string(escape);
            if (i + n < text.size()) n += jisMode.empty() ? 1 : std::min<std::size_t>(2, text.size() - i - n);
            opensMode = true;
            addBytes(text.substr(i, n), unit);
        } else {
            n = kind == TCharsetKind::Jis ? (jisMode.empty() ? 1 : std::min<std::size_t>(2, text.size() - i))
                                          : CharLength(text, i, kind);
            addBytes(text.substr(i, n), unit);
        }
        // The escape is three bytes, at most three characters each.
        const std::size_t closing = jisMode.empty() ? 0 : 9;  // room for the return to ASCII
        // An empty word takes its unit whatever the size, so a known field longer than the limit
        // still goes out in one piece.
        if (!word.empty() && word.size() + unit.size() + closing > limit) {
            flush(modeBefore);
            // Readers drop the white space between neighbouring encoded words, so this fold adds
            // no blank to the text.
            out += "\r\n ";
            column = 1;
            limit = payloadLimit(column);
            // A new word starts in ASCII, so the mode in force is opened again, unless the unit
            // brings its own escape.
            if (!opensMode && !modeBefore.empty()) addBytes(modeBefore, word);
        }
        word += unit;
        i += n;
    }
    flush(jisMode);
}

// The length of `text` as one encoded word.
std::size_t EncodedWordLength(std::string_view text, std::string_view charset, const TKnownFields* known, bool phrase) {
    TRanges ranges;
    if (known && !known->Empty() && text.find('{') != std::string_view::npos) known->Ranges(text, ranges);
    const unsigned char mask = phrase ? 4 : 2;
    std::size_t length = charset.size() + 7, next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        length += (kPlain[c] & mask) || c == ' ' || (!ranges.empty() && InRanges(ranges, next, i)) ? 1 : 3;
    }
    return length;
}

// A word of a display name that may stand as it is: letters, digits and
// the other atom characters only (a known field's bytes too), and nothing
// that could read as an encoded word.
bool IsPlainAtom(std::string_view word, const TKnownFields* known) {
    if (word.find("=?") != std::string_view::npos) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        const bool atom = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c > 0x20 && c < 0x7F && std::strchr("!#$%&'*+-/=?^_`{|}~", c));
        if (!atom && !(known && IsInKnownField(word, i, *known))) return false;
    }
    return true;
}

// A display name too long for one encoded word: its plain words go as they
// are and each run of the others as encoded words, blanks between them. So
// no two encoded words need be adjacent, which readers of address fields
// do not agree how to join.
void AppendPhrase(std::string_view text, std::string_view charset, const TKnownFields* known, std::size_t& column,
                  std::string& out) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    struct TWord {
        std::size_t Begin, End;
        bool Plain;
    };
    std::vector<TWord> words;
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && blank(text[i])) ++i;
        std::size_t end = i;
        while (end < text.size() && !blank(text[end])) ++end;
        if (end > i) words.push_back({i, end, IsPlainAtom(text.substr(i, end - i), known)});
        i = end;
    }
    std::size_t w = 0;
    bool first = true;
    while (w < words.size()) {
        std::size_t last = w;
        // "José Maria Núñez Zoë" gives the pieces "José", "Maria" and "Núñez Zoë"; the blank
        // inside the last is encoded with it, while blanks between pieces shrink to one.
        if (!words[w].Plain)
            while (last + 1 < words.size() && !words[last + 1].Plain) ++last;
        const std::string_view piece = text.substr(words[w].Begin, words[last].End - words[w].Begin);
        // An encoded piece counts as 75 at most, since AppendEncodedWords splits a longer one. On
        // a fresh line the blank and 75 make exactly 76.
        const std::size_t length =
            words[w].Plain ? piece.size() : std::min<std::size_t>(75, EncodedWordLength(piece, charset, known, true));
        if (!first) {
            if (column + 1 + length > 76) {
                out += "\r\n";
                column = 0;
            }
            out += ' ';
            ++column;
        }
        first = false;
        if (words[w].Plain) {
            out.append(piece);
            column += piece.size();
        } else {
            AppendEncodedWords(piece, charset, known, true, column, out);
        }
        w = last + 1;
    }
}

}  // namespace

// Text that needs no encoding is only folded. A display name becomes one encoded word if that
// takes no more than 75 characters, and goes to AppendPhrase if not; other text is cut into as
// many encoded words as it needs.
void AppendHeaderText(std::string_view text, std::string_view charset, const TKnownFields* known, bool phrase,
                      std::size_t& column, std::string& out) {
    if (!NeedsEncodedWord(text, known)) {
        AppendFoldedText(text, column, out);
        return;
    }
    if (phrase) {
        const std::size_t length = EncodedWordLength(text, charset, known, true);
        if (length > 75) {
            AppendPhrase(text, charset, known, column, out);
            return;
        }
        // One word, on the next line when this one has no room for it.
        if (column + length > 76 && column > 1) {
            out += "\r\n ";
            column = 1;
        }
    }
    AppendEncodedWords(text, charset, known, phrase, column, out);
}

// Counts from column 0, so a header name before the result is not allowed for. A long text comes
// back with line folds in it.
std::string EncodeHeaderWord(std::string_view text, std::string_view charset, const TKnownFields* known,
                             bool phrase) {
    std::string out;
    std::size_t column = 0;
    AppendHeaderText(text, charset, known, phrase, column, out);
    return out;
}

std::string QuoteDisplayName(std::string_view name) {
    // The size test keeps a lone quote mark from passing as a quoted name; it goes on to be
    // escaped below.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') return std::string(name);
    // Readers do not decode an encoded word inside quotes, so it stays bare.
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

// Printable ASCII gives name="value", with quotes and backslashes escaped. Other values take the
// extended form: "é.txt" in UTF-8 gives filename*=utf-8''%C3%A9.txt, the language between the two
// quotes left empty. The bytes are not converted, so `value` must already be in `charset`.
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
        // strchr also matches the zero that ends its list, so a zero byte is ruled out here and
        // becomes "%00".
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
