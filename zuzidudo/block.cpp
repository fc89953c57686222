/*
 * Compares, searches, trims, cuts and parses runs of bytes through TBlock, a pointer and a length
 * into a buffer that its caller keeps alive. Tables of 256 entries, built at compile time, give
 * each byte its classes and its folded forms; the comparisons go through FoldLower, so case and
 * accents do not count unless a function says exact. The cutting functions return a slice of the
 * source and leave the remainder in it, which lets a caller loop until the source is empty. The
 * mail functions at the end stand on these cuts to split mailboxes, header lines and multipart
 * bodies. A few functions write into the buffer itself (translate, replace, delete a range, unfold
 * headers), and other slices over the same bytes see the change.
 */
#include "zuzidudo/block.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "zuzidudo/block_list.h"

namespace {

using Table = std::array<uint8_t, 256>;

// Base of the fold tables: a byte that no later assignment touches maps to itself.
constexpr Table Identity() {
  Table t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  return t;
}

// Both ends are inclusive. The int counter allows to = 0xFF, where a byte counter would wrap to 0
// and never leave the loop.
constexpr void Range(Table& t, int from, int to, int value) {
  for (int i = from; i <= to; ++i) t[i] = static_cast<uint8_t>(value);
}

// The fold behind the case-insensitive comparisons. It maps one byte to one byte, so a folded text
// keeps its length and positions found in it are valid in the original; a ligature such as 0xC6
// can therefore keep just one letter, here e.
constexpr Table MakeFoldLower() {
  Table t = Identity();
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<uint8_t>(c + 32);
  Range(t, 0xC0, 0xC5, 'a'); Range(t, 0xE0, 0xE5, 'a');
  t[0xC6] = t[0xE6] = 'e';
  t[0xC7] = t[0xE7] = 'c';
  Range(t, 0xC8, 0xCB, 'e'); Range(t, 0xE8, 0xEB, 'e');
  Range(t, 0xCC, 0xCF, 'i'); Range(t, 0xEC, 0xEF, 'i');
  t[0xD1] = t[0xF1] = 'n';
  Range(t, 0xD2, 0xD6, 'o'); t[0xF0] = 'o'; Range(t, 0xF2, 0xF6, 'o');
  Range(t, 0xD9, 0xDC, 'u'); Range(t, 0xF9, 0xFC, 'u');
  t[0xDD] = t[0xFD] = t[0xFF] = t[0x9F] = 'y';
  t[0x8A] = t[0x9A] = 's';
  t[0x8E] = t[0x9E] = 'z';
  // Look-alikes that spammers put in place of letters and digits.
  t['|'] = 'I';
  t[0xD7] = 'x';
  // These two compare equal to the digit 0 and not to the letter o. FoldAscii, meant for output as
  // plain text, turns the same bytes into O and o.
  t[0xD8] = t[0xF8] = '0';
  return t;
}

// Not the mirror of the lower fold: 0xE6, 0xF0 and 0x9C go to their own capitals (0xC6, 0xD0,
// 0x8C) instead of a plain letter, and no look-alike is replaced.
constexpr Table MakeFoldUpper() {
  Table t = Identity();
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint8_t>(c - 32);
  Range(t, 0xC0, 0xC5, 'A'); Range(t, 0xE0, 0xE5, 'A');
  t[0xC7] = t[0xE7] = 'C';
  Range(t, 0xC8, 0xCB, 'E'); Range(t, 0xE8, 0xEB, 'E');
  Range(t, 0xCC, 0xCF, 'I'); Range(t, 0xEC, 0xEF, 'I');
  t[0xD1] = t[0xF1] = 'N';
  Range(t, 0xD2, 0xD6, 'O'); Range(t, 0xF2, 0xF6, 'O');
  Range(t, 0xD9, 0xDC, 'U'); Range(t, 0xF9, 0xFC, 'U');
  t[0xDD] = t[0xFD] = t[0xFF] = t[0x9F] = 'Y';
  t[0x8A] = t[0x9A] = 'S';
  t[0x8E] = t[0x9E] = 'Z';
  t[0x9C] = 0x8C;
  t[0xE6] = 0xC6;
  t[0xF0] = 0xD0;
  return t;
}

constexpr Table MakeFoldAscii() {
  Table t = Identity();
  // The whole upper half becomes a question mark first and the known bytes are set afterwards. A
  // new mapping has to go below this line or it is overwritten; what stays unnamed, such as 0xF7,
  // remains "?".
  Range(t, 0x80, 0xFF, '?');
  Range(t, 0xC0, 0xC5, 'A'); Range(t, 0xE0, 0xE5, 'a');
  t[0xC6] = 'E'; t[0xE6] = 'e';
  t[0xC7] = 'C'; t[0xE7] = 'c';
  Range(t, 0xC8, 0xCB, 'E'); Range(t, 0xE8, 0xEB, 'e');
  Range(t, 0xCC, 0xCF, 'I'); Range(t, 0xEC, 0xEF, 'i');
  t[0xD0] = 'D'; t[0xF0] = 'o';
  t[0xD1] = 'N'; t[0xF1] = 'n';
  Range(t, 0xD2, 0xD6, 'O'); Range(t, 0xF2, 0xF6, 'o');
  t[0xD8] = 'O'; t[0xF8] = 'o';
  Range(t, 0xD9, 0xDC, 'U'); Range(t, 0xF9, 0xFC, 'u');
  t[0xDD] = 'Y'; t[0xFD] = 'y'; t[0xFF] = 'y';
  t[0x82] = ',';
  t[0x89] = '%';
  t[0x8A] = 'S'; t[0x8C] = 'O'; t[0x8E] = 'Z';
  t[0x91] = t[0x92] = '\'';
  t[0x93] = t[0x94] = '"';
  t[0x96] = t[0x97] = t[0xAD] = '-';
  t[0x98] = '~';
  t[0x9A] = 's'; t[0x9C] = 'o'; t[0x9E] = 'z'; t[0x9F] = 'Y';
  t[0xA0] = ' ';
  t[0xA6] = '|';
  return t;
}

constexpr Table MakeFoldAsciiLower() {
  Table t = MakeFoldAscii();
  // Lowers the results of the ASCII fold, not the input bytes, so an accented capital is covered
  // too: 0xC9 gives E in the base table and e here.
  for (int i = 0; i < 256; ++i)
    if (t[i] >= 'A' && t[i] <= 'Z') t[i] = static_cast<uint8_t>(t[i] + 32);
  // The base table has a question mark for 0xA1 and 0xAA; this variant gives them letters, so the
  // two tables differ in more than case.
  t[0xA1] = 'i';
  t[0xAA] = 's';
  t[0xD0] = 'd';
  return t;
}

// Turns control bytes, NUL included, into blanks, but keeps tab, CR and LF so that the text can
// still be split into lines. Letters keep their case and accents.
constexpr Table MakeFoldControls() {
  Table t = Identity();
  for (int i = 0; i < 0x20; ++i)
    if (i != '\t' && i != '\n' && i != '\r') t[i] = ' ';
  t[0x88] = '^';
  t[0x91] = t[0x92] = '\'';
  t[0x96] = t[0x97] = '-';
  t[0xA8] = t[0xAB] = t[0xBB] = '"';
  return t;
}

constexpr Table MakeFoldLowerAccents() {
  Table t = Identity();
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<uint8_t>(c + 32);
  // The accented capitals lie 0x20 below their small forms, so 0xC9 becomes 0xE9 and the accent
  // survives, unlike in FoldLower, which gives a plain e.
  for (int c = 0xC0; c <= 0xDE; ++c)
    if (c != 0xD0) t[c] = static_cast<uint8_t>(c + 0x20);
  t['|'] = 'y';
  return t;
}

// The table starts from zeros, so a byte that is no hex digit has the value 0 and cannot be told
// from the digit 0. Test with ccHexDigit first where that matters.
constexpr Table MakeHexValue() {
  Table t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 10);
  return t;
}

using ClassTable = std::array<uint32_t, 256>;

