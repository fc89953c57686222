/*
 * Builds byte tables at compile time and runs folded comparison, search, word splitting and
 * cleaning over them, one Windows-1252 byte at a time. The folded routines read text through F,
 * which maps a byte to one byte and so cannot spell the ligatures "Œ" and "œ" as two letters.
 * Comparisons therefore switch to TFoldCursor at the first differing pair that holds a ligature,
 * while searches and the prefix and suffix tests check for ligatures up front and then work on
 * expanded copies. Without ligatures they stay on the caller's bytes and allocate nothing. The
 * only shared state is constant tables, so the calls need no set-up and no particular order.
 */
#include "foundation/text_kernel.h"

#include <array>
#include <climits>
#include <cstring>
#include <vector>

namespace {

using Table = std::array<unsigned char, 256>;

// The base of the case and fold tables: whatever a builder does not overwrite keeps its own value.
constexpr Table Identity()
{
    Table t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    return t;
}

// Both ends are included, so MapRange(t, 0xC0, 0xC5, 'a') sets six entries.
constexpr void MapRange(Table& t, int from, int to, int target)
{
    for (int i = from; i <= to; ++i)
        t[i] = static_cast<unsigned char>(target);
}

constexpr Table MakeLower()
{
    Table t = Identity();
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = static_cast<unsigned char>(c + 0x20);
    // Capitals and small letters lie 0x20 apart here, so 0xC9 (É) gives 0xE9 (é). 0xD7 is the
    // multiplication sign and 0xF7 the division sign: they have the same distance but are no
    // letter pair, hence the exception here and in MakeUpper.
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7)
            t[c] = static_cast<unsigned char>(c + 0x20);
    t[0x8C] = 0x9C;
    return t;
}

constexpr Table MakeUpper()
{
    Table t = Identity();
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = static_cast<unsigned char>(c - 0x20);
    for (int c = 0xE0; c <= 0xFE; ++c)
        if (c != 0xF7)
            t[c] = static_cast<unsigned char>(c - 0x20);
    // ÿ has its capital outside the row; subtracting 0x20 would give 0xDF, which is ß.
    t[0xFF] = 0x9F;
    return t;
}

constexpr Table MakeFold()
{
    Table t = Identity();
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = static_cast<unsigned char>(c + 0x20);
    // The capital row and the small row have the same layout, so one offset serves both: 0xC0 +
    // 0x09 (É) and 0xE0 + 0x09 (é) both become 'e'. Offsets not listed, such as 0x17 and 0x18,
    // keep their own value.
    for (int base : {0xC0, 0xE0}) {
        MapRange(t, base + 0x00, base + 0x05, 'a');  // À-Å à-å
        t[base + 0x06] = 'e';                        // Æ æ
        t[base + 0x07] = 'c';                        // Ç ç
        MapRange(t, base + 0x08, base + 0x0B, 'e');  // È-Ë è-ë
        MapRange(t, base + 0x0C, base + 0x0F, 'i');  // Ì-Ï ì-ï
        t[base + 0x11] = 'n';                        // Ñ ñ
        MapRange(t, base + 0x12, base + 0x16, 'o');  // Ò-Ö ò-ö
        MapRange(t, base + 0x19, base + 0x1C, 'u');  // Ù-Ü ù-ü
        t[base + 0x1D] = 'y';                        // Ý ý
    }
    return t;
}

constexpr Table MakeUpperFold()
{
    Table t = Identity();
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = static_cast<unsigned char>(c - 0x20);
    // Offset 0x06 is left out on purpose: Æ stays a letter of its own here and æ is mapped to it
    // below, whereas MakeFold turns both into 'e'.
    for (int base : {0xC0, 0xE0}) {
        MapRange(t, base + 0x00, base + 0x05, 'A');
        t[base + 0x07] = 'C';
        MapRange(t, base + 0x08, base + 0x0B, 'E');
        MapRange(t, base + 0x0C, base + 0x0F, 'I');
        t[base + 0x11] = 'N';
        MapRange(t, base + 0x12, base + 0x16, 'O');
        MapRange(t, base + 0x19, base + 0x1C, 'U');
        t[base + 0x1D] = 'Y';
    }
    t[0xFF] = 'Y';   // ÿ
    t[0x9F] = 'Y';   // Ÿ
    t[0x8A] = 'S';   // Š
    t[0x9A] = 'S';   // š
    t[0x8E] = 'Z';   // Ž
    t[0x9E] = 'Z';   // ž
    t[0x9C] = 0x8C;  // œ -> Œ
    t[0xE6] = 0xC6;  // æ -> Æ
    t[0xF0] = 0xD0;  // ð -> Ð
    return t;
}

