// The comparisons behind the keyword dictionary: the obfuscation-tolerant
// word comparison, look-alike letters, and the guilty-word match.
#include <algorithm>
#include <cstring>

#include "zuzidudo/keyword_dico.h"

namespace {

uint8_t U(char c) { return static_cast<uint8_t>(c); }
uint8_t Lower(uint8_t b) { return FoldLower[b]; }
bool IsLetter(uint8_t b) { return InClass(static_cast<char>(b), ccLower | ccUpper | ccAccentLower | ccAccentUpper); }
bool Same(uint8_t pattern, uint8_t text) { return pattern == text || Lower(text) == Lower(pattern); }

// The partial forms of a pattern with stars: byte by byte, "~" in the
// pattern matches anything, a "-" in the text is skipped.
bool PartialAt(const uint8_t* t, uint32_t tn, uint32_t& j, const uint8_t* p, uint32_t pn) {
  uint32_t i = 0;
  while (i < pn) {
    if (j >= tn) return false;
    if (t[j] == '-' && p[i] != '-') {
      ++j;
      continue;
    }
    if (p[i] != '~' && Lower(t[j]) != Lower(p[i])) return false;
    ++i;
    ++j;
  }
  return true;
}

// The end of the text, read backwards with the same rules.
bool PartialEnds(const uint8_t* t, uint32_t tn, const uint8_t* p, uint32_t pn, uint32_t floor = 0) {
  uint32_t j = tn;
  uint32_t i = pn;
  while (i > 0) {
    if (j <= floor) return false;
    if (t[j - 1] == '-' && p[i - 1] != '-') {
      --j;
      continue;
    }
    if (p[i - 1] != '~' && Lower(t[j - 1]) != Lower(p[i - 1])) return false;
    --i;
    --j;
  }
  return true;
}

bool PartialContains(const uint8_t* t, uint32_t tn, const uint8_t* p, uint32_t pn) {
  if (pn == 0) return tn > 0;
  for (uint32_t s = 0; s < tn; ++s) {
    uint32_t j = s;
    if (PartialAt(t, tn, j, p, pn)) return true;
  }
  return false;
}

constexpr uint32_t kKindBits = kfLookAlike | kfSwap | kfExtra | kfMissing | kfDoubled;

}  // namespace

const char* LookAlikes(uint8_t letter) {
  switch (Lower(letter)) {
    case 'a': return "4@\xC0\xC1\xC2\xC3\xC4\xC5\xE1\xE3\xE5\xE6";
    case 'b': return "6";
    case 'c': return "\xC7";
    case 'd': return "\xD0";
    case 'e': return "3\xC7\xC8\xCA\xCB";
    case 'g': return "69g";
    case 'i': return "!1jl|\xCC\xCD\xCE\xCF\xEC\xED";
    case 'l': return "!1I|";
    case 'n': return "\xD1\xF1";
    case 'o': return "0\xD2\xD3\xD4\xD5\xD6\xF2\xF3\xF5";
    case 's': return "$5\x8A\x9A";
    case 't': return "1";
    case 'u': return "\xD9\xDA\xDB\xDC\xFA";
    case 'y': return "\x9F\xFF";
    case 'z': return "\x8E\x9E";
    default: return nullptr;
  }
}

namespace {
// For every byte (folded), the bytes that may stand for it, as 256 bits.
struct TLookAlikeTable {
  uint64_t bits[256][4] = {};
  TLookAlikeTable() {
    for (int letter = 0; letter < 256; ++letter) {
      const char* set = LookAlikes(static_cast<uint8_t>(letter));
      for (; set && *set; ++set) {
        const auto b = static_cast<uint8_t>(*set);
        bits[letter][b >> 6] |= uint64_t(1) << (b & 63);
      }
    }
  }
};
const TLookAlikeTable& LookAlikeTable() {
  static const TLookAlikeTable table;
  return table;
}
}  // namespace

bool IsLookAlike(uint8_t letter, uint8_t b) {
  return b != 0 && (LookAlikeTable().bits[letter][b >> 6] >> (b & 63) & 1) != 0;
}