// Bits are added, not assigned, so a byte can belong to several classes. The cast keeps a byte
// above 0x7F from becoming a negative index, and the terminating NUL can't be marked this way.
constexpr void Mark(ClassTable& t, const char* members, uint32_t bit) {
  for (const char* p = members; *p; ++p) t[static_cast<uint8_t>(*p)] |= bit;
}
constexpr void MarkRange(ClassTable& t, int from, int to, uint32_t bit) {
  for (int i = from; i <= to; ++i) t[i] |= bit;
}

// One byte often carries many bits: "-" ends up in ccSign, ccDash, ccJoiner, ccMailLocal and
// ccUrl. Adding a character to one class leaves its other classes as they are, but changes each
// function here that is called with that class in its mask.
constexpr ClassTable MakeClasses() {
  ClassTable t{};
  Mark(t, "\t\n\r ", ccBlank);
  MarkRange(t, 'a', 'z', ccLower);
  MarkRange(t, 'A', 'Z', ccUpper);
  MarkRange(t, '0', '9', ccDigit);
  Mark(t, "+-", ccSign);
  Mark(t, ".", ccDot);
  Mark(t, ":", ccColon);
  Mark(t, ",", ccComma);
  Mark(t, "-", ccDash);
  Mark(t, "<", ccLess);
  Mark(t, "=", ccEqual);
  Mark(t, ">", ccGreater);
  Mark(t, "\"'", ccQuote);
  Mark(t, ";", ccSemicolon);
  Mark(t, "@", ccAt);
  t[0xA0] |= ccNbsp;
  for (int c : {0x9A, 0x9C, 0x9E, 0xDE, 0xDF, 0xFF}) t[c] |= ccAccentLower;
  MarkRange(t, 0xE0, 0xF6, ccAccentLower);
  // The gap at 0xF7 leaves out the division sign, which sits among the letters; the ranges for
  // capitals below skip the multiplication sign at 0xD7 for the same reason.
  MarkRange(t, 0xF8, 0xFD, ccAccentLower);
  MarkRange(t, '0', '9', ccHexDigit);
  MarkRange(t, 'A', 'F', ccHexDigit);
  MarkRange(t, 'a', 'f', ccHexDigit);
  Mark(t, "!\"&()*+,./:;<=>?[\\]_{}", ccPunct);
  for (int c : {0xA1, 0xAB, 0xBB, 0xBF}) t[c] |= ccPunct;
  Mark(t, "'-", ccJoiner);
  Mark(t, "^`~", ccAccentMark);
  Mark(t, "!\"#$%&'*+-./@_", ccMailLocal);
  Mark(t, "#$%&'*+,-./:;=?@_~", ccUrl);
  Mark(t, "\"()<>[]^{|}`", ccBracket);
  Mark(t, "+,>", ccListSep);
  Mark(t, "!%()*,./:;<=>?@[\\]{}", ccSeparator);
  t[0xA1] |= ccSeparator;
  t[0xBF] |= ccSeparator;
  Mark(t, "()", ccParen);
  for (int c : {0x8A, 0x8C, 0x8E, 0x9F, 0xFE}) t[c] |= ccAccentUpper;
  MarkRange(t, 0xC0, 0xD6, ccAccentUpper);
  MarkRange(t, 0xD8, 0xDD, ccAccentUpper);
  Mark(t, "AEIOUYaeiouy", ccVowel);
  // Consonants are the letters without the vowel bit, so the vowels must be marked before these
  // two loops. Y counts as a vowel, and accented letters are in neither class.
  for (int c = 'A'; c <= 'Z'; ++c)
    if (!(t[c] & ccVowel)) t[c] |= ccConsonant;
  for (int c = 'a'; c <= 'z'; ++c)
    if (!(t[c] & ccVowel)) t[c] |= ccConsonant;
  Mark(t, "$", ccCurrency);
  for (int c : {0x80, 0xA2, 0xA3, 0xA4, 0xA5}) t[c] |= ccCurrency;
  Mark(t, "|", ccPipe);
  return t;
}

// As constexpr objects the tables exist before any run-time initialisation, so the pointers
// exported further down can be used from constructors of global objects as well.
constexpr ClassTable kClasses = MakeClasses();
constexpr Table kFoldLower = MakeFoldLower();
constexpr Table kFoldUpper = MakeFoldUpper();
constexpr Table kFoldAscii = MakeFoldAscii();
constexpr Table kFoldAsciiLower = MakeFoldAsciiLower();
constexpr Table kFoldControls = MakeFoldControls();
constexpr Table kFoldLowerAccents = MakeFoldLowerAccents();
constexpr Table kIdentity = Identity();
constexpr Table kHexValue = MakeHexValue();

// char may be signed: without this cast a byte from 0x80 up would index a table with a negative
// number.
inline uint8_t U(char c) { return static_cast<uint8_t>(c); }
inline uint8_t FL(char c) { return kFoldLower[U(c)]; }

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads n bytes from both sides without a check of its own, so callers compare the lengths first.
// Equal raw bytes skip the two table reads.
bool SameCI(const char* a, const char* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i] && FL(a[i]) != FL(b[i])) return false;
  return true;
}

// For each folded value, the bytes that fold to it: two kept, a count of
// three or more meaning "many".
struct FoldVariants {
  // Saturates at 3, which means that bytes[] no longer lists every form and the value must not be
  // searched for with memchr.
  uint8_t count[256] = {};
  uint8_t bytes[256][2] = {};
};
constexpr FoldVariants MakeFoldVariants() {
  FoldVariants v;
  // Bytes come in rising order: b gets the pair "B", "b" with a count of 2, the digit 1 a single
  // form, and a, with its many accented forms, stops at 3.
  for (int b = 0; b < 256; ++b) {
    const uint8_t f = kFoldLower[static_cast<size_t>(b)];
    if (v.count[f] < 2) v.bytes[f][v.count[f]] = static_cast<uint8_t>(b);
    if (v.count[f] < 3) ++v.count[f];
  }
  return v;
}
constexpr FoldVariants kFoldVariants = MakeFoldVariants();

// The first byte a in [from, end), or nil.
const char* NextOf(const char* from, const char* end, char a) {
  return from < end ? static_cast<const char*>(std::memchr(from, a, static_cast<size_t>(end - from))) : nullptr;
}

// Index of the first case-insensitive occurrence of (p, n) in b, or -1.
int32_t FindCI(const TBlock& b, const char* p, uint32_t n, bool exact = false) {
  // A needle longer than the block must leave here, since the unsigned b.length - n below would
  // wrap to a huge value.
  if (!b.first || n > b.length) return -1;
  if (n == 0) return 0;
  const char* const s = b.first;
  // With 10 bytes and a needle of 3 there are 8 possible starts, 0 to 7, and end is s + 8. A hit
  // before end therefore has the whole needle's length inside the block.
  const char* const end = s + (b.length - n) + 1;  // past the last start
  const uint8_t f0 = FL(p[0]);
  // f0 is itself the result of a fold, so at least one byte folds to it and bytes[f0][0] is always
  // filled.
  const uint8_t kinds = exact ? 1 : kFoldVariants.count[f0];
  if (kinds <= 2) {
    // The first byte found with memchr, in each of its forms.
    const char a = exact ? p[0] : static_cast<char>(kFoldVariants.bytes[f0][0]);
    const char c = kinds == 2 ? static_cast<char>(kFoldVariants.bytes[f0][1]) : a;
    // Two cursors, one for each form of the first byte. The loop tests the nearer one and moves
    // only that one on, so candidates come in order of position, the first match is the leftmost,
    // and neither form is scanned twice.
    const char* na = NextOf(s, end, a);
    const char* nc = kinds == 2 ? NextOf(s, end, c) : nullptr;
    while (na || nc) {
      const char* at = !nc || (na && na < nc) ? na : nc;
      if (exact ? std::memcmp(at, p, n) == 0 : SameCI(at, p, n)) return static_cast<int32_t>(at - s);
      if (at == na) na = NextOf(at + 1, end, a);
      else nc = NextOf(at + 1, end, c);
    }
    return -1;
  }
  // First letters with three or more forms, such as a or e, are searched byte by byte, comparing
  // the folded first byte before the rest.
  for (uint32_t i = 0; i + n <= b.length; ++i)
    if (FL(b.first[i]) == f0 && SameCI(b.first + i, p, n)) return static_cast<int32_t>(i);
  return -1;
}

