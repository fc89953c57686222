// Text heuristics that several spam rules share: letter-trigram statistics
// that tell random strings from words, a random-string detector, the share
// of accented characters, characters used to break words apart, a test for
// links that look machine-made, and four tests on the sender's mailbox.
// Everything reads Windows-1252 slices and never writes.
#pragma once

#include <cstdint>
#include <string_view>

#include "zuzidudo/block.h"
#include "zuzidudo/block_email.h"
#include "zuzidudo/block_url.h"

// 1 to 26 for A-Z, a-z and the accented Latin letters (by their base
// letter), 0 for every other byte.
uint8_t LetterNumber(uint8_t b);

// The built-in tables: 17,576 bits (one per trigram, least significant bit
// first) and 2 bits of rarity per trigram (0 frequent ... 3 rare).
bool IsCommonTrigram(uint32_t trigram);
uint8_t TrigramWeight(uint32_t trigram);

// Trigrams are read as the letter triples met while walking the text; a
// non-letter breaks the triple it falls into.
uint32_t UncommonTrigrams(const TBlock& text);
uint32_t TrigramRarity(const TBlock& text);

struct TCaseChanges {
  uint32_t digits = 0;
  uint32_t caseChanges = 0;     // lower to upper or upper to lower
  uint32_t digitToLetter = 0;
};
TCaseChanges CaseChanges(const TBlock& text);
// "...l12" or "...-12" where 12 counts the characters before it, dashes aside.
bool HasLengthSuffix(const TBlock& text);

bool IsRandomString(const TBlock& token);
// Tokens cut at blanks; `totalLength` gets the length of the random ones.
uint32_t CountRandomStrings(const TBlock& text, uint32_t& totalLength);
// 100 x (distinct bytes 192-255) / (distinct bytes 64-127 + those); 0 for
// texts of 10 bytes or less.
uint32_t ExtendedCharRatio(const TBlock& text);
// Characters that have no place inside a word (brackets, stars, pipes,
// accent marks, ...) standing between two letters, as in "v*i*a*g*r*a".
// Dots, slashes, colons, at signs and commas are not counted: addresses and
// numbers hold them.
bool IsUselessChar(char c);
uint32_t UselessChars(const TBlock& text);
// A link whose host or address looks made up: a mailto link to a random
// sender, an http link in .com/.info/.biz/.net to a host of rare trigrams,
// of digits run into letters, or in square brackets.
bool LinkLooksSuspicious(const TLinkInfo& link);
bool LinkLooksSuspicious(const TBlock& url);

// Role names (webmaster, info, sales, ...) at the start of a local part.
bool StartsWithRoleWord(const TBlock& text);
bool IsRoleAddress(const TMailbox& mailbox);
// 1 when the local part follows from the display name, -1 when it repeats a
// name word around a separator, 0 otherwise.
int32_t NameMatchCode(const TMailbox& mailbox);
// 0 to 4; positive for a random-looking sender.
int32_t SenderCheck(const TMailbox& mailbox);
// 0, -1 (role names) or a form code + 64 (+ 32 with an "_" before the
// two-letter suffix) for name-derived addresses with a random suffix.
int32_t NameFormCode(const TMailbox& mailbox);

// Words that make a message a newsletter when its links agree (searched
// without regard to case).
bool HasNewsletterWord(const TBlock& text);

namespace zuzidudo_tables {
extern const uint8_t CommonTrigrams[2197];
extern const uint8_t TrigramRarityTable[4394];
}  // namespace zuzidudo_tables