uint32_t AllowedTolerance(uint32_t tolerance, uint32_t length) {
  uint32_t allow = 0;
  if (tolerance & kfAuto) {
    if (length >= 4) allow |= kfLookAlike | kfDoubled | kfAccents;
    if (length > 4) allow |= kfSwap | kfExtra;
    if (length > 5) allow |= kfMissing;
  } else if (tolerance & kfAutoReduced) {
    if (length > 4) allow |= kfSwap;
    if (length >= 4) allow |= kfDoubled;
  } else {
    allow = tolerance;
  }
  return allow;
}

namespace {
uint32_t CompareWord(const uint8_t* t, uint32_t tn, const uint8_t* p, uint32_t pn, uint32_t tolerance, bool prefix);
}  // namespace

uint32_t TolerantCompare(const TBlock& text, const TBlock& pattern, uint32_t tolerance) {
  if (BlockIsEmpty(pattern)) return 0;
  const auto* t = reinterpret_cast<const uint8_t*>(text.first);
  const uint32_t tn = BlockIsEmpty(text) ? 0 : text.length;
  const auto* p = reinterpret_cast<const uint8_t*>(pattern.first);
  uint32_t pn = pattern.length;

  // Stars: the partial forms.
  const void* star = std::memchr(p, '*', pn);
  bool prefix = false;
  if (star) {
    const uint32_t stars = static_cast<uint32_t>(std::count(p, p + pn, '*'));
    if (pn == 1) return tn > 0 ? 1 : 0;
    if (stars == 1 && p[0] == '*') return PartialEnds(t, tn, p + 1, pn - 1) ? 1 : 0;
    if (stars == 1 && p[pn - 1] == '*') {
      prefix = true;
      --pn;
    } else if (stars == 2 && p[0] == '*' && p[pn - 1] == '*') {
      return PartialContains(t, tn, p + 1, pn - 2) ? 1 : 0;
    } else if (stars == 1) {
      const auto at = static_cast<uint32_t>(static_cast<const uint8_t*>(star) - p);
      uint32_t j = 0;
      if (!PartialAt(t, tn, j, p, at)) return 0;
      return PartialEnds(t, tn, p + at + 1, pn - at - 1, j) ? 1 : 0;
    } else {
      return 0;
    }
  }

  return CompareWord(t, tn, p, pn, tolerance, prefix);
}

uint32_t TolerantCompareLetters(const TBlock& text, const TBlock& pattern, uint32_t tolerance) {
  if (BlockIsEmpty(pattern)) return 0;
  return CompareWord(reinterpret_cast<const uint8_t*>(text.first), BlockIsEmpty(text) ? 0 : text.length,
                     reinterpret_cast<const uint8_t*>(pattern.first), pattern.length, tolerance, false);
}