// The remainder of a cut; both sides trimmed when asked.
TBlock FinishCut(TBlock& src, TBlock result, char* restFirst, uint32_t restLength, bool trim) {
  // result was passed by value, so callers that found no separator can pass src for both: the
  // whole text is already copied when this line empties src.
  src = MakeBlock(restFirst, restLength);
  if (trim) {
    BlockTrim(result);
    BlockTrim(src);
  }
  return result;
}

}  // namespace

const uint32_t* const CharClass = kClasses.data();
const uint8_t* const FoldLower = kFoldLower.data();
const uint8_t* const FoldUpper = kFoldUpper.data();
const uint8_t* const FoldAscii = kFoldAscii.data();
const uint8_t* const FoldAsciiLower = kFoldAsciiLower.data();
const uint8_t* const FoldControls = kFoldControls.data();
const uint8_t* const FoldLowerAccents = kFoldLowerAccents.data();
const uint8_t* const FoldIdentity = kIdentity.data();
const uint8_t* const HexDigitValue = kHexValue.data();
const char* const Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char* const HexDigits = "0123456789ABCDEF";
const char* const LineEnd = "\r\n";

// ---- construction and state ---------------------------------------------

TBlock BlockFromBuffer(const void* p, size_t length) {
  if (!p) return {};
  // The const is cast away because a block holds a char pointer: a block over read-only text must
  // not be given to the functions that write, such as BlockTranslate. A buffer beyond the 32-bit
  // length is cut off at UINT32_MAX.
  return MakeBlock(static_cast<char*>(const_cast<void*>(p)), static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX)));
}

// The block points into the characters of s and copies nothing, so the string must outlive it and
// must not be reallocated meanwhile.
TBlock BlockFromString(std::string_view s) {
  if (s.empty()) return {};
  return BlockFromBuffer(s.data(), s.size());
}

void BlockFromString(std::string_view s, TBlock& out) { out = BlockFromString(s); }

TBlock BlockFromPChar(const char* text) {
  if (!text) return {};
  return BlockFromBuffer(text, std::strlen(text));
}

// Growing or clearing the vector later can move or end its storage and leave this block and its
// slices dangling.
TBlock BlockFromStream(std::vector<char>& stream) { return BlockFromBuffer(stream.data(), stream.size()); }

void BlockClear(TBlock& b) { b = TBlock{}; }

// The step that most cuts use to advance. A count past the end is reduced to the length, which
// leaves an empty block at the end of the text with a pointer that is still set.
void BlockSkip(TBlock& b, uint32_t n) {
  if (!b.first) return;
  n = std::min(n, b.length);
  b.first += n;
  b.length -= n;
}

// An offset equal to the length gives an empty slice, one beyond it a default block. The length is
// shortened to what is there: offset 8 and length 5 in 10 bytes give 2.
TBlock BlockSub(const TBlock& b, uint32_t offset, uint32_t length) {
  if (!b.first || offset > b.length) return {};
  return MakeBlock(b.first + offset, std::min(length, b.length - offset));
}

// Compares the place in memory, not the text: two equal words at different addresses differ here.
// BlockSameBlock compares the contents.
bool BlockSameRange(const TBlock& a, const TBlock& b) { return a.first == b.first && a.length == b.length; }

std::string BlockToString(const TBlock& b) {
  if (BlockIsEmpty(b)) return {};
  return std::string(b.first, b.length);
}

std::string_view BlockView(const TBlock& b) {
  if (BlockIsEmpty(b)) return {};
  return std::string_view(b.first, b.length);
}

// dest needs room for b.length bytes; no terminating zero is written.
void BlockCopyTo(const TBlock& b, void* dest) {
  if (!BlockIsEmpty(b) && dest) std::memcpy(dest, b.first, b.length);
}

void BlockDeleteRange(TBlock& b, uint32_t offset, uint32_t length) {
  // Written as a subtraction because offset + length could overflow. A range that reaches past the
  // end is ignored as a whole, not shortened.
  if (!b.first || offset > b.length || length > b.length - offset) return;
  // The regions overlap, hence memmove. Deleting 2 bytes at offset 1 of "abcdef" moves the last 3
  // and leaves "adef"; slices that pointed behind the range now see shifted text.
  std::memmove(b.first + offset, b.first + offset + length, b.length - offset - length);
  b.length -= length;
}

void BlockReplaceChar(TBlock& b, char from, char to) {
  for (uint32_t i = 0; b.first && i < b.length; ++i)
    if (b.first[i] == from) b.first[i] = to;
}

// Rewrites the buffer in place. The tables map byte to byte, so the length and other slices'
// offsets hold.
void BlockTranslate(TBlock& b, const uint8_t* table) {
  for (uint32_t i = 0; b.first && i < b.length; ++i) b.first[i] = static_cast<char>(table[U(b.first[i])]);
}

void BlockNormalizeControls(TBlock& b) { BlockTranslate(b, FoldControls); }

// Returns a new string and leaves the source alone. Accents stay, so the result suits display or
// storage more than a comparison with FoldLower.
std::string LowerCopy(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(kFoldLowerAccents[U(c)]);
  return r;
}

// ---- class tests and trims ----------------------------------------------

bool BlockAllInClass(const TBlock& b, uint32_t mask) {
  // A null block fails, but an empty one with a pointer passes because no byte contradicts.
  // BlockIsAllClass is the test that also demands at least one byte.
  if (!b.first) return false;
  for (uint32_t i = 0; i < b.length; ++i)
    if (!InClass(b.first[i], mask)) return false;
  return true;
}

bool BlockIsAllClass(const TBlock& b, uint32_t mask) { return b.length > 0 && BlockAllInClass(b, mask); }

// For patterns: a star counts as a member whatever the mask, so a mask for host names also accepts
// "*.example". Here an empty block fails.
bool BlockAllInClassOrStar(const TBlock& b, uint32_t mask) {
  if (BlockIsEmpty(b)) return false;
  for (uint32_t i = 0; i < b.length; ++i)
    if (b.first[i] != '*' && !InClass(b.first[i], mask)) return false;
  return true;
}

bool BlockNoneInClass(const TBlock& b, uint32_t mask) { return BlockCountClass(b, mask) == 0; }

uint32_t BlockCountClass(const TBlock& b, uint32_t mask) {
  uint32_t n = 0;
  for (uint32_t i = 0; b.first && i < b.length; ++i) n += InClass(b.first[i], mask) ? 1 : 0;
  return n;
}

uint32_t BlockCountChar(const TBlock& b, char c) {
  uint32_t n = 0;
  for (uint32_t i = 0; b.first && i < b.length; ++i) n += b.first[i] == c ? 1 : 0;
  return n;
}

// Counts raw bytes without folding: "aA" has two.
uint32_t BlockDistinctBytes(const TBlock& b) {
  bool seen[256] = {};
  uint32_t n = 0;
  for (uint32_t i = 0; b.first && i < b.length; ++i) {
    if (!seen[U(b.first[i])]) {
      seen[U(b.first[i])] = true;
      ++n;
    }
  }
  return n;
}

// Trimming moves the pointer or shortens the length and leaves the buffer untouched. A block made
// up of mask bytes ends up empty.
void BlockTrimLeftClass(TBlock& b, uint32_t mask) {
  while (b.first && b.length && InClass(*b.first, mask)) {
    ++b.first;
    --b.length;
  }
}

void BlockTrimRightClass(TBlock& b, uint32_t mask) {
  while (b.first && b.length && InClass(b.first[b.length - 1], mask)) --b.length;
}

void BlockTrimClass(TBlock& b, uint32_t mask) {
  BlockTrimLeftClass(b, mask);
  BlockTrimRightClass(b, mask);
}

