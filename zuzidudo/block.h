// Text slices of the spam-scoring library: a length and a pointer into a
// buffer that someone else owns. Parsing narrows and splits slices over the
// message buffer and never copies; only the rewriting operations (decoders,
// header unfolding, character replacement) write, in place.
// Plain C++ (no Qt): the main program links this too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A slice never owns its bytes. `first` is writable so that the in-place
// operations can work; a slice made over constant text must only be read.
struct TBlock {
  uint32_t length = 0;
  char* first = nullptr;
};

// The block of n bytes at p; a null pointer gives the empty block.
inline TBlock MakeBlock(char* p, uint32_t n) {
  TBlock b;
  b.first = p;
  b.length = p ? n : 0;
  return b;
}

class TBlockList;

// ---- character classes --------------------------------------------------
constexpr uint32_t ccBlank = 0x00000001;
constexpr uint32_t ccLower = 0x00000002;
constexpr uint32_t ccUpper = 0x00000004;
constexpr uint32_t ccDigit = 0x00000008;
constexpr uint32_t ccSign = 0x00000010;
constexpr uint32_t ccDot = 0x00000020;
constexpr uint32_t ccColon = 0x00000040;
constexpr uint32_t ccComma = 0x00000080;
constexpr uint32_t ccDash = 0x00000100;
constexpr uint32_t ccLess = 0x00000200;
constexpr uint32_t ccEqual = 0x00000400;
constexpr uint32_t ccGreater = 0x00000800;
constexpr uint32_t ccQuote = 0x00001000;
constexpr uint32_t ccSemicolon = 0x00002000;
constexpr uint32_t ccAt = 0x00004000;
constexpr uint32_t ccNbsp = 0x00008000;
constexpr uint32_t ccAccentLower = 0x00010000;
constexpr uint32_t ccHexDigit = 0x00020000;
constexpr uint32_t ccPunct = 0x00040000;
constexpr uint32_t ccJoiner = 0x00080000;
constexpr uint32_t ccAccentMark = 0x00100000;
constexpr uint32_t ccMailLocal = 0x00200000;
constexpr uint32_t ccUrl = 0x00400000;
constexpr uint32_t ccBracket = 0x00800000;
constexpr uint32_t ccListSep = 0x01000000;
constexpr uint32_t ccSeparator = 0x02000000;
constexpr uint32_t ccParen = 0x04000000;
constexpr uint32_t ccAccentUpper = 0x08000000;
constexpr uint32_t ccVowel = 0x10000000;
constexpr uint32_t ccConsonant = 0x20000000;
constexpr uint32_t ccCurrency = 0x40000000;
constexpr uint32_t ccPipe = 0x80000000;

// Masks the whole library uses.
constexpr uint32_t ccWordDelims = ccBlank | ccPunct;                               // 0x40001
constexpr uint32_t ccLocalPart = ccLower | ccUpper | ccDigit | ccMailLocal;        // 0x20000E
constexpr uint32_t ccHostName = ccLower | ccUpper | ccDigit | ccDot | ccDash;      // 0x12E
constexpr uint32_t ccNumber = ccDigit | ccDot | ccComma;                           // 0xA8
constexpr uint32_t ccBlankOrDash = ccBlank | ccDash;                               // 0x101

extern const uint32_t* const CharClass;  // 256 masks
inline bool InClass(char c, uint32_t mask) { return (CharClass[static_cast<uint8_t>(c)] & mask) != 0; }

// ---- folding tables -----------------------------------------------------
extern const uint8_t* const FoldLower;  // every case-insensitive comparison and hashing
extern const uint8_t* const FoldUpper;
extern const uint8_t* const FoldAscii;
extern const uint8_t* const FoldAsciiLower;
extern const uint8_t* const FoldControls;
extern const uint8_t* const FoldLowerAccents;
extern const uint8_t* const FoldIdentity;

extern const uint8_t* const HexDigitValue;  // 0 for a byte that is no hexadecimal digit
extern const char* const Base64Alphabet;  // the standard 64 characters
extern const char* const HexDigits;       // "0123456789ABCDEF"
extern const char* const LineEnd;         // "\r\n"