namespace {
uint32_t CompareWord(const uint8_t* t, uint32_t tn, const uint8_t* p, uint32_t pn, uint32_t tolerance, bool prefix) {
  uint32_t bits = 0;
  bool plural = false;
  while (pn > 0 && p[pn - 1] == '&') {
    --pn;
    plural = true;
  }
  if (pn == 0) return 0;
  uint32_t allow = AllowedTolerance(tolerance, pn);

  uint32_t i = 0, j = 0;
  int lastMatched = -1;  // the last text byte matched
  // Each tolerance kind counts once, however often it is used.
  // Fewer than three kinds: the kind bits less their two lowest are none.
  const auto fewKinds = [&bits] {
    uint32_t k = bits & kKindBits;
    k &= k - 1;
    return (k & (k - 1)) == 0;
  };
  while (i < pn && j < tn && fewKinds()) {
    const uint8_t c = p[i];
    const uint8_t g = t[j];
    if (c == '\\') {
      ++i;
      if (i >= pn) break;
      if (Same(p[i], g)) {
        lastMatched = g;
        ++i;
        ++j;
        continue;
      }
      return 0;
    }
    if (Same(c, g) || c == '~') {
      if ((allow & kfAccents) && InClass(static_cast<char>(g), ccAccentUpper) && g != c) bits |= kfAccents;
      lastMatched = g;
      ++i;
      ++j;
      continue;
    }
    if (c == '#') {
      if (g == '+' || g == '-') ++j;
      if (j >= tn || !(InClass(static_cast<char>(t[j]), ccDigit) || Lower(t[j]) == 'o')) return 0;
      bool sawO = false;
      while (j < tn && (InClass(static_cast<char>(t[j]), ccDigit) || t[j] == '.' || t[j] == ',' || Lower(t[j]) == 'o')) {
        if (Lower(t[j]) == 'o' && !sawO) {
          sawO = true;
          bits |= kfLookAlike;
          allow &= ~(kfSwap | kfExtra);
        }
        lastMatched = t[j];
        ++j;
      }
      ++i;
      continue;
    }
    if (g == '\'' || g == '-') {
      ++j;
      continue;
    }
    if (g == '^' || g == '~' || g == '`' || g == 0xAF) {
      bits |= kfMarks;
      ++j;
      continue;
    }
    if (!IsLetter(c)) return 0;
    if ((allow & kfSwap) && i + 1 < pn && j + 1 < tn && Same(c, t[j + 1]) && Same(p[i + 1], g)) {
      bits |= kfSwap;
      allow &= ~(kfExtra | kfMissing);
      lastMatched = t[j + 1];
      i += 2;
      j += 2;
      continue;
    }
    if (g == '|' && tn > pn && !prefix) {
      uint32_t marks = 0;
      for (uint32_t k = 0; k < tn; ++k)
        if (InClass(static_cast<char>(t[k]), ccJoiner | ccAccentMark)) ++marks;
      uint32_t room = tn > marks ? tn - marks : 0;
      if (plural && tn > 0 && Lower(t[tn - 1]) == 's' && room > 0) --room;
      if (pn < room) {
        bits |= kfMarks;
        ++j;
        continue;
      }
    }
    if ((allow & kfLookAlike) && IsLookAlike(c, g)) {
      bits |= kfLookAlike;
      if (!(j > 0 && t[j - 1] == '|')) allow &= ~(kfSwap | kfExtra | kfMissing);
      lastMatched = g;
      ++i;
      ++j;
      continue;
    }
    if ((allow & kfDoubled) && j > 0 && lastMatched >= 0 && Lower(g) == Lower(static_cast<uint8_t>(lastMatched))) {
      bits |= kfDoubled;
      allow &= ~(kfExtra | kfMissing);
      ++j;
      continue;
    }
    if ((allow & kfExtra) && j + 1 < tn && tn > pn && Same(c, t[j + 1])) {
      bits |= kfExtra;
      allow &= ~(kfSwap | kfExtra | kfMissing);
      ++j;
      continue;
    }
    if ((allow & kfMissing) && i + 1 < pn && Same(p[i + 1], g)) {
      bits |= kfMissing;
      allow &= ~(kfLookAlike | kfSwap | kfExtra | kfMissing | kfDoubled | kfTrailing);
      ++i;
      continue;
    }
    return 0;
  }
  while (i < pn && p[i] == '\\') ++i;
  if (i < pn) return 0;

  if (plural && j < tn) {
    uint32_t k = j;
    if (t[k] == '\'' && tn - k >= 2) ++k;
    if (k < tn && (t[k] == '$' || t[k] == 'S' || t[k] == 's')) {
      j = k + 1;
      bits |= kfPlural;
    }
  }
  if (prefix || j == tn) return 1 | bits;
  const uint8_t next = t[j];
  if (next == '-' || next == '_' || next == '\'') return 1 | bits;
  if (j + 1 == tn && (next == '|' || next == '\'' || next == '-' || next == '^' || next == '~' || next == '`'))
    return 1 | bits;
  if ((allow & kfDoubled) && lastMatched >= 0) {
    bool repeats = true;
    for (uint32_t k = j; k < tn; ++k)
      if (Lower(t[k]) != Lower(static_cast<uint8_t>(lastMatched))) repeats = false;
    if (repeats) return 1 | bits | kfDoubled;
  }
  if ((allow & kfTrailing) && j + 1 == tn && IsLetter(next) && Lower(next) != 's') return 1 | bits | kfTrailing;
  return 0;
}
}  // namespace