// The opposite of BlockTrimLeftClass: drops bytes until one of the mask comes first, and the whole
// text if there is none.
void BlockSkipToClass(TBlock& b, uint32_t mask) {
  while (b.first && b.length && !InClass(*b.first, mask)) {
    ++b.first;
    --b.length;
  }
}

void BlockCutBackToClass(TBlock& b, uint32_t mask) {
  while (b.first && b.length && !InClass(b.first[b.length - 1], mask)) --b.length;
}

// Keeps the span from the first to the last byte of the mask, whatever lies between: with ccDigit
// "(12a3)" becomes "12a3".
void BlockTrimToClass(TBlock& b, uint32_t mask) {
  BlockSkipToClass(b, mask);
  BlockCutBackToClass(b, mask);
}

void BlockTrimLeft(TBlock& b) { BlockTrimLeftClass(b, ccBlank); }
void BlockTrimRight(TBlock& b) { BlockTrimRightClass(b, ccBlank); }
void BlockTrim(TBlock& b) { BlockTrimClass(b, ccBlank); }

// A single leading sign is taken off a copy, and a sign alone is no number. With decimals set, the
// bytes are tested for their class and not for their arrangement.
bool BlockIsNumber(const TBlock& b, bool isSigned, bool decimals) {
  TBlock t = b;
  if (BlockIsEmpty(t)) return false;
  if (isSigned && (*t.first == '+' || *t.first == '-')) BlockSkip(t, 1);
  if (t.length == 0) return false;
  return BlockAllInClass(t, decimals ? ccNumber : ccDigit);
}

bool BlockIsIPv4(const TBlock& b) {
  TBlock t = b;
  BlockTrim(t);
  return BlockIsAllClass(t, ccDigit | ccDot | ccColon) && BlockCountChar(t, '.') == 3;
}

bool BlockIsOctal(const TBlock& b) {
  if (BlockIsEmpty(b)) return false;
  for (uint32_t i = 0; i < b.length; ++i)
    if (b.first[i] < '0' || b.first[i] > '7') return false;
  return true;
}

// Needs at least one digit and one letter: "12ab" passes, while "1234" and "beef" fail.
bool BlockIsMixedHex(const TBlock& b) {
  return BlockIsAllClass(b, ccHexDigit) && BlockCountClass(b, ccDigit) > 0 &&
         BlockCountClass(b, ccLower | ccUpper) > 0;
}

// A text is in folded form if translating it would change nothing, which is tested without
// writing. Nothing at all is not in folded form.
static bool UnchangedBy(const TBlock& b, const uint8_t* table) {
  if (BlockIsEmpty(b)) return false;
  for (uint32_t i = 0; i < b.length; ++i)
    if (table[U(b.first[i])] != U(b.first[i])) return false;
  return true;
}

// Digits and most punctuation fold to themselves, so "123" passes this test and the next one. An
// accented letter folds to a plain one and fails both, even in the right case.
bool BlockIsUpperFolded(const TBlock& b) { return UnchangedBy(b, FoldUpper); }
bool BlockIsLowerFolded(const TBlock& b) { return UnchangedBy(b, FoldLower); }

// A lone capital is not capitalized: the rest must be a lower-case word
// (BlockIsLowerFolded is false for nothing), so "J" reads as all capitals.
bool BlockIsCapitalized(const TBlock& b) {
  if (BlockIsEmpty(b) || !InClass(*b.first, ccUpper | ccAccentUpper)) return false;
  return BlockIsLowerFolded(MakeBlock(b.first + 1, b.length - 1));
}

// Reads an optional sign and the digits after it and ignores what follows: "42abc" gives 42.
// Blanks are not skipped, so " 42" gives def, as does a sign without digits.
int64_t BlockToIntDef(const TBlock& b, int64_t def) {
  TBlock t = b;
  if (BlockIsEmpty(t)) return def;
  bool negative = false;
  if (*t.first == '+' || *t.first == '-') {
    negative = *t.first == '-';
    BlockSkip(t, 1);
  }
  int64_t v = 0;
  uint32_t digits = 0;
  while (digits < t.length && t.first[digits] >= '0' && t.first[digits] <= '9') {
    // Once v reaches the limit it stays there: later digits are counted but not added, so neither
    // v nor its negation can overflow. A number that is too long yields the value of its leading
    // digits, not def.
    if (v < (INT64_MAX - 9) / 10) v = v * 10 + (t.first[digits] - '0');
    ++digits;
  }
  if (digits == 0) return def;
  return negative ? -v : v;
}

uint32_t BlockHexToInt(const TBlock& b) {
  uint32_t v = 0;
  // Unsigned arithmetic wraps, so of a longer text the last eight digits remain. A byte that is no
  // hex digit counts as 0: "1G" gives 16.
  for (uint32_t i = 0; b.first && i < b.length; ++i) v = v * 16 + kHexValue[U(b.first[i])];
  return v;
}

// ---- comparisons ---------------------------------------------------------

bool BlockSameBuf(const TBlock& b, const char* p, uint32_t length) {
  // Folding keeps lengths, so texts of different length can't be equal. Two empty blocks are equal
  // even if one has no pointer.
  if (b.length != length) return false;
  if (length == 0) return true;
  if (!b.first || !p) return false;
  return SameCI(b.first, p, length);
}

bool BlockSameBlock(const TBlock& a, const TBlock& b) { return BlockSameBuf(a, b.first, b.length); }

bool BlockSameText(const TBlock& b, std::string_view s) {
  if (s.empty()) return b.length == 0;
  return BlockSameBuf(b, s.data(), static_cast<uint32_t>(s.size()));
}

bool BlockStartsWithBuf(const TBlock& b, const char* p, uint32_t length) {
  // An empty prefix is refused here, whereas the tests for an ending and for containment accept an
  // empty text. Loops over a list of prefixes thus can't match on an empty entry.
  if (length == 0 || !p || !b.first || length > b.length) return false;
  return SameCI(b.first, p, length);
}

bool BlockStartsWith(const TBlock& b, std::string_view s) {
  return BlockStartsWithBuf(b, s.data(), static_cast<uint32_t>(s.size()));
}

bool BlockStartsWithBlock(const TBlock& b, const TBlock& other) { return BlockStartsWithBuf(b, other.first, other.length); }

bool BlockStartsWithExact(const TBlock& b, std::string_view s) {
  if (s.empty() || !b.first || s.size() > b.length) return false;
  return std::memcmp(b.first, s.data(), s.size()) == 0;
}

bool BlockEndsWithBuf(const TBlock& b, const char* p, uint32_t length) {
  if (length == 0) return true;
  if (!p || !b.first || length > b.length) return false;
  return SameCI(b.first + b.length - length, p, length);
}

bool BlockEndsWith(const TBlock& b, std::string_view s) {
  return BlockEndsWithBuf(b, s.data(), static_cast<uint32_t>(s.size()));
}

bool BlockEndsWithBlock(const TBlock& b, const TBlock& other) { return BlockEndsWithBuf(b, other.first, other.length); }

bool BlockContainsBuf(const TBlock& b, const char* p, uint32_t length) {
  if (length == 0) return true;
  return p && FindCI(b, p, length) >= 0;
}

bool BlockContains(const TBlock& b, std::string_view s) {
  return BlockContainsBuf(b, s.data(), static_cast<uint32_t>(s.size()));
}

bool BlockContainsBlock(const TBlock& b, const TBlock& other) { return BlockContainsBuf(b, other.first, other.length); }

bool BlockContainsExact(const TBlock& b, std::string_view s) {
  if (s.empty()) return true;
  return FindCI(b, s.data(), static_cast<uint32_t>(s.size()), true) >= 0;
}

// An empty s gives -1 although BlockContains calls it contained; don't replace one with the other
// where s can be empty.
int32_t BlockPos(const TBlock& b, std::string_view s) {
  if (s.empty()) return -1;
  return FindCI(b, s.data(), static_cast<uint32_t>(s.size()));
}