// ---- construction and state ---------------------------------------------
TBlock BlockFromBuffer(const void* p, size_t length);
TBlock BlockFromString(std::string_view s);
void BlockFromString(std::string_view s, TBlock& out);
TBlock BlockFromPChar(const char* text);
TBlock BlockFromStream(std::vector<char>& stream);
void BlockClear(TBlock& b);
inline bool BlockIsEmpty(const TBlock& b) { return b.first == nullptr || b.length == 0; }
inline bool BlockIsAssigned(const TBlock& b) { return b.first != nullptr && b.length != 0; }
// Past the end the slice is left empty at its end, never pointing beyond it.
void BlockSkip(TBlock& b, uint32_t n);
// Clamped to the slice.
TBlock BlockSub(const TBlock& b, uint32_t offset, uint32_t length);
bool BlockSameRange(const TBlock& a, const TBlock& b);
std::string BlockToString(const TBlock& b);
std::string_view BlockView(const TBlock& b);
void BlockCopyTo(const TBlock& b, void* dest);
void BlockDeleteRange(TBlock& b, uint32_t offset, uint32_t length);
void BlockReplaceChar(TBlock& b, char from, char to);
void BlockTranslate(TBlock& b, const uint8_t* table);
void BlockNormalizeControls(TBlock& b);
std::string LowerCopy(std::string_view s);

// ---- class tests and trims ----------------------------------------------
bool BlockAllInClass(const TBlock& b, uint32_t mask);
bool BlockIsAllClass(const TBlock& b, uint32_t mask);
bool BlockAllInClassOrStar(const TBlock& b, uint32_t mask);
bool BlockNoneInClass(const TBlock& b, uint32_t mask);
uint32_t BlockCountClass(const TBlock& b, uint32_t mask);
uint32_t BlockCountChar(const TBlock& b, char c);
uint32_t BlockDistinctBytes(const TBlock& b);
void BlockTrimClass(TBlock& b, uint32_t mask);
void BlockTrimLeftClass(TBlock& b, uint32_t mask);
void BlockTrimRightClass(TBlock& b, uint32_t mask);
void BlockTrimToClass(TBlock& b, uint32_t mask);
void BlockSkipToClass(TBlock& b, uint32_t mask);
void BlockCutBackToClass(TBlock& b, uint32_t mask);
void BlockTrim(TBlock& b);
void BlockTrimLeft(TBlock& b);
void BlockTrimRight(TBlock& b);
bool BlockIsNumber(const TBlock& b, bool isSigned, bool decimals);
bool BlockIsIPv4(const TBlock& b);
bool BlockIsOctal(const TBlock& b);
bool BlockIsMixedHex(const TBlock& b);
bool BlockIsUpperFolded(const TBlock& b);
bool BlockIsLowerFolded(const TBlock& b);
bool BlockIsCapitalized(const TBlock& b);
int64_t BlockToIntDef(const TBlock& b, int64_t def);
uint32_t BlockHexToInt(const TBlock& b);

// ---- comparisons (without regard to case: equal under FoldLower) --------
bool BlockSameBuf(const TBlock& b, const char* p, uint32_t length);
bool BlockSameBlock(const TBlock& a, const TBlock& b);
bool BlockSameText(const TBlock& b, std::string_view s);
bool BlockStartsWithBuf(const TBlock& b, const char* p, uint32_t length);
bool BlockStartsWith(const TBlock& b, std::string_view s);
bool BlockStartsWithBlock(const TBlock& b, const TBlock& other);
bool BlockStartsWithExact(const TBlock& b, std::string_view s);
bool BlockEndsWithBuf(const TBlock& b, const char* p, uint32_t length);
bool BlockEndsWith(const TBlock& b, std::string_view s);
bool BlockEndsWithBlock(const TBlock& b, const TBlock& other);
bool BlockContainsBuf(const TBlock& b, const char* p, uint32_t length);
bool BlockContains(const TBlock& b, std::string_view s);
bool BlockContainsBlock(const TBlock& b, const TBlock& other);
bool BlockContainsExact(const TBlock& b, std::string_view s);
int32_t BlockPos(const TBlock& b, std::string_view s);
int32_t BlockPosBlock(const TBlock& b, const TBlock& other);
int32_t BlockPosTilde(const TBlock& b, const char* p, uint32_t length);
int32_t BlockPosExact(const TBlock& b, const TBlock& other);
int32_t BlockPosChar(const TBlock& b, char c);
uint32_t BlockCountText(const TBlock& b, std::string_view s);
int32_t BlockCompare(const TBlock& a, const TBlock& b);
TBlock BlockCommonPrefix(const TBlock& a, const TBlock& b);
TBlock BlockOverlapEnd(const TBlock& a, const TBlock& b);
bool BlockMatchMask(const TBlock& b, const char* pattern, uint32_t length);
bool BlockMatchWildcard(const TBlock& b, const TBlock& pattern);
int32_t BlockIndexInList(const TBlock& b, std::string_view list, uint32_t delimiterMask);