namespace {
// For every byte, the bytes Same() holds equal to it, as 256 bits.
struct TSameTable {
  TByteSet bits[256] = {};
  TSameTable() {
    for (int c = 0; c < 256; ++c)
      for (int b = 0; b < 256; ++b)
        if (Same(static_cast<uint8_t>(c), static_cast<uint8_t>(b))) bits[c][b >> 6] |= uint64_t{1} << (b & 63);
  }
};
const TSameTable& SameTable() {
  static const TSameTable table;
  return table;
}
TByteSet operator|(const TByteSet& a, const TByteSet& b) { return {a[0] | b[0], a[1] | b[1], a[2] | b[2], a[3] | b[3]}; }
}  // namespace

bool TolerantGateFor(const TBlock& pattern, uint32_t tolerance, TTolerantGate& gate) {
  gate = TTolerantGate{};
  if (BlockIsEmpty(pattern)) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(pattern.first);
  uint32_t pn = pattern.length;
  while (pn > 0 && p[pn - 1] == '&') --pn;
  if (pn < 1) return false;
  const TSameTable& same = SameTable();
  const TLookAlikeTable& look = LookAlikeTable();
  // The bytes TolerantCompare may pass over without using a pattern letter.
  TByteSet skipped{};
  for (uint8_t b : {uint8_t('\''), uint8_t('-'), uint8_t('^'), uint8_t('~'), uint8_t('`'), uint8_t(0xAF), uint8_t('|')})
    skipped[b >> 6] |= uint64_t{1} << (b & 63);
  // Stars take the partial forms; a "#", a "~" or a backslash may stand
  // for other bytes than itself.
  for (uint32_t i = 0; i < pn; ++i)
    if (p[i] == '*' || p[i] == '#' || p[i] == '~' || p[i] == '\\') return false;
  const uint32_t allow = AllowedTolerance(tolerance, pn);
  const bool missing = (allow & kfMissing) && pn >= 2, swap = (allow & kfSwap) && pn >= 2;
  const bool extra = allow & kfExtra, lookAlike = allow & kfLookAlike;
  gate.shortest = pn;
  if (!IsLetter(p[0])) {
    // A sign or a digit ("100%", "18") is met as itself, or after bytes
    // passed over: no tolerance applies to it.
    gate.skip = skipped | same.bits[p[0]];
    return true;
  }
  // A missing letter is the one pattern byte that takes no text byte.
  if (missing) gate.shortest = pn - 1;
  TByteSet all;
  all.fill(~uint64_t{0});
  const TByteSet none{};
  const auto lookAlikes = [&](uint8_t c) {
    return lookAlike ? TByteSet{look.bits[c][0], look.bits[c][1], look.bits[c][2], look.bits[c][3]} : none;
  };
  // Past a pattern's last letter, the word's end decides; past a sign, only
  // that sign or a byte passed over goes on; past a letter, the letter, its
  // look-alike or a byte passed over.
  const auto next = [&](uint32_t i) {
    if (i >= pn) return all;
    return IsLetter(p[i]) ? skipped | same.bits[p[i]] | lookAlikes(p[i]) : skipped | same.bits[p[i]];
  };
  const bool secondLetter = pn >= 2 && IsLetter(p[1]);
  // A first byte passed over: anything may follow.
  gate.skip = skipped;
  // The first letter missing: the text opens with the second, and no other
  // tolerance is left for the byte after it.
  if (missing) {
    gate.missingFirst = same.bits[p[1]];
    gate.missingNext = pn > 2 ? skipped | same.bits[p[2]] : all;
  }
  // The first two letters swapped.
  if (swap) {
    gate.swapFirst = same.bits[p[1]];
    gate.swapNext = same.bits[p[0]];
  }
  // The first letter met by the first byte, as itself or a look-alike; then
  // the second byte meets what follows it, the third letter (swap, missing
  // letter), or is passed over (mark, doubled letter).
  gate.letter = same.bits[p[0]] | lookAlikes(p[0]);
  gate.follow = next(1);
  if (secondLetter && pn > 2 && (swap || missing)) gate.follow = gate.follow | same.bits[p[2]];
  gate.doubled = secondLetter && (allow & kfDoubled);
  if (extra) {
    // An extra byte before the second letter: the third byte meets it.
    if (secondLetter) gate.third = same.bits[p[1]];
    // An extra first byte: the second meets the first letter, the third
    // what follows it or the first letter doubled; no other tolerance is
    // left for it.
    gate.second = same.bits[p[0]];
    gate.afterExtra = next(1) | (gate.doubled ? same.bits[p[0]] : none);
    gate.extraEnds = pn == 1;
  }
  return true;
}