int32_t BlockPosBlock(const TBlock& b, const TBlock& other) {
  if (BlockIsEmpty(other)) return -1;
  return FindCI(b, other.first, other.length);
}

int32_t BlockPosTilde(const TBlock& b, const char* p, uint32_t length) {
  if (!p || length == 0 || !b.first || length > b.length) return -1;
  // A "~" in p stands for any one byte, the others are compared folded: "a~c" is found in "xabc"
  // at 1. It can't go through FindCI, since the first byte may itself be the tilde.
  for (uint32_t i = 0; i + length <= b.length; ++i) {
    uint32_t k = 0;
    while (k < length && (p[k] == '~' || FL(p[k]) == FL(b.first[i + k]))) ++k;
    if (k == length) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t BlockPosExact(const TBlock& b, const TBlock& other) {
  if (BlockIsEmpty(other)) return -1;
  return FindCI(b, other.first, other.length, true);
}

int32_t BlockPosChar(const TBlock& b, char c) {
  if (BlockIsEmpty(b)) return -1;
  const void* p = std::memchr(b.first, c, b.length);
  return p ? static_cast<int32_t>(static_cast<const char*>(p) - b.first) : -1;
}

uint32_t BlockCountText(const TBlock& b, std::string_view s) {
  if (s.empty()) return 0;
  uint32_t n = 0;
  TBlock t = b;
  for (;;) {
    const int32_t i = FindCI(t, s.data(), static_cast<uint32_t>(s.size()));
    if (i < 0) return n;
    ++n;
    // Goes on behind the match, so occurrences do not overlap: "aa" is counted twice in "aaaa".
    // The empty text was refused above because it would be found without end.
    BlockSkip(t, static_cast<uint32_t>(i) + static_cast<uint32_t>(s.size()));
  }
}

// Orders by folded bytes, then by length, so "ab" comes before "abc". The sign carries the
// meaning; the size is just the difference of two bytes or lengths.
int32_t BlockCompare(const TBlock& a, const TBlock& b) {
  if (!a.first || !b.first) return -1;
  const uint32_t n = std::min(a.length, b.length);
  for (uint32_t i = 0; i < n; ++i) {
    if (a.first[i] != b.first[i]) {
      const int d = static_cast<int>(FL(a.first[i])) - static_cast<int>(FL(b.first[i]));
      if (d) return d;
    }
  }
  // The lengths are unsigned and are widened before subtracting, so that a shorter a gives a
  // negative number.
  return static_cast<int32_t>(static_cast<int64_t>(a.length) - static_cast<int64_t>(b.length));
}

// The result is a slice of a, in the spelling of a, even where b differs in case or accents.
TBlock BlockCommonPrefix(const TBlock& a, const TBlock& b) {
  if (!a.first) return {};
  uint32_t n = 0;
  const uint32_t m = b.first ? std::min(a.length, b.length) : 0;
  while (n < m && FL(a.first[n]) == FL(b.first[n])) ++n;
  return MakeBlock(a.first, n);
}

TBlock BlockOverlapEnd(const TBlock& a, const TBlock& b) {
  if (BlockIsEmpty(a) || BlockIsEmpty(b)) return {};
  // Tries the longest overlap first, so the first hit is the answer: for "foobar" and "barn" 4
  // bytes fail and 3 give "bar", returned as a slice of a.
  for (uint32_t n = std::min(a.length, b.length); n > 0; --n)
    if (SameCI(a.first + a.length - n, b.first, n)) return MakeBlock(a.first + a.length - n, n);
  return {};
}

// A star has a meaning at the two ends only; elsewhere it is compared literally. The mask is a
// test for containment, ending, beginning or equality, depending on which end has one.
bool BlockMatchMask(const TBlock& b, const char* pattern, uint32_t length) {
  if (!pattern || length == 0) return BlockIsEmpty(b);
  const bool lead = pattern[0] == '*';
  // The length test keeps a lone "*" from counting as both ends, which would make length - 2 wrap.
  // The lone star is answered in the next line and matches an empty block too.
  const bool trail = length > 1 && pattern[length - 1] == '*';
  if (lead && length == 1) return true;
  if (lead && trail) return BlockContainsBuf(b, pattern + 1, length - 2);
  if (lead) return BlockEndsWithBuf(b, pattern + 1, length - 1);
  if (trail) return BlockStartsWithBuf(b, pattern, length - 1);
  return BlockSameBuf(b, pattern, length);
}

// Extends BlockMatchMask by one star inside the pattern and trims both sides first. Patterns with
// other arrangements of stars are compared as plain text.
bool BlockMatchWildcard(const TBlock& b, const TBlock& pattern) {
  TBlock text = b;
  TBlock pat = pattern;
  BlockTrim(text);
  BlockTrim(pat);
  if (BlockIsEmpty(pat)) return BlockIsEmpty(text);
  const uint32_t stars = BlockCountChar(pat, '*');
  if (stars == 1) {
    const uint32_t at = static_cast<uint32_t>(BlockPosChar(pat, '*'));
    if (at == 0) return BlockEndsWithBuf(text, pat.first + 1, pat.length - 1);
    if (at == pat.length - 1) return BlockStartsWithBuf(text, pat.first, pat.length - 1);
    const uint32_t tail = pat.length - at - 1;
    // Head and tail must not share bytes: for "ab*ba" the text "aba" begins with "ab" and ends
    // with "ba", but its 3 bytes are fewer than the 4 needed, so it fails.
    return text.length >= at + tail && BlockStartsWithBuf(text, pat.first, at) &&
           BlockEndsWithBuf(text, pat.first + at + 1, tail);
  }
  if (stars == 2 && pat.first[0] == '*' && pat.first[pat.length - 1] == '*')
    return BlockMatchMask(text, pat.first, pat.length);
  return BlockSameBlock(text, pat);
}

// The entries are masks, tried in order, and the first match wins. Runs of delimiters give no
// entry and are not counted: in "a,,b*" the block "bcd" matches at index 1.
int32_t BlockIndexInList(const TBlock& b, std::string_view list, uint32_t delimiterMask) {
  int32_t index = 0;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && InClass(list[i], delimiterMask)) ++i;
    const size_t start = i;
    while (i < list.size() && !InClass(list[i], delimiterMask)) ++i;
    if (i > start) {
      if (BlockMatchMask(b, list.data() + start, static_cast<uint32_t>(i - start))) return index;
      ++index;
    }
  }
  return -1;
}

// ---- cutting -------------------------------------------------------------

TBlock BlockCutAtChar(TBlock& src, char c, bool trim) {
  const int32_t i = BlockPosChar(src, c);
  // Without the separator the whole text is the result and src becomes empty, so a loop over the
  // parts ends. The caller can't tell "a" from "a=" by this.
  if (i < 0) return FinishCut(src, src, nullptr, 0, trim);
  const TBlock result = MakeBlock(src.first, static_cast<uint32_t>(i));
  return FinishCut(src, result, src.first + i + 1, src.length - i - 1, trim);
}

// Drops a run of separators in front, so ",,a,b" gives "a" and leaves "b". Blanks are kept.
TBlock BlockCutAtByte(TBlock& src, char c) {
  while (src.first && src.length && *src.first == c) BlockSkip(src, 1);
  return BlockCutAtChar(src, c, false);
}

TBlock BlockCutAtCharEscaped(TBlock& src, char c, char escape, bool trim) {
  for (uint32_t i = 0; src.first && i < src.length; ++i) {
    // Looks at just the one byte before the separator. The escape byte stays in the result for the
    // caller to remove: a backslash before the first comma of "a\,b,c" makes the part "a\,b".
    if (src.first[i] == c && !(i > 0 && src.first[i - 1] == escape)) {
      const TBlock result = MakeBlock(src.first, i);
      return FinishCut(src, result, src.first + i + 1, src.length - i - 1, trim);
    }
  }
  return FinishCut(src, src, nullptr, 0, trim);
}