// ---- cutting: the source slice advances past what is consumed -----------
TBlock BlockCutAtChar(TBlock& src, char c, bool trim = false);
TBlock BlockCutAtByte(TBlock& src, char c);
TBlock BlockCutAtCharEscaped(TBlock& src, char c, char escape, bool trim = false);
TBlock BlockCutAtCharUnquoted(TBlock& src, char c, bool trim = false);
TBlock BlockCutAtCharUnquotedTrim(TBlock& src, char c);
TBlock BlockCutAtText(TBlock& src, std::string_view s, bool trim = false);
TBlock BlockCutAtBlock(TBlock& src, const TBlock& s, bool trim = false);
TBlock BlockAfterText(const TBlock& b, std::string_view s, bool trim = false);
TBlock BlockAfterChar(const TBlock& b, char c, bool trim = false);
TBlock BlockAfterLastChar(const TBlock& b, char c);
TBlock BlockUpToLastChar(const TBlock& b, char c, bool keep);
TBlock BlockBetween(const TBlock& b, char open, char close);
TBlock BlockInBrackets(const TBlock& b);
TBlock BlockCutUntilClass(TBlock& src, uint32_t mask, bool skip = false);
TBlock BlockCutWhileClass(TBlock& src, uint32_t mask);
bool BlockCutWhileClassAny(TBlock& src, uint32_t mask, TBlock& taken);
// The token is left in `token`; the result is the byte that ended it (0 at
// the end of the slice), which is consumed.
char BlockNextToken(TBlock& src, TBlock& token, uint32_t mask);
char BlockNextWord(TBlock& src, TBlock& word);
TBlock BlockNextWord2(TBlock& src);
char BlockNextSpaceToken(TBlock& src, TBlock& token);
TBlock BlockNextSpaceWord(TBlock& src);
TBlock BlockNextQuotedToken(TBlock& src);
TBlock BlockCutLastToken(TBlock& src, uint32_t mask);
TBlock BlockCutLastWord(TBlock& src);
TBlock BlockCutLastLabel(TBlock& src);
TBlock BlockLastLabel(const TBlock& b);
TBlock BlockCutLastLine(TBlock& src);
// Both give false once the source is exhausted, so an empty line and the end
// of the text can be told apart.
bool BlockNextLine(TBlock& src, TBlock& line);
bool BlockCutLine(TBlock& src, TBlock& line);
uint32_t BlockSplitToList(const TBlock& b, TBlockList& list, uint32_t mask);
bool BlockSplitHeaderField(const TBlock& line, TBlock& name, TBlock& value);
bool BlockParseNameSep(TBlock& b, std::string_view name, char separator);
bool BlockMatchHeader(TBlock& line, std::string_view name);
bool BlockStripQuotes(TBlock& b, bool trim = true);
bool BlockStripEnclosing(TBlock& b, char open, char close);

// ---- mail ----------------------------------------------------------------
bool BlockIsEmailAddress(const TBlock& b);
bool BlockLooksLikeAddress(const TBlock& b);
TBlock BlockLocalPart(const TBlock& b);
void BlockSplitMailbox(const TBlock& text, TBlock& address, TBlock& name);
TBlock BlockFindHeaderLine(const TBlock& header, std::string_view prefix);
// Splits (and, with unfold, unfolds in place) a header block; `header`
// advances to the remainder; the result is the number of bytes consumed.
uint32_t BlockSplitHeaderLines(TBlock& header, TBlockList& list, bool unfold, int32_t& count);
const char* BlockFindBoundary(const TBlock& b, const TBlock& boundary);
int32_t BlockCutToBoundary(TBlock& src, TBlock& part, const TBlock& boundary);