// Bits are or-ed in, so a byte keeps the classes it already has. The loop ends at the terminating
// zero, so byte 0 cannot be added this way. The cast keeps the index from going negative where
// char is signed.
constexpr void AddClass(Table& t, const char* members, unsigned char bit)
{
    for (const char* p = members; *p; ++p)
        t[static_cast<unsigned char>(*p)] |= bit;
}

constexpr void AddClassRange(Table& t, int from, int to, unsigned char bit)
{
    for (int c = from; c <= to; ++c)
        t[c] |= bit;
}

// Each entry is a sum of class bits. "-" is in every class but the department one and ends up as
// 0x7F. All eight bits of the byte are taken, so a further class needs a wider element type here
// and in CharClassTable.
constexpr Table MakeClasses()
{
    // Starts from zeros and not from Identity, since the values are bit sets: a byte that is never
    // added belongs to no class.
    Table t{};
    AddClass(t, "\t ,-.;", ccWordSeparator);

    AddClass(t, "!#$%&'*+-./@_", ccEmailChar);
    AddClassRange(t, '0', '9', ccEmailChar);
    AddClassRange(t, 'A', 'Z', ccEmailChar);
    AddClassRange(t, 'a', 'z', ccEmailChar);

    AddClass(t, "-.", ccDomainChar);
    AddClassRange(t, '0', '9', ccDomainChar);
    AddClassRange(t, 'A', 'Z', ccDomainChar);
    AddClassRange(t, 'a', 'z', ccDomainChar);

    AddClass(t, " -", ccNameChar);
    AddClassRange(t, '0', '9', ccNameChar);
    AddClassRange(t, 'A', 'Z', ccNameChar);
    AddClassRange(t, 'a', 'z', ccNameChar);

    AddClass(t, " !#$%&'()*+,-./;<>?@[]_", ccAddressChar);
    AddClassRange(t, '0', '9', ccAddressChar);
    AddClassRange(t, 'a', 'z', ccAddressChar);

    AddClass(t, "+-", ccIntegerChar);
    AddClassRange(t, '0', '9', ccIntegerChar);

    AddClass(t, "+,-.", ccNumberChar);
    AddClassRange(t, '0', '9', ccNumberChar);

    AddClass(t, "ABab", ccDepartmentChar);
    AddClassRange(t, '0', '9', ccDepartmentChar);
    return t;
}

constexpr TByteSet MakeNameLetters()
{
    TByteSet s{};
    // The upper bits of the byte choose the word and the low five the bit, the same split that
    // TByteSet::Contains uses; 'A' (65) is bit 1 of Bits[2]. Change both together.
    auto add = [&s](int c) { s.Bits[c >> 5] |= 1u << (c & 31); };
    add(' ');
    add('-');
    for (int c = 'A'; c <= 'Z'; ++c)
        add(c);
    for (int c = 'a'; c <= 'z'; ++c)
        add(c);
    // à â ä ç è é ê ë î ï ô ö ù û ü
    for (int c : {0xE0, 0xE2, 0xE4, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEE, 0xEF, 0xF4, 0xF6, 0xF9, 0xFB, 0xFC})
        add(c);
    return s;
}

constexpr Table kLower = MakeLower();
constexpr Table kUpper = MakeUpper();
constexpr Table kFold = MakeFold();
constexpr Table kUpperFold = MakeUpperFold();
constexpr Table kClasses = MakeClasses();

inline unsigned char F(char c) { return FoldTable[CharByte(c)]; }

// The word separators plus ":". In "tel:home" a word search therefore finds "home", while
// NextWordBuf, which goes by ccWordSeparator, returns "tel:home" as one word.
inline bool IsWordBoundary(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == '-' || c == '.' || c == ':' || c == ';';
}

inline bool IsSeparator(char c) { return (CharClassTable[CharByte(c)] & ccWordSeparator) != 0; }

// Replaces byte for byte, so the length never changes; a length of 0 or less skips the loop.
void MapBuf(char* buf, int len, const unsigned char* table)
{
    if (!buf)
        return;
    for (int i = 0; i < len; ++i)
        buf[i] = static_cast<char>(table[CharByte(buf[i])]);
}

// Lengths below zero are treated as empty, as is a null pointer.
inline int Len(const char* p, int len) { return (p && len > 0) ? len : 0; }