// Separators between quotes do not cut, and inside one kind of quote the other kind is plain text.
// The quotes stay in the result: "a;b";c cut at the semicolon gives "a;b" with its quotes. A quote
// that is not closed hides the separators after it.
TBlock BlockCutAtCharUnquoted(TBlock& src, char c, bool trim) {
  char quote = 0;
  for (uint32_t i = 0; src.first && i < src.length; ++i) {
    const char x = src.first[i];
    if (quote) {
      if (x == quote) quote = 0;
    } else if (x == '"' || x == '\'') {
      quote = x;
    } else if (x == c) {
      const TBlock result = MakeBlock(src.first, i);
      return FinishCut(src, result, src.first + i + 1, src.length - i - 1, trim);
    }
  }
  return FinishCut(src, src, nullptr, 0, trim);
}

TBlock BlockCutAtCharUnquotedTrim(TBlock& src, char c) { return BlockCutAtCharUnquoted(src, c, true); }

TBlock BlockCutAtBlock(TBlock& src, const TBlock& s, bool trim) {
  // An empty separator counts as not found; FindCI would report it at 0 and a caller's loop would
  // get empty parts without advancing.
  const int32_t i = BlockIsEmpty(s) ? -1 : FindCI(src, s.first, s.length);
  if (i < 0) return FinishCut(src, src, nullptr, 0, trim);
  const TBlock result = MakeBlock(src.first, static_cast<uint32_t>(i));
  return FinishCut(src, result, src.first + i + s.length, src.length - i - s.length, trim);
}

TBlock BlockCutAtText(TBlock& src, std::string_view s, bool trim) {
  return BlockCutAtBlock(src, BlockFromString(s), trim);
}

TBlock BlockAfterText(const TBlock& b, std::string_view s, bool trim) {
  const int32_t i = BlockPos(b, s);
  // No match gives an empty block here and in BlockAfterChar, while BlockAfterLastChar and
  // BlockUpToLastChar give back the whole text.
  if (i < 0) return {};
  TBlock r = MakeBlock(b.first + i + s.size(), b.length - i - static_cast<uint32_t>(s.size()));
  if (trim) BlockTrim(r);
  return r;
}

TBlock BlockAfterChar(const TBlock& b, char c, bool trim) {
  const int32_t i = BlockPosChar(b, c);
  if (i < 0) return {};
  TBlock r = MakeBlock(b.first + i + 1, b.length - i - 1);
  if (trim) BlockTrim(r);
  return r;
}

static int32_t LastChar(const TBlock& b, char c) {
  for (uint32_t i = b.first ? b.length : 0; i > 0; --i)
    if (b.first[i - 1] == c) return static_cast<int32_t>(i - 1);
  return -1;
}

// "a/b/c" cut at the slash gives "c". A text without c is taken as being the last part already,
// which suits a file name without a path.
TBlock BlockAfterLastChar(const TBlock& b, char c) {
  const int32_t i = LastChar(b, c);
  if (i < 0) return b;
  return MakeBlock(b.first + i + 1, b.length - i - 1);
}

TBlock BlockUpToLastChar(const TBlock& b, char c, bool keep) {
  const int32_t i = LastChar(b, c);
  if (i < 0) return b;
  return MakeBlock(b.first, static_cast<uint32_t>(i) + (keep ? 1 : 0));
}

TBlock BlockBetween(const TBlock& b, char open, char close) {
  const int32_t i = BlockPosChar(b, open);
  if (i < 0) return {};
  const TBlock rest = MakeBlock(b.first + i + 1, b.length - i - 1);
  // Takes the first closing byte after the opening one and does not count nesting: "[a[b]c]" gives
  // "a[b".
  const int32_t j = BlockPosChar(rest, close);
  if (j < 0) return {};
  return MakeBlock(rest.first, static_cast<uint32_t>(j));
}

TBlock BlockInBrackets(const TBlock& b) { return BlockBetween(b, '[', ']'); }

// The delimiter stays at the front of src. With skip set the next call removes it; without skip a
// second call would return an empty token and make no progress, so the caller has to consume it,
// as BlockNextToken does.
TBlock BlockCutUntilClass(TBlock& src, uint32_t mask, bool skip) {
  if (skip) BlockTrimLeftClass(src, mask);
  uint32_t n = 0;
  while (src.first && n < src.length && !InClass(src.first[n], mask)) ++n;
  const TBlock result = MakeBlock(src.first, n);
  BlockSkip(src, n);
  return result;
}

TBlock BlockCutWhileClass(TBlock& src, uint32_t mask) {
  uint32_t n = 0;
  while (src.first && n < src.length && InClass(src.first[n], mask)) ++n;
  const TBlock result = MakeBlock(src.first, n);
  BlockSkip(src, n);
  return result;
}

bool BlockCutWhileClassAny(TBlock& src, uint32_t mask, TBlock& taken) {
  taken = BlockCutWhileClass(src, mask);
  return taken.length > 0;
}

// Drops leading delimiters, takes the token and consumes one delimiter, which it returns. 0 means
// that the text ended, but the token of that call is still valid: "a=b" gives "a" with "=" and
// then "b" with 0.
char BlockNextToken(TBlock& src, TBlock& token, uint32_t mask) {
  BlockTrimLeftClass(src, mask);
  token = BlockCutUntilClass(src, mask, false);
  if (BlockIsEmpty(src)) return 0;
  const char end = *src.first;
  BlockSkip(src, 1);
  return end;
}

char BlockNextWord(TBlock& src, TBlock& word) { return BlockNextToken(src, word, ccWordDelims); }

TBlock BlockNextWord2(TBlock& src) {
  TBlock word;
  BlockNextToken(src, word, ccWordDelims);
  return word;
}

char BlockNextSpaceToken(TBlock& src, TBlock& token) { return BlockNextToken(src, token, ccBlank); }

// Knows the space character alone: a tab belongs to the word, unlike in BlockNextSpaceToken. The
// space after the word stays in src until the next call.
TBlock BlockNextSpaceWord(TBlock& src) {
  while (src.first && src.length && *src.first == ' ') BlockSkip(src, 1);
  uint32_t n = 0;
  while (src.first && n < src.length && src.first[n] != ' ') ++n;
  const TBlock result = MakeBlock(src.first, n);
  BlockSkip(src, n);
  return result;
}

TBlock BlockNextQuotedToken(TBlock& src) {
  BlockTrimLeft(src);
  char quote = 0;
  uint32_t n = 0;
  // A blank ends the token only outside quotes, so name="a b" is one token and keeps its quotes.
  // An unclosed quote takes the rest of the text.
  for (; src.first && n < src.length; ++n) {
    const char x = src.first[n];
    if (quote) {
      if (x == quote) quote = 0;
    } else if (x == '"' || x == '\'') {
      quote = x;
    } else if (IsBlank(x)) {
      break;
    }
  }
  const TBlock result = MakeBlock(src.first, n);
  BlockSkip(src, n);
  return result;
}

// A slice that ends with a byte of the mask gives an empty token and loses
// that byte only.
TBlock BlockCutLastToken(TBlock& src, uint32_t mask) {
  if (BlockIsEmpty(src)) return {};
  uint32_t i = src.length;
  while (i > 0 && !InClass(src.first[i - 1], mask)) --i;
  const TBlock result = MakeBlock(src.first + i, src.length - i);
  // Drops the delimiter itself: for "a.b" i is 2, the token "b" and the new length 1. Without a
  // delimiter i is 0, the token is the whole text and src becomes empty.
  src.length = i > 0 ? i - 1 : 0;
  return result;
}

TBlock BlockCutLastWord(TBlock& src) { return BlockCutLastToken(src, ccWordDelims); }

TBlock BlockCutLastLabel(TBlock& src) {
  const int32_t i = LastChar(src, '.');
  // Without a dot nothing is cut and src keeps its text, unlike in BlockCutLastToken. A loop over
  // labels has to take the last one from src itself.
  if (i < 0) return {};
  const TBlock result = MakeBlock(src.first + i + 1, src.length - i - 1);
  src.length = static_cast<uint32_t>(i);
  return result;
}

