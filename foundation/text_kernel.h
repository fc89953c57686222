#pragma once
// Byte-level kernel over Windows-1252 text: the folding tables, character
// classes and the small buffer routines that the data lists use to compare,
// sort, key, search and clean field values. A buffer is a pointer and a
// length (a field inside a row's line text, at most 65535 bytes); a length of
// 0 or less leaves it untouched. Routines that shorten a buffer in place keep
// the kept bytes at the front and return the new length. Nothing here
// allocates except where a new string is returned, and nothing fails.
#include <cstdint>
#include <string>
#include <string_view>

// Byte-to-byte tables; a byte not mapped maps to itself.
extern const unsigned char LowerTable[256];      // lower case, accents kept
extern const unsigned char FoldTable[256];       // lower case without accents
extern const unsigned char UpperTable[256];      // upper case, accents kept
extern const unsigned char UpperFoldTable[256];  // upper case without accents

// Character-class bits of CharClassTable.
enum : unsigned char {
    ccWordSeparator = 0x01,  // tab blank , - . ;
    ccEmailChar = 0x02,
    ccDomainChar = 0x04,
    ccNameChar = 0x08,
    ccAddressChar = 0x10,    // lower-case letters only: tested after folding
    ccIntegerChar = 0x20,
    ccNumberChar = 0x40,
    ccDepartmentChar = 0x80,
};
extern const unsigned char CharClassTable[256];

// 256-bit set of the letters a name may hold (blank, "-", A-Z, a-z and the
// French lower-case accented letters).
struct TByteSet {
    std::uint32_t Bits[8];
    bool Contains(unsigned char c) const { return (Bits[c >> 5] >> (c & 31)) & 1u; }
};
extern const TByteSet NameLetterSet;

// A character's byte value, and the case changes of plain ASCII letters.
inline unsigned char CharByte(char c) { return static_cast<unsigned char>(c); }
inline char CharLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
inline char CharUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
inline char CharLowerAccent(char c) { return static_cast<char>(LowerTable[static_cast<unsigned char>(c)]); }
inline char CharUpperAccent(char c) { return static_cast<char>(UpperTable[static_cast<unsigned char>(c)]); }
inline char CharFold(char c) { return static_cast<char>(FoldTable[static_cast<unsigned char>(c)]); }
inline char CharUpperNoAccent(char c) { return static_cast<char>(UpperFoldTable[static_cast<unsigned char>(c)]); }
inline unsigned char CharClass(char c) { return CharClassTable[static_cast<unsigned char>(c)]; }

// Equal without regard to case, accents kept ("Prénom" is not "Prenom"):
// how names (columns, fields) are told apart.
inline bool SameTextNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (CharLowerAccent(a[i]) != CharLowerAccent(b[i]))
            return false;
    return true;
}

// In-place case changes.
void LowerBuf(char* buf, int len);
void UpperBuf(char* buf, int len);
void FoldBuf(char* buf, int len);
void FoldString(std::string& text);
// The text as every comparison, search and duplicate key that ignores case
// and accents reads it: each byte through the fold table, the ligatures "Œ"
// and "œ" as the two letters "oe" ("Œuvre" reads "oeuvre").
std::string FoldedText(std::string_view text);
bool HasLigatureOE(std::string_view text);

// Comparisons: negative, 0 or positive. Bytes are compared over the shorter
// length; the first pair that still differs after folding decides (folded left
// minus folded right), else the left length minus the right one. The
// ligatures "Œ" and "œ" compare as the letters "oe". A null pointer counts
// as length 0.
int CompareFoldBuf(const char* left, int leftLen, const char* right, int rightLen);
int CompareFoldText(std::string_view left, std::string_view right);
// The same walking backwards from the last byte (sorts by endings).
int CompareFoldBufReverse(const char* left, int leftLen, const char* right, int rightLen);
// Only the domain parts (after the first "@"; empty without one).
int CompareEmailDomainBuf(const char* left, int leftLen, const char* right, int rightLen);
// Domain first, then the whole address: a sort groups one domain together.
int CompareEmailBuf(const char* left, int leftLen, const char* right, int rightLen);
// BufToInt of each, compared in 64-bit arithmetic (the result saturates).
int CompareIntBuf(const char* left, int leftLen, const char* right, int rightLen);
// Decimal texts with "," grouping and "." fraction (1,200.5 equals 1200.50);
// any "-" makes the number negative, also when its integer part is 0.
int CompareDecimalBuf(const char* left, int leftLen, const char* right, int rightLen);