namespace {
bool In(const TByteSet& set, char c) {
  const auto b = static_cast<uint8_t>(c);
  return (set[b >> 6] >> (b & 63) & 1) != 0;
}
}  // namespace

bool TTolerantGate::Admits(const TBlock& text) const {
  if (BlockIsEmpty(text) || text.length < 2) return true;
  const char t0 = text.first[0], t1 = text.first[1];
  if (In(skip, t0) || (In(missingFirst, t0) && In(missingNext, t1)) || (In(swapFirst, t0) && In(swapNext, t1)))
    return true;
  if (In(second, t1) && (text.length > 2 ? In(afterExtra, text.first[2]) : extraEnds)) return true;
  if (!In(letter, t0)) return false;
  return In(follow, t1) || (doubled && Lower(static_cast<uint8_t>(t1)) == Lower(static_cast<uint8_t>(t0))) ||
         (text.length > 2 && In(third, text.first[2]));
}

bool TTolerantGate::MayOpen(uint8_t first) const {
  const char c = static_cast<char>(first);
  return In(skip, c) || In(missingFirst, c) || In(swapFirst, c) || In(letter, c);
}
bool TTolerantGate::MayFollow(uint8_t second) const { return In(this->second, static_cast<char>(second)); }

uint8_t WordInitial(const TBlock& word) {
  uint32_t i = 0;
  while (i < word.length && (word.first[i] == '+' || word.first[i] == '-')) ++i;
  if (BlockIsEmpty(word) || i >= word.length) return 0;
  return FoldInitial(U(word.first[i]));
}

namespace {
bool IsGuiltySeparator(uint8_t b) { return InClass(static_cast<char>(b), ccBlank | ccPunct | ccJoiner | ccAccentMark); }
}  // namespace

uint32_t GuiltyMatch(const TBlock& text, const TBlock& pattern, TGuiltyState& state) {
  const auto* t = reinterpret_cast<const uint8_t*>(text.first);
  const uint32_t tn = BlockIsEmpty(text) ? 0 : text.length;
  const auto* p = reinterpret_cast<const uint8_t*>(pattern.first);
  uint32_t pn = BlockIsEmpty(pattern) ? 0 : pattern.length;
  uint32_t i = 0, j = 0;
  // A pattern that begins with separators: both lose theirs.
  if (pn > 0 && IsGuiltySeparator(p[0])) {
    while (i < pn && IsGuiltySeparator(p[i])) ++i;
    while (j < tn && IsGuiltySeparator(t[j])) ++j;
  }
  for (;;) {
    if (pn - i == 1 && p[i] == '&') {  // a plural s may follow, even after separators
      uint32_t k = j;
      while (k < tn && IsGuiltySeparator(t[k])) ++k;
      if (k < tn && (t[k] == 's' || t[k] == 'S') && (k + 1 == tn || IsGuiltySeparator(t[k + 1]))) j = k;
      if (j < tn && (t[j] == 's' || t[j] == 'S')) ++j;
      ++i;
    }
    if (i >= pn) return j == tn || IsGuiltySeparator(t[j]) ? j : 0;
    if (j >= tn) return 0;
    const uint8_t c = p[i];
    const uint8_t g = t[j];
    if (IsGuiltySeparator(g)) {
      state.obfuscated = true;
      ++j;
      continue;
    }
    if (InClass(static_cast<char>(g), ccDigit) && !IsLookAlike(c, g) && state.digitsSkipped < state.exact) {
      state.obfuscated = true;
      ++state.digitsSkipped;
      ++j;
      continue;
    }
    if (Lower(g) == Lower(c)) {
      ++state.exact;
    } else if (IsLookAlike(c, g) && state.substitutions < state.exact) {
      ++state.substitutions;
    } else {
      return 0;
    }
    ++i;
    ++j;
  }
}