TBlock BlockLastLabel(const TBlock& b) {
  TBlock copy = b;
  return BlockCutLastLabel(copy);
}

TBlock BlockCutLastLine(TBlock& src) {
  // Trailing blanks and line breaks go first, so empty lines at the end never come out as the last
  // line: "a\r\nb\r\n" gives "b" and leaves "a".
  BlockTrimRight(src);
  if (BlockIsEmpty(src)) return {};
  uint32_t i = src.length;
  while (i > 0 && src.first[i - 1] != '\r' && src.first[i - 1] != '\n') --i;
  const TBlock result = MakeBlock(src.first + i, src.length - i);
  src.length = i;
  BlockTrimRightClass(src, ccBlank);
  if (src.length == 0) src = MakeBlock(src.first, 0);
  return result;
}

// Returns true for an empty line as well; false means that src is used up. Callers tell the blank
// line after a header by its length of 0.
bool BlockNextLine(TBlock& src, TBlock& line) {
  if (BlockIsEmpty(src)) {
    line = {};
    return false;
  }
  uint32_t i = 0;
  // A line ends at LF or at CR LF. A CR without LF stays in the line, which is why
  // BlockSplitHeaderLines replaces it with a blank.
  while (i < src.length && src.first[i] != '\n' && !(src.first[i] == '\r' && i + 1 < src.length && src.first[i + 1] == '\n'))
    ++i;
  line = MakeBlock(src.first, i);
  if (i == src.length) {
    BlockSkip(src, i);
    return true;
  }
  uint32_t skip = 1;
  if (src.first[i] == '\r') skip = 2;  // CR LF
  else if (i + 1 < src.length && src.first[i + 1] == '\r') skip = 2;  // LF CR
  BlockSkip(src, i + skip);
  return true;
}

bool BlockCutLine(TBlock& src, TBlock& line) {
  if (BlockIsEmpty(src)) {
    line = {};
    return false;
  }
  // Splits at LF alone and then drops the CRs on both sides of it, however many: "a\r\r\nb" gives
  // "a" and "b", where BlockNextLine would leave a CR in the first line.
  const int32_t lf = BlockPosChar(src, '\n');
  const uint32_t end = lf < 0 ? src.length : static_cast<uint32_t>(lf);
  line = MakeBlock(src.first, end);
  while (line.length && line.first[line.length - 1] == '\r') --line.length;
  BlockSkip(src, lf < 0 ? end : end + 1);
  while (src.length && *src.first == '\r') BlockSkip(src, 1);
  return true;
}

uint32_t BlockSplitToList(const TBlock& b, TBlockList& list, uint32_t mask) {
  uint32_t n = 0;
  TBlock rest = b;
  while (!BlockIsEmpty(rest)) {
    // With skip set, delimiters in front are removed on each round, so the loop always moves
    // forward and runs of delimiters give no entries. The list is added to and not cleared, and n
    // counts the tokens it accepted.
    TBlock token = BlockCutUntilClass(rest, mask, true);
    BlockTrim(token);
    if (!BlockIsEmpty(token) && list.AddBlock(token, false, false)) ++n;
  }
  return n;
}

bool BlockSplitHeaderField(const TBlock& line, TBlock& name, TBlock& value) {
  name = {};
  value = {};
  // A blank in front marks the continuation of the field before it, not a field of its own.
  if (BlockIsEmpty(line) || *line.first == ' ' || *line.first == '\t') return false;
  const int32_t colon = BlockPosChar(line, ':');
  // Covers both no colon (-1) and an empty name (0). The first colon splits, so further ones
  // belong to the value.
  if (colon < 1) return false;
  name = MakeBlock(line.first, static_cast<uint32_t>(colon));
  value = MakeBlock(line.first + colon + 1, line.length - colon - 1);
  BlockTrim(name);
  BlockTrim(value);
  return true;
}

bool BlockParseNameSep(TBlock& b, std::string_view name, char separator) {
  // Works on a copy and writes b back at the end, so a failed attempt leaves b untouched and a
  // caller can try one name after another. For name charset and "=", charset = "x" leaves x.
  TBlock t = b;
  BlockTrimLeft(t);
  if (!BlockStartsWith(t, name)) return false;
  BlockSkip(t, static_cast<uint32_t>(name.size()));
  BlockTrimLeft(t);
  if (BlockIsEmpty(t) || *t.first != separator) return false;
  BlockSkip(t, 1);
  BlockStripQuotes(t, true);
  BlockTrim(t);
  b = t;
  return true;
}

bool BlockMatchHeader(TBlock& line, std::string_view name) {
  // The colon must directly follow the name, so "Subject" does not match "Subject-X: a". The
  // length is tested before the byte behind the name is read. On failure line is unchanged.
  if (!BlockStartsWith(line, name) || line.length <= name.size() || line.first[name.size()] != ':') return false;
  TBlock value = MakeBlock(line.first + name.size() + 1, line.length - static_cast<uint32_t>(name.size()) - 1);
  BlockTrim(value);
  // Removes a single pair of equal quotes and does not trim again, so blanks inside the quotes
  // survive, unlike with BlockStripQuotes.
  if (value.length >= 2 && (*value.first == '"' || *value.first == '\'') && value.first[value.length - 1] == *value.first) {
    BlockSkip(value, 1);
    --value.length;
  }
  line = value;
  return true;
}

bool BlockStripQuotes(TBlock& b, bool trim) {
  bool dropped = false;
  // Peels pair after pair, from "'a'" down to a, until the ends no longer match. Two bytes are
  // needed for a pair, so a lone quote is kept.
  for (;;) {
    if (trim) BlockTrim(b);
    if (b.length < 2 || !b.first) return dropped;
    const char q = *b.first;
    if ((q != '"' && q != '\'') || b.first[b.length - 1] != q) return dropped;
    BlockSkip(b, 1);
    --b.length;
    dropped = true;
  }
}

// Removes one pair, not nested ones, together with the blanks around and inside it. b changes only
// if the pair was there.
bool BlockStripEnclosing(TBlock& b, char open, char close) {
  TBlock t = b;
  BlockTrim(t);
  if (t.length < 2 || *t.first != open || t.first[t.length - 1] != close) return false;
  BlockSkip(t, 1);
  --t.length;
  BlockTrim(t);
  b = t;
  return true;
}

// ---- mail ----------------------------------------------------------------

bool BlockIsEmailAddress(const TBlock& b) {
  // Also sends away null and empty blocks, so the loop below may read through rest.first.
  if (BlockPosChar(b, '@') < 0) return false;
  TBlock rest = b;
  TBlock local;
  // The first "@" outside quotes.
  char quote = 0;
  int32_t at = -1;
  for (uint32_t i = 0; i < rest.length; ++i) {
    const char x = rest.first[i];
    if (quote) {
      if (x == quote) quote = 0;
    } else if (x == '"') {
      quote = x;
    } else if (x == '@') {
      at = static_cast<int32_t>(i);
      break;
    }
  }
  // An empty local part passes: every byte of it (none) is a local-part
  // character.
  if (at < 0) return false;
  local = MakeBlock(rest.first, static_cast<uint32_t>(at));
  const TBlock host = MakeBlock(rest.first + at + 1, rest.length - at - 1);
  // The host needs at least one dot, so a bare machine name is no address here.
  if (!BlockIsAllClass(host, ccHostName) || BlockPosChar(host, '.') < 0) return false;
  if (BlockPosChar(local, '"') < 0) return BlockAllInClass(local, ccLocalPart);
  // The "@" was found outside quotes, so the quotes in local are paired. Between them any byte
  // passes, such as the blank in "a b"@x.org; outside them the usual characters are required.
  bool inside = false;
  for (uint32_t i = 0; i < local.length; ++i) {
    const char x = local.first[i];
    if (x == '"') inside = !inside;
    else if (!inside && !InClass(x, ccLocalPart)) return false;
  }
  return true;
}