inline int CompareFoldBuf(std::string_view l, std::string_view r)
{ return CompareFoldBuf(l.data(), int(l.size()), r.data(), int(r.size())); }
inline int CompareFoldBufReverse(std::string_view l, std::string_view r)
{ return CompareFoldBufReverse(l.data(), int(l.size()), r.data(), int(r.size())); }
inline int CompareEmailDomainBuf(std::string_view l, std::string_view r)
{ return CompareEmailDomainBuf(l.data(), int(l.size()), r.data(), int(r.size())); }
inline int CompareEmailBuf(std::string_view l, std::string_view r)
{ return CompareEmailBuf(l.data(), int(l.size()), r.data(), int(r.size())); }
inline int CompareIntBuf(std::string_view l, std::string_view r)
{ return CompareIntBuf(l.data(), int(l.size()), r.data(), int(r.size())); }
inline int CompareDecimalBuf(std::string_view l, std::string_view r)
{ return CompareDecimalBuf(l.data(), int(l.size()), r.data(), int(r.size())); }

// Numbers. BufToInt: optional "+", optional "-", digits up to the first
// other byte; 32-bit arithmetic that wraps; no digits give 0.
std::int32_t BufToInt(const char* buf, int len);
inline std::int32_t BufToInt(std::string_view s) { return BufToInt(s.data(), int(s.size())); }
bool IsIntegerText(std::string_view text);  // empty: true
bool IsNumberText(std::string_view text);   // empty: false

// Search. Positions are 1-based, 0 when not found. A ligature "Œ" matches
// "oe" in either text (a match starting inside one starts at it).
int PosAtSign(const char* buf, int len);
// Offset of the last "." (0 also when there is none or it is the first byte).
int LastDotPos(const char* buf, int len);
int PosFoldFrom(std::string_view find, std::string_view text, int start);
int PosFoldBuf(std::string_view find, const char* buf, int len);
// A match counts only between word boundaries (blank tab , - . : ;).
int PosWordFoldBuf(std::string_view find, const char* buf, int len);
inline int PosAtSign(std::string_view s) { return PosAtSign(s.data(), int(s.size())); }
inline int LastDotPos(std::string_view s) { return LastDotPos(s.data(), int(s.size())); }

// Words, separated by blank, tab, ",", "-", ".", ";".
struct TBufSlice {
    const char* Ptr = nullptr;
    int Len = 0;
    std::string_view View() const { return Ptr ? std::string_view(Ptr, std::size_t(Len)) : std::string_view(); }
};
bool FirstWordBounds(const char* buf, int len, int& offset, int& wordLen);
// Skips separators, returns the next word and moves the cursor past the
// separator that ends it. False, cursor unchanged, when no word remains.
bool NextWordBuf(TBufSlice& cursor, TBufSlice& word);
// The bytes, without a double quote at both ends (a lone quote gives "").
std::string CopyUnquoted(const char* buf, int len);
int RemoveSeparatorsBuf(char* buf, int len);

// Whether `text` begins / ends with `part`, ignoring case and accents as
// FoldedText reads them (an empty part: true).
bool StartsWithFold(std::string_view text, std::string_view part);
bool EndsWithFold(std::string_view text, std::string_view part);

// Number of equal bytes (ignoring case and accents) from the start / end.
int CommonPrefixFold(const char* left, int leftLen, const char* right, int rightLen);
int CommonPrefixFoldText(std::string_view left, std::string_view right);
int CommonSuffixFold(const char* left, int leftLen, const char* right, int rightLen);
int CommonSuffixFoldText(std::string_view left, std::string_view right);

// Cleaning in place; each returns the new length.
int FoldKeepClass(char* buf, int len, unsigned char classMask);
int CleanDomainBuf(char* buf, int len);
int CleanEmailBuf(char* buf, int len);
int KeepNameChars(char* buf, int len);
