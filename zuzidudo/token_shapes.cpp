/*
 * Turns a text into its shape by cutting separators and tokens in turn. Separators and kept words
 * are copied, and any other token becomes the letter TokenShapeLetter picks for it.
 */
#include "zuzidudo/token_shapes.h"

namespace {

constexpr uint32_t kTokenChars = ccLower | ccUpper | ccDigit | ccAccentLower | ccAccentUpper;
constexpr uint32_t kLowerCase = ccLower | ccAccentLower;
constexpr uint32_t kUpperCase = ccUpper | ccAccentUpper;
constexpr uint32_t kLetters = kLowerCase | kUpperCase;

}  // namespace

// The first matching class wins, so the order matters: "2000" is d although it is also
// hexadecimal, and "beef" is x, not l. Letters of mixed case give c only from four bytes on, so
// "Win" is a.
char TokenShapeLetter(const TBlock& token) {
  if (BlockIsAllClass(token, ccDigit)) return 'd';
  const bool hex = BlockIsAllClass(token, ccHexDigit);
  const bool digitsOrUpper = BlockIsAllClass(token, ccDigit | kUpperCase);
  const bool digitsOrLower = BlockIsAllClass(token, ccDigit | kLowerCase);
  if (hex && digitsOrUpper) return 'h';
  if (hex && digitsOrLower) return 'x';
  if (BlockIsAllClass(token, kLowerCase)) return 'l';
  if (BlockIsAllClass(token, kUpperCase)) return 'u';
  if (BlockIsAllClass(token, kLetters)) return token.length >= 4 && BlockIsCapitalized(token) ? 'c' : 'a';
  if (digitsOrUpper) return 'v';
  if (digitsOrLower) return 'm';
  return 's';
}

void BlockTokenShape(const TBlock& text, std::string_view keptWords, bool repeat, std::string& result) {
  result.clear();
  TBlock rest = text;
  while (!BlockIsEmpty(rest)) {
    const TBlock separators = BlockCutUntilClass(rest, kTokenChars, false);
    result.append(BlockView(separators));
    const TBlock token = BlockCutWhileClass(rest, kTokenChars);
    // Happens when the text ends in separators, which are already copied.
    if (BlockIsEmpty(token)) continue;
    if (!keptWords.empty() && BlockIndexInList(token, keptWords, ccComma | ccBlank) >= 0) {
      result.append(BlockView(token));
      continue;
    }
    // With repeat, "Win 2000" gives "aaa dddd" instead of "a d".
    result.append(repeat ? token.length : 1, TokenShapeLetter(token));
  }
}

std::string BlockTokenShape(const TBlock& text, std::string_view keptWords, bool repeat) {
  std::string result;
  BlockTokenShape(text, keptWords, repeat, result);
  return result;
}