// The part after the first "@" (empty when none or nothing follows it).
TBufSlice DomainOf(const char* buf, int len)
{
    len = Len(buf, len);
    const void* at = len ? std::memchr(buf, '@', std::size_t(len)) : nullptr;
    if (!at)
        return {};
    const char* p = static_cast<const char*>(at) + 1;
    return {p, int(buf + len - p)};
}

// Clamps instead of casting because callers rely on the sign: a plain cast would typically turn
// 4294967296 into 0, which reads as "equal".
int Saturate(long long v)
{
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

// A number split for comparison. `frac` points into the text that was read, so that text must
// outlive the struct; it is null when there is no point, and then fracDigits is 0 and nobody reads
// through it. `negative` is kept apart from intPart because an integer part of 0 cannot carry a
// sign.
struct Decimal {
    long long intPart = 0;   // saturates instead of overflowing
    bool negative = false;
    const char* frac = nullptr;
    int fracDigits = 0;
};

// Reads up to the first byte that is not a digit, sign or comma; only a "." there opens a
// fraction. "1,200.5" gives intPart 1200 and one fraction digit, "12 .5" gives 12 and no fraction.
// Signs and commas count wherever they stand before that byte, so "12-" is -12.
Decimal ReadDecimal(const char* buf, int len)
{
    Decimal d;
    int i = 0;
    for (; i < len; ++i) {
        char c = buf[i];
        if (c == '+' || c == ',')
            continue;
        if (c == '-') {
            d.negative = true;
            continue;
        }
        if (c >= '0' && c <= '9') {
            if (d.intPart < (LLONG_MAX - 9) / 10)
                d.intPart = d.intPart * 10 + (c - '0');
            else
                d.intPart = LLONG_MAX / 10;
            continue;
        }
        break;
    }
    if (i < len && buf[i] == '.') {
        d.frac = buf + i + 1;
        int j = i + 1;
        while (j < len && buf[j] >= '0' && buf[j] <= '9')
            ++j;
        d.fracDigits = j - (i + 1);
    }
    // The sign is applied last because the "-" may come after digits.
    if (d.negative)
        d.intPart = -d.intPart;
    return d;
}

// The two fractions as whole numbers with the same count of digits (the
// shorter one padded with zeros). False when that count exceeds 9 digits:
// the caller then compares digit by digit.
bool FractionValues(const Decimal& l, const Decimal& r, long long& lv, long long& rv)
{
    // Padding makes the digits comparable: .5 against .25 becomes 50 against 25. With at most 9
    // digits each value is below 1000000000, so both the difference and the sum of the two fit an
    // int. Two empty fractions give 0 and 0.
    int n = l.fracDigits > r.fracDigits ? l.fracDigits : r.fracDigits;
    if (n > 9)
        return false;
    lv = rv = 0;
    for (int k = 0; k < n; ++k) {
        lv = lv * 10 + (k < l.fracDigits ? l.frac[k] - '0' : 0);
        rv = rv * 10 + (k < r.fracDigits ? r.frac[k] - '0' : 0);
    }
    return true;
}

// Left fraction minus right fraction, both brought to the same number of
// digits. Short fractions give the exact difference; long ones their sign.
int CompareFractions(const Decimal& l, const Decimal& r)
{
    long long lv, rv;
    if (FractionValues(l, r, lv, rv))
        return Saturate(lv - rv);
    // More than 9 digits: the first unequal digit decides, with missing digits read as 0.
    int n = l.fracDigits > r.fracDigits ? l.fracDigits : r.fracDigits;
    for (int k = 0; k < n; ++k) {
        int a = k < l.fracDigits ? l.frac[k] - '0' : 0;
        int b = k < r.fracDigits ? r.frac[k] - '0' : 0;
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

// True for a fraction without digits too, which lets "-0", "0" and "0.00" compare equal.
bool FractionIsZero(const Decimal& d)
{
    for (int k = 0; k < d.fracDigits; ++k)
        if (d.frac[k] != '0')
            return false;
    return true;
}

}  // namespace

// Plain arrays so that callers can index them without a wrapper.
#define KESTRAP_COPY_TABLE(name, src) \
    const unsigned char name[256] = { \
        KT_ROW(src, 0), KT_ROW(src, 16), KT_ROW(src, 32), KT_ROW(src, 48), \
        KT_ROW(src, 64), KT_ROW(src, 80), KT_ROW(src, 96), KT_ROW(src, 112), \
        KT_ROW(src, 128), KT_ROW(src, 144), KT_ROW(src, 160), KT_ROW(src, 176), \
        KT_ROW(src, 192), KT_ROW(src, 208), KT_ROW(src, 224), KT_ROW(src, 240)}
// May stand after the macro that uses it, because names inside a macro body are looked up when it
// is expanded, and that happens below.
#define KT_ROW(s, b) \
    s[b + 0], s[b + 1], s[b + 2], s[b + 3], s[b + 4], s[b + 5], s[b + 6], s[b + 7], \
    s[b + 8], s[b + 9], s[b + 10], s[b + 11], s[b + 12], s[b + 13], s[b + 14], s[b + 15]

// The sources are constexpr, so these arrays are filled before any run-time initialisation and
// constructors of other globals can already use them. The header's extern declarations give them
// external linkage; a const array at namespace scope would otherwise be local to this source.
KESTRAP_COPY_TABLE(LowerTable, kLower);
KESTRAP_COPY_TABLE(FoldTable, kFold);
KESTRAP_COPY_TABLE(UpperTable, kUpper);
KESTRAP_COPY_TABLE(UpperFoldTable, kUpperFold);
KESTRAP_COPY_TABLE(CharClassTable, kClasses);

#undef KT_ROW
#undef KESTRAP_COPY_TABLE

// With constinit, compilation fails if the set could no longer be built at compile time, so it
// cannot silently become dependent on start-up order.
constinit const TByteSet NameLetterSet = MakeNameLetters();

void LowerBuf(char* buf, int len) { MapBuf(buf, len, LowerTable); }
void UpperBuf(char* buf, int len) { MapBuf(buf, len, UpperTable); }
// One byte in, one byte out: the ligature bytes stay as they are. For a key that must agree with
// the comparisons use FoldedText.
void FoldBuf(char* buf, int len) { MapBuf(buf, len, FoldTable); }

void FoldString(std::string& text)
{
    if (!text.empty())
        FoldBuf(text.data(), int(text.size()));
}

namespace {

inline bool IsLigatureOE(char c) { return CharByte(c) == 0x8C || CharByte(c) == 0x9C; }

}  // namespace

bool HasLigatureOE(std::string_view text)
{
    for (char c : text)
        if (IsLigatureOE(c))
            return true;
    return false;
}

// The result can be longer than the input, by one byte for each ligature, so offsets in it are not
// offsets in `text`; TFoldedBuf keeps the link where it is needed.
std::string FoldedText(std::string_view text)
{
    std::string folded;
    folded.reserve(text.size());
    for (char c : text) {
        if (IsLigatureOE(c))
            folded += "oe";
        else
            folded += char(F(c));
    }
    return folded;
}

namespace {

// A text read through the fold table, forwards or backwards, the ligatures
// "Œ" and "œ" read as the two letters "oe" they stand for.
struct TFoldCursor {
    const char* P;
    int N;
    int I;            // next byte (forwards) or one past it (backwards)
    bool Backwards;
    char Pending = 0;  // the second letter of a ligature, still to come

    // A pending letter counts as text still to come; without that test a ligature at the very end
    // would lose its second letter.
    bool End() const { return !Pending && (Backwards ? I <= 0 : I >= N); }
    // Call only while End() is false, since it reads and moves on without a bounds check.
    // Backwards, a ligature yields 'e' first and then 'o', as the spelled-out "oe" would.
    unsigned char Next()
    {
        if (Pending) {
            const char c = Pending;
            Pending = 0;
            return CharByte(c);
        }
        const char c = Backwards ? P[--I] : P[I++];
        if (IsLigatureOE(c)) {
            Pending = Backwards ? 'o' : 'e';
            return Backwards ? 'e' : 'o';
        }
        return F(c);
    }
};

// The rest of two texts, from a ligature met where they differ.
int CompareFoldCursors(TFoldCursor l, TFoldCursor r)
{
    while (!l.End() && !r.End())
        if (const int d = int(l.Next()) - int(r.Next()))
            return d;
    return l.End() ? (r.End() ? 0 : -1) : 1;
}

}  // namespace

int CompareFoldBuf(const char* left, int leftLen, const char* right, int rightLen)
{
    leftLen = Len(left, leftLen);
    rightLen = Len(right, rightLen);
    int n = leftLen < rightLen ? leftLen : rightLen;
    for (int i = 0; i < n; ++i) {
        // Equal bytes fold equally, ligatures included, so the table is consulted only where the
        // raw bytes differ.
        if (left[i] != right[i]) {
            // "Œuvre" is "oeuvre": from a ligature on, both are read letter by letter.
            if (IsLigatureOE(left[i]) || IsLigatureOE(right[i]))
                return CompareFoldCursors({left, leftLen, i, false}, {right, rightLen, i, false});
            int d = int(F(left[i])) - int(F(right[i]));
            if (d)
                return d;
        }
    }
    // Reached when the common length holds no difference after folding: "ab" against "ABC" gives
    // -1, so a prefix sorts before the longer text.
    return leftLen - rightLen;
}

int CompareFoldText(std::string_view left, std::string_view right)
{
    return CompareFoldBuf(left.data(), int(left.size()), right.data(), int(right.size()));
}

int CompareFoldBufReverse(const char* left, int leftLen, const char* right, int rightLen)
{
    leftLen = Len(left, leftLen);
    rightLen = Len(right, rightLen);
    int n = leftLen < rightLen ? leftLen : rightLen;
    for (int i = 1; i <= n; ++i) {
        char a = left[leftLen - i], b = right[rightLen - i];
        if (a != b) {
            // A backward cursor stands one past the byte it reads next, hence the + 1: with length
            // 5 and i = 1 the byte compared is 4 and the cursor starts at 5.
            if (IsLigatureOE(a) || IsLigatureOE(b))
                return CompareFoldCursors({left, leftLen, leftLen - i + 1, true}, {right, rightLen, rightLen - i + 1, true});
            int d = int(F(a)) - int(F(b));
            if (d)
                return d;
        }
    }
    return leftLen - rightLen;
}

int CompareEmailDomainBuf(const char* left, int leftLen, const char* right, int rightLen)
{
    TBufSlice l = DomainOf(left, leftLen), r = DomainOf(right, rightLen);
    return CompareFoldBuf(l.Ptr, l.Len, r.Ptr, r.Len);
}

int CompareEmailBuf(const char* left, int leftLen, const char* right, int rightLen)
{
    // With one domain empty the folded rule answers the length difference at
    // once, which is the rule for addresses without a domain.
    int d = CompareEmailDomainBuf(left, leftLen, right, rightLen);
    if (d)
        return d;
    return CompareFoldBuf(left, leftLen, right, rightLen);
}

int CompareIntBuf(const char* left, int leftLen, const char* right, int rightLen)
{
    // 64-bit difference: in 32 bits, 2000000000 minus -2000000000 would wrap
    // to a negative number and break the sort order.
    long long d = (long long)BufToInt(left, leftLen) - (long long)BufToInt(right, rightLen);
    return Saturate(d);
}

int CompareDecimalBuf(const char* left, int leftLen, const char* right, int rightLen)
{
    Decimal l = ReadDecimal(left, Len(left, leftLen));
    Decimal r = ReadDecimal(right, Len(right, rightLen));
    if (l.intPart != r.intPart)
        return Saturate(l.intPart - r.intPart);
    // Equal integer parts: the sign is the one the "-" gave, not the integer
    // part's, or -0.5 would equal 0.5 and sort above -0.3.
    if (l.negative == r.negative) {
        // The fractions are compared without their sign, so the order turns round for negative
        // numbers: -1.5 against -1.2 gives 3 and returns -3. The negation cannot overflow, because
        // the result stays within nine digits.
        int d = CompareFractions(l, r);
        return l.negative ? -d : d;
    }
    // Opposite signs, integer parts 0: -0.x lies below 0.y unless both are 0.
    if (FractionIsZero(l) && FractionIsZero(r))
        return 0;
    long long lv, rv;
    // The distance between the two numbers is the sum of their fractions: -0.5 against 0.3 gives 8
    // and returns -8. The sum is above 0 since the case of two zeros has already left. Fractions
    // too long for FractionValues give just the sign.
    int sum = FractionValues(l, r, lv, rv) ? Saturate(lv + rv) : 1;
    return l.negative ? -sum : sum;
}

// The signs are taken in a fixed order: "+-5" is -5, but "-+5" has no digit after the "-" and
// gives 0. A comma ends the number, so "1,200" is 1 here and 1200 in CompareDecimalBuf.
std::int32_t BufToInt(const char* buf, int len)
{
    len = Len(buf, len);
    int i = 0;
    if (i < len && buf[i] == '+')
        ++i;
    bool negative = false;
    if (i < len && buf[i] == '-') {
        negative = true;
        ++i;
    }
    std::uint32_t v = 0;  // unsigned: the wrap-around is defined
    for (; i < len && buf[i] >= '0' && buf[i] <= '9'; ++i)
        v = v * 10u + std::uint32_t(buf[i] - '0');
    // Negating in unsigned arithmetic also handles the smallest value: 2147483648 becomes
    // -2147483648 without signed overflow.
    if (negative)
        v = 0u - v;
    return static_cast<std::int32_t>(v);
}

// Tests which bytes occur, not how they are arranged: "5-3" passes, and BufToInt reads it as 5.
// IsNumberText works the same way.
bool IsIntegerText(std::string_view text)
{
    for (char c : text)
        if (!(CharClass(c) & ccIntegerChar))
            return false;
    return true;
}

bool IsNumberText(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!(CharClass(c) & ccNumberChar))
            return false;
    return true;
}

int PosAtSign(const char* buf, int len)
{
    len = Len(buf, len);
    const void* at = len ? std::memchr(buf, '@', std::size_t(len)) : nullptr;
    return at ? int(static_cast<const char*>(at) - buf) + 1 : 0;
}

int LastDotPos(const char* buf, int len)
{
    // Index 0 is not examined, because a "." there and no "." at all give the same answer. The
    // result is a 0-based offset: "a.b.c" gives 3.
    for (int i = Len(buf, len) - 1; i > 0; --i)
        if (buf[i] == '.')
            return i;
    return 0;
}

namespace {

// Reads find.size() bytes from `p` without a check; FindFold guarantees them by stopping at len -
// n.
bool MatchFoldAt(std::string_view find, const char* p)
{
    for (std::size_t k = 0; k < find.size(); ++k)
        if (find[k] != p[k] && F(find[k]) != F(p[k]))
            return false;
    return true;
}

// 0-based offset of the first folded match at or after `from`, or -1.
int FindFold(std::string_view find, const char* buf, int len, int from)
{
    int n = int(find.size());
    if (n == 0 || len < n)
        return -1;
    // Folding the first letter once lets most positions be turned down by a single lookup.
    unsigned char first = F(find[0]);
    for (int i = from; i <= len - n; ++i)
        if (F(buf[i]) == first && MatchFoldAt(find, buf + i))
            return i;
    return -1;
}

// A buffer read as FoldedText reads it, with the offset in the buffer of
// each byte read (both letters of a ligature point at it).
struct TFoldedBuf {
    std::string Text;
    std::vector<int> From;
    // Text and From grow in step, one offset for each folded byte: "œuf" gives "oeuf" with the
    // offsets 0, 0, 1, 2. The few spare bytes reserved cover the usual small number of ligatures
    // without a second allocation.
    TFoldedBuf(const char* buf, int len)
    {
        Text.reserve(std::size_t(len) + 4);
        From.reserve(std::size_t(len) + 4);
        for (int i = 0; i < len; ++i) {
            if (IsLigatureOE(buf[i])) {
                Text += "oe";
                From.push_back(i);
            } else {
                Text += char(F(buf[i]));
            }
            From.push_back(i);
        }
    }
};

// Decides which search runs. One ligature in either text is enough to need the expanded form, as a
// match may then have different lengths in the two.
bool NeedsLigatures(std::string_view find, const char* buf, int len)
{
    return HasLigatureOE(find) || (len > 0 && HasLigatureOE(std::string_view(buf, std::size_t(len))));
}

// The offsets (0-based, in the buffer) of the folded matches from `from`
// on, read through FoldedText; `word` keeps those between word boundaries.
int FindFoldLigatures(std::string_view find, const char* buf, int len, int from, bool word)
{
    const std::string folded = FoldedText(find);
    const TFoldedBuf text(buf, len);
    std::size_t at = 0;
    // `from` counts bytes of the buffer, so it is turned into an index of the folded text first;
    // the two drift apart after each ligature.
    while (at < text.From.size() && text.From[at] < from)
        ++at;
    for (at = text.Text.find(folded, at); at != std::string::npos; at = text.Text.find(folded, at + 1)) {
        const std::size_t end = at + folded.size();
        if (!word || ((at == 0 || IsWordBoundary(text.Text[at - 1])) &&
                      (end == text.Text.size() || IsWordBoundary(text.Text[end]))))
            return text.From[at];
    }
    return -1;
}

}  // namespace

// Converts the 1-based start to an offset and the offset found back to a position, which also
// turns -1 into 0. Searching "banana" for "ana" from 3 gives 4; passing the last result plus one
// finds the next match, overlapping ones included.
int PosFoldFrom(std::string_view find, std::string_view text, int start)
{
    if (find.empty() || text.empty())
        return 0;
    if (start < 1)
        start = 1;
    if (NeedsLigatures(find, text.data(), int(text.size())))
        return FindFoldLigatures(find, text.data(), int(text.size()), start - 1, false) + 1;
    int at = FindFold(find, text.data(), int(text.size()), start - 1);
    return at + 1;
}

int PosFoldBuf(std::string_view find, const char* buf, int len)
{
    if (find.empty() || !buf || len <= 0)
        return 0;
    if (NeedsLigatures(find, buf, len))
        return FindFoldLigatures(find, buf, len, 0, false) + 1;
    return FindFold(find, buf, len, 0) + 1;
}

int PosWordFoldBuf(std::string_view find, const char* buf, int len)
{
    if (find.empty() || !buf || len <= 0)
        return 0;
    if (NeedsLigatures(find, buf, len))
        return FindFoldLigatures(find, buf, len, 0, true) + 1;
    int n = int(find.size());
    // A match inside a word is passed over and the search goes on one byte later. For "art" in
    // "cart art" the match at offset 1 follows a "c" and is refused; the one at 5 counts and gives
    // 6.
    for (int at = FindFold(find, buf, len, 0); at >= 0; at = FindFold(find, buf, len, at + 1)) {
        bool before = at == 0 || IsWordBoundary(buf[at - 1]);
        // The length test must come first: for a match at the very end buf[at + n] lies outside
        // the buffer.
        bool after = at + n == len || IsWordBoundary(buf[at + n]);
        if (before && after)
            return at + 1;
    }
    return 0;
}

// " ,ab-c" gives offset 2 and length 2. Both outputs are set to 0 first and stay so when the
// buffer holds only separators.
bool FirstWordBounds(const char* buf, int len, int& offset, int& wordLen)
{
    offset = 0;
    wordLen = 0;
    len = Len(buf, len);
    int i = 0;
    while (i < len && IsSeparator(buf[i]))
        ++i;
    if (i == len)
        return false;
    int j = i;
    while (j < len && !IsSeparator(buf[j]))
        ++j;
    offset = i;
    wordLen = j - i;
    return true;
}

// The word is a view into the cursor's buffer, not a copy, and is emptied when nothing is left.
// With "ab, cd" the first call returns "ab" and leaves " cd", the second returns "cd" and leaves
// length 0, the third returns false.
bool NextWordBuf(TBufSlice& cursor, TBufSlice& word)
{
    word = {};
    int off = 0, n = 0;
    if (!FirstWordBounds(cursor.Ptr, cursor.Len, off, n))
        return false;
    word = {cursor.Ptr + off, n};
    int consumed = off + n;
    // Only one separator is consumed; the rest of a run is skipped at the start of the next call.
    // A word that reaches the end has none, and counting one would make the length negative.
    if (consumed < cursor.Len)
        ++consumed;  // the separator that ends the word
    cursor.Ptr += consumed;
    cursor.Len -= consumed;
    return true;
}

std::string CopyUnquoted(const char* buf, int len)
{
    len = Len(buf, len);
    if (len == 0)
        return {};
    // A lone quote is both first and last byte and passes this test; without the check for len <=
    // 2, len - 2 would be -1 and become a huge size. Quotes inside the text are kept as they are.
    if (buf[0] == '"' && buf[len - 1] == '"')
        return len <= 2 ? std::string() : std::string(buf + 1, std::size_t(len - 2));
    return std::string(buf, std::size_t(len));
}

// `out` never passes `i`, so no byte is overwritten before it is read. "12-34.5" becomes "12345"
// and returns 5; the bytes after the new length are left over and must be ignored.
int RemoveSeparatorsBuf(char* buf, int len)
{
    len = Len(buf, len);
    int out = 0;
    for (int i = 0; i < len; ++i)
        if (!IsSeparator(buf[i]))
            buf[out++] = buf[i];
    return out;
}

bool StartsWithFold(std::string_view text, std::string_view part)
{
    // Without ligatures folded and raw lengths agree, so byte counts settle it without a copy.
    // With one they do not: "œ" is one byte yet begins with the two bytes "oe", and the size test
    // would refuse it.
    if (!HasLigatureOE(text) && !HasLigatureOE(part))
        return text.size() >= part.size() && CommonPrefixFoldText(text, part) >= int(part.size());
    return FoldedText(text).starts_with(FoldedText(part));
}

bool EndsWithFold(std::string_view text, std::string_view part)
{
    if (!HasLigatureOE(text) && !HasLigatureOE(part))
        return text.size() >= part.size() && CommonSuffixFoldText(text, part) >= int(part.size());
    return FoldedText(text).ends_with(FoldedText(part));
}

// Counts byte against byte and does not expand ligatures: "œuf" and "oeuf" have 0 in common.
// StartsWithFold therefore calls it only when neither text holds one.
int CommonPrefixFold(const char* left, int leftLen, const char* right, int rightLen)
{
    leftLen = Len(left, leftLen);
    rightLen = Len(right, rightLen);
    int n = leftLen < rightLen ? leftLen : rightLen;
    int i = 0;
    while (i < n && (left[i] == right[i] || F(left[i]) == F(right[i])))
        ++i;
    return i;
}

int CommonPrefixFoldText(std::string_view left, std::string_view right)
{
    return CommonPrefixFold(left.data(), int(left.size()), right.data(), int(right.size()));
}

// The count is taken from the end, so the common part starts at length minus result in each text.
int CommonSuffixFold(const char* left, int leftLen, const char* right, int rightLen)
{
    leftLen = Len(left, leftLen);
    rightLen = Len(right, rightLen);
    int n = leftLen < rightLen ? leftLen : rightLen;
    int i = 0;
    while (i < n) {
        char a = left[leftLen - 1 - i], b = right[rightLen - 1 - i];
        if (a != b && F(a) != F(b))
            break;
        ++i;
    }
    return i;
}

int CommonSuffixFoldText(std::string_view left, std::string_view right)
{
    return CommonSuffixFold(left.data(), int(left.size()), right.data(), int(right.size()));
}

// The folded byte is both tested and stored. With ccNameChar "É-1" becomes "e-1", although É
// itself is in no class.
int FoldKeepClass(char* buf, int len, unsigned char classMask)
{
    len = Len(buf, len);
    int out = 0;
    for (int i = 0; i < len; ++i) {
        unsigned char c = F(buf[i]);
        if (CharClassTable[c] & classMask)
            buf[out++] = static_cast<char>(c);
    }
    return out;
}

namespace {

// Cleans buf[from, len) into buf[out...): folds, keeps bytes of `cls`, drops a
// "." that would be first or follow a kept ".". With `stopAtAt`, stops after
// the first kept "@" and reports where reading ended.
int CleanRun(char* buf, int from, int len, int out, unsigned char cls, bool stopAtAt, int& readEnd)
{
    // The start of this run, not of the buffer: a "." directly after the "@" then counts as first
    // in the domain and is dropped.
    int firstOut = out;
    int i = from;
    for (; i < len; ++i) {
        unsigned char c = F(buf[i]);
        if (c == '.') {
            // Looks at the last byte kept, not the last one read, so dots that become neighbours
            // through a dropped byte also merge: "a. .b" gives "a.b". Testing for the start first
            // avoids reading before the buffer.
            if (out == firstOut || buf[out - 1] == '.')
                continue;
        }
        if (!(CharClassTable[c] & cls))
            continue;
        buf[out++] = static_cast<char>(c);
        if (stopAtAt && c == '@') {
            // Steps past the "@" so that readEnd is where the domain run must begin; the break
            // would otherwise leave it on the "@".
            ++i;
            break;
        }
    }
    readEnd = i;
    return out;
}

}  // namespace

int CleanDomainBuf(char* buf, int len)
{
    int end = 0;
    return CleanRun(buf, 0, Len(buf, len), 0, ccDomainChar, false, end);
}

// Two passes over one buffer: the part up to the first "@" is cleaned as an address, the rest as a
// domain, appended where the first pass stopped writing. "Jo..É@.Ex_a.fr" gives "jo.e@" and then
// "exa.fr". Any later "@" falls away because it is no domain character.
int CleanEmailBuf(char* buf, int len)
{
    len = Len(buf, len);
    int end = 0;
    int out = CleanRun(buf, 0, len, 0, ccEmailChar, true, end);
    if (out > 0 && buf[out - 1] == '@')  // the local run stops at its first kept "@"
        out = CleanRun(buf, end, len, out, ccDomainChar, false, end);
    return out;
}

// Unlike FoldKeepClass it stores the original byte, so case and accents survive, and it goes by
// NameLetterSet, which has no digits: "Jean2-Noël" becomes "Jean-Noël". A zero byte ends the text
// even when `len` goes further.
int KeepNameChars(char* buf, int len)
{
    len = Len(buf, len);
    int out = 0;
    for (int i = 0; i < len; ++i) {
        if (buf[i] == '\0')
            break;
        if (NameLetterSet.Contains(CharByte(buf[i])))
            buf[out++] = buf[i];
    }
    return out;
}