bool BlockLooksLikeAddress(const TBlock& b) {
  if (BlockIsEmpty(b)) return false;
  uint32_t i = 0;
  while (i < b.length && b.first[i] != '@' && InClass(b.first[i], ccLocalPart)) ++i;
  if (i == b.length || b.first[i] != '@') return false;
  ++i;
  while (i < b.length && b.first[i] != '.' && b.first[i] != '@' && InClass(b.first[i], ccLocalPart)) ++i;
  if (i == b.length || b.first[i] != '.') return false;
  ++i;
  if (i == b.length) return false;
  for (; i < b.length; ++i)
    if (b.first[i] == '@' || !InClass(b.first[i], ccLocalPart)) return false;
  return true;
}

// Cuts at the first "@", even one inside quotes.
TBlock BlockLocalPart(const TBlock& b) {
  const int32_t at = BlockPosChar(b, '@');
  if (at < 0) return {};
  return MakeBlock(b.first, static_cast<uint32_t>(at));
}

void BlockSplitMailbox(const TBlock& text, TBlock& address, TBlock& name) {
  address = {};
  name = {};
  TBlock t = text;
  BlockTrim(t);
  if (BlockIsEmpty(t)) return;
  const char last = t.first[t.length - 1];
  if (last == '>' || last == ')') {
    // The closing bracket at the very end selects the form, name <address> or address (name). The
    // last opening bracket is taken, so earlier ones stay in the text before it.
    const int32_t open = LastChar(t, last == '>' ? '<' : '(');
    if (open >= 0) {
      TBlock inner = MakeBlock(t.first + open + 1, t.length - open - 2);
      TBlock outer = last == '>' ? MakeBlock(t.first, static_cast<uint32_t>(open))
                                 : MakeBlock(t.first, static_cast<uint32_t>(open));
      if (last == '>') {
        address = inner;
        name = outer;
      } else {
        address = outer;
        name = inner;
      }
      BlockStripQuotes(address, true);
      BlockStripQuotes(name, true);
      return;
    }
  }
  // Without brackets the text is one or the other, and the other output stays empty.
  if (BlockLooksLikeAddress(t)) address = t;
  else name = t;
  BlockStripQuotes(address, true);
  BlockStripQuotes(name, true);
}

TBlock BlockFindHeaderLine(const TBlock& header, std::string_view prefix) {
  TBlock rest = header;
  TBlock line;
  while (BlockNextLine(rest, line)) {
    // An empty line ends the header, so a matching line in the body is not found; a NUL byte ends
    // the search too.
    if (line.length == 0 || BlockPosChar(line, '\0') >= 0) break;
    // Continuation lines are passed over, as their text could begin like a field name after the
    // blanks.
    if (*line.first == ' ' || *line.first == '\t') continue;
    if (BlockStartsWith(line, prefix)) {
      // The line with its continuation lines.
      TBlock more = rest;
      TBlock next;
      while (BlockNextLine(more, next) && next.length > 0 && (*next.first == ' ' || *next.first == '\t'))
        line.length = static_cast<uint32_t>(next.first + next.length - line.first);
      return line;
    }
  }
  return {};
}

// Fills list with the header's lines and returns the number of bytes consumed, counting the empty
// line that ends the header; header is left at the body. count becomes 1 if a multipart body began
// without that empty line. Unfolding writes into the header's buffer, so the original folding is
// gone afterwards; without unfold each continuation becomes an entry of its own.
uint32_t BlockSplitHeaderLines(TBlock& header, TBlockList& list, bool unfold, int32_t& count) {
  list.Clear();
  count = 0;
  char* const start = header.first;
  if (BlockIsEmpty(header)) return 0;
  TBlock line;
  // Everything from the unfolded entry's end up to here is already blank:
  // each continuation line blanks only what it adds, so a header folded
  // over many lines unfolds in linear time.
  char* blankedTo = nullptr;
  for (;;) {
    // Remembered so that a line that turns out to belong to the body can be given back.
    char* const lineStart = header.first;
    const uint32_t before = header.length;
    if (!BlockNextLine(header, line) || line.length == 0) break;
    BlockReplaceChar(line, '\r', ' ');
    const bool continuation = *line.first == ' ' || *line.first == '\t';
    if (continuation && unfold) {
      // A continuation with no field before it has nothing to join and is dropped.
      if (list.Count() == 0) continue;
      TBlock prev = list.GetBlock(list.Count() - 1);
      TBlock text = line;
      BlockTrimLeftClass(text, ccBlank);
      // The first byte behind the entry, where its line break or earlier blanking stands, so the
      // joining blank overwrites no text. This relies on the list entry pointing into this same
      // buffer. For "A: x\r\n  y" dest is offset 4, y moves from 8 to 5, and the entry grows to
      // "A: x y".
      char* dest = prev.first + prev.length;
      *dest = ' ';
      // Source and target can overlap when the continuation is longer than the gap, so memcpy
      // would not do.
      if (text.length) std::memmove(dest + 1, text.first, text.length);
      char* const newEnd = dest + 1 + text.length;
      char* const lineEnd = line.first + line.length;
      for (char* p = blankedTo && blankedTo > newEnd ? blankedTo : newEnd; p < lineEnd; ++p) *p = ' ';
      blankedTo = lineEnd;
      TBlock grown = MakeBlock(prev.first, static_cast<uint32_t>(newEnd - prev.first));
      for (char* p = dest; p < newEnd; ++p)
        if (*p == '\t') *p = ' ';
      list.SetBlock(list.Count() - 1, grown);
      continue;
    }
    if (BlockStartsWith(line, "--") || BlockStartsWith(line, "this is a multipart")) {
      count = 1;
      // Steps back to the start of the line, so the body keeps its first boundary or preamble line
      // and the returned length excludes it.
      header = MakeBlock(lineStart, before);
      break;
    }
    list.AddBlock(line, false, false);
    // The mark belongs to the entry before; a new entry has its own line break behind it, not yet
    // blanked.
    blankedTo = nullptr;
  }
  if (!header.first) return 0;
  return static_cast<uint32_t>(header.first - start);
}

static bool IsBoundaryLine(const TBlock& line, const TBlock& boundary) {
  // The length is tested before the dashes and the boundary are read.
  if (line.length < 2 + boundary.length || line.first[0] != '-' || line.first[1] != '-') return false;
  if (!SameCI(line.first + 2, boundary.first, boundary.length)) return false;
  if (line.length == 2 + boundary.length) return true;
  const char next = line.first[2 + boundary.length];
  // What follows the boundary decides: with "abc", "--abcd" is another boundary and fails, while
  // trailing blanks and the closing form "--abc--" pass.
  return IsBlank(next) || next == '-';
}

const char* BlockFindBoundary(const TBlock& b, const TBlock& boundary) {
  if (BlockIsEmpty(boundary)) return nullptr;
  TBlock rest = b;
  TBlock line;
  // BlockCutLine leaves line pointing into b, so the returned pointer is a position in the
  // caller's text, from which BlockCutToBoundary computes the part's length.
  while (BlockCutLine(rest, line))
    if (IsBoundaryLine(line, boundary)) return line.first;
  return nullptr;
}

// Returns 1 if a boundary line ended the part, -1 if the rest of the text was the part, and 0 if
// there was nothing left. The closing boundary also gives 1, and src then holds what follows it.
int32_t BlockCutToBoundary(TBlock& src, TBlock& part, const TBlock& boundary) {
  part = {};
  if (BlockIsEmpty(src)) return 0;
  const char* at = BlockFindBoundary(src, boundary);
  if (!at) {
    part = src;
    BlockTrimRight(part);
    // Leaves an empty block at the end of the text, so that the next call returns 0.
    src = MakeBlock(src.first + src.length, 0);
    return -1;
  }
  part = MakeBlock(src.first, static_cast<uint32_t>(at - src.first));
  BlockTrimRight(part);
  BlockSkip(src, static_cast<uint32_t>(at - src.first));
  TBlock line;
  // Consumes the boundary line, so src starts with the next part: "x\r\n--b\r\ny" gives the part
  // "x" and leaves "y". Otherwise the next call would find the same boundary at once.
  BlockCutLine(src, line);
  return 1;
}
