/*
 * Cuts a text into words and adds derived forms of them. TokenizeWords first rewrites money
 * amounts in place, then TTokenizer takes words from NextWordToken, which tries an address, a
 * number, a path and a domain before an ordinary word. Single letters written apart are joined,
 * stored in the free end of the caller's buffer and listed in `derived`. Camel-case and hyphen
 * pieces go into the word list itself behind a marker, where MarkerIndex lets the letter-run
 * checks stop. The entries point into the caller's bytes, so those must outlive the lists.
 */
#include "zuzidudo/word_tokenizer.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Limits the letters collected in Joined and Initials. What goes beyond is left out of the joined
// word, but its parts are still listed.
constexpr uint32_t kMaxJoined = 256;
// Longest address, path and domain (or URL) read as one word: a longer run
// is read word by word, so that a hostile run of dotted letters is not
// rescanned for each of its words.
constexpr uint32_t kMaxWholeWord = 2048;
constexpr uint32_t kLetters = ccLower | ccUpper | ccAccentLower | ccAccentUpper;

inline bool AsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Compares the address, not the text, so a word equal in bytes to the separator is no marker.
inline bool IsMarker(const TBlockList& list, const TBlock& b) {
  return b.first == list.Separator.first && b.length == list.Separator.length;
}

bool ReadAddress(const TBlock& t, uint32_t& n) {
  uint32_t i = 0, ats = 0, at = 0;
  while (i < t.length && InClass(t.first[i], ccLocalPart)) {
    if (i >= kMaxWholeWord) return false;
    if (t.first[i] == '@') {
      ++ats;
      at = i;
    }
    ++i;
  }
  if (ats != 1 || at == 0) return false;
  uint32_t dot = at + 1;
  while (dot < i && t.first[dot] != '.') ++dot;
  if (dot >= i || dot == at + 1 || dot + 1 >= i) return false;
  n = i;
  return true;
}

bool ReadNumber(const TBlock& t, uint32_t& n) {
  // A currency sign before a digit is a word of its own, so "$100" gives "$" now and "100" on the
  // next call.
  if (t.length >= 2 && InClass(t.first[0], ccCurrency) && InClass(t.first[1], ccDigit)) {
    n = 1;
    return true;
  }
  uint32_t i = 0;
  if (i < t.length && (t.first[i] == '+' || t.first[i] == '-')) ++i;
  if (i >= t.length || !InClass(t.first[i], ccDigit)) return false;
  while (i < t.length && InClass(t.first[i], ccNumber)) ++i;
  while (i > 1 && (t.first[i - 1] == '.' || t.first[i - 1] == ',')) --i;
  // A single digit followed directly by a letter is no number, so "3usd" stays one word, while
  // "5%" still gives 5.
  if (i == 1 && t.length > 1 && !InClass(t.first[1], ccBlank | ccPunct | ccCurrency) && t.first[1] != '%')
    return false;
  n = i;
  return true;
}

bool ReadPath(const TBlock& t, uint32_t& n) {
  if (t.length <= 4 || !AsciiLetter(t.first[0]) || t.first[1] != ':') return false;
  uint32_t i = 0;
  while (i < t.length && !InClass(t.first[i], ccBlank))
    if (++i > kMaxWholeWord) return false;
  const TBlock token = MakeBlock(t.first, i);
  // Without a backslash, exactly one dot is required, as in "c:evil.exe".
  if (BlockPosChar(token, '\\') < 0 && BlockCountChar(token, '.') != 1) return false;
  n = i;
  return true;
}

bool ReadDomain(const TBlock& t, uint32_t& n) {
  uint32_t i = 0;
  while (i < t.length && InClass(t.first[i], ccLower | ccUpper | ccDigit | ccUrl))
    if (++i > kMaxWholeWord) return false;
  while (i > 0 && t.first[i - 1] == '.') --i;
  if (i == 0) return false;
  const TBlock d = MakeBlock(t.first, i);
  if (BlockEndsWith(d, ".com") || BlockEndsWith(d, ".net") || BlockEndsWith(d, ".org") || BlockEndsWith(d, ".fr") ||
      BlockStartsWith(d, "http://") || BlockStartsWith(d, "cid:") || BlockStartsWith(d, "mailto:") ||
      BlockStartsWith(d, "www.")) {
    n = i;
    return true;
  }
  return false;
}

class TTokenizer {
 public:
  TTokenizer(TBlockList& words, TBlockList* derived, const TBlock& buffer) : Words(words), Derived(derived) {
    if (derived && buffer.first && buffer.length > 1) {
      // The first zero is taken as the end of the buffer's text, and the bytes from there on are
      // overwritten. The text must therefore contain no zero itself. The last byte is left out of
      // the search, so Spare lies before SpareEnd.
      const void* zero = std::memchr(buffer.first, 0, buffer.length - 1);
      if (zero) {
        Spare = static_cast<char*>(const_cast<void*>(zero));
        SpareEnd = buffer.first + buffer.length - 1;
      }
    }
  }

  void Run(TBlock& text);

 private:
  TBlockList& Words;
  TBlockList* Derived;
  char* Spare = nullptr;
  char* SpareEnd = nullptr;
  std::string Joined;
  bool JoinedPending = false;
  std::string Initials;

  void Store(const TBlock& word);
  void FlushInitials();
};

// Appends a copy of the word to the spare area and lists it behind a separator. Words under four
// bytes, or without room for themselves and a zero, are dropped silently.
void TTokenizer::Store(const TBlock& word) {
  if (!Derived || !Spare || word.length < 4) return;
  if (uint64_t(SpareEnd - Spare) < uint64_t(word.length) + 1) return;
  std::memcpy(Spare, word.first, word.length);
  Spare[word.length] = 0;
  const TBlock copy = MakeBlock(Spare, word.length);
  // Moves past the word but not its zero, so the next word overwrites that zero and one zero still
  // follows the last word. A later call on the same buffer finds it and goes on from there.
  Spare += word.length;
  Derived->AddBlock(Derived->Separator);
  Derived->AddBlock(copy);
}

// Joins the collected initials if there are at least three. They pass through NextWordToken again,
// and Store copies the result before the string is cleared.
void TTokenizer::FlushInitials() {
  if (Initials.size() >= 3) {
    TBlock rest = BlockFromString(Initials), word;
    for (int guard = 0; guard < kMaxWords && rest.length; ++guard) {
      NextWordToken(rest, word);
      if (word.length) Store(word);
    }
  }
  Initials.clear();
}

void TTokenizer::Run(TBlock& text) {
  TBlock word;
  while (text.length && Words.Count() < kMaxWords) {
    const bool glued = NextWordToken(text, word);
    if (word.length == 0) continue;
    // In "v.i.a.g.r.a now" the first five letters are glued and only collected. The last a is not,
    // so it completes the run and "viagra" is stored.
    if (glued) {
      if (Joined.size() + word.length <= kMaxJoined) Joined.append(word.first, word.length);
      JoinedPending = true;
    } else if (!JoinedPending) {
      uint32_t dashes = 0;
      for (uint32_t i = 0; i < word.length; ++i)
        if (word.first[i] == '-') ++dashes;
      if (dashes == word.length) continue;  // dashes only: not a word
      // One byte besides dashes makes an initial: "-V" adds V, and so does a V standing alone. A
      // letter, a digit or "|" is collected, and any other byte ends the run.
      if (dashes + 1 == word.length) {
        uint32_t k = 0;
        while (k < word.length && word.first[k] == '-') ++k;
        const char c = word.first[k];
        if (AsciiLetter(c) || InClass(c, ccDigit) || c == '|') {
          if (Initials.size() < kMaxJoined) Initials += c;
        } else {
          FlushInitials();
        }
      } else {
        // An ordinary word ends a run of initials, so letters from either side of it are never
        // joined.
        FlushInitials();
        BlockStripQuotes(word);
        if (word.length == 0) continue;
      }
    } else {
      if (Joined.size() + word.length <= kMaxJoined) Joined.append(word.first, word.length);
      Store(BlockFromString(Joined));
      Joined.clear();
      JoinedPending = false;
    }
    // The parts of a joined word are listed here as well, each on its own.
    Words.AddBlock(word);
  }
  FlushInitials();
  if (Words.Count() < kMaxWords) {
    // Camel case goes first so that its pieces can be split at hyphens too: "FooBar-Baz" gives
    // "Foo" and "Bar-Baz", and the latter then gives "Bar" and "Baz".
    SplitCamelCase(Words, 1);
    SplitCompounds(Words, 0);
  }
}

}  // namespace

// Takes the next word off the text and returns true when it should be joined to the one after it.
// The word may come back empty, which callers must skip.
bool NextWordToken(TBlock& text, TBlock& word) {
  word = TBlock();
  if (!text.first) text.length = 0;
  BlockTrimClass(text, ccBlank | ccPunct);
  if (!text.length) return false;
  uint32_t n = 0;
  // Whole words are tried first and are never glued. The address comes before the number, which
  // would otherwise take only the leading digits of an address that starts with some.
  if (ReadAddress(text, n) || ReadNumber(text, n) || ReadPath(text, n) || ReadDomain(text, n)) {
    word = MakeBlock(text.first, n);
    BlockSkip(text, n);
    return false;
  }
  const char end = BlockNextWord(text, word);
  bool glued = false;
  if (text.length && word.length && word.length < 20) {
    auto joinable = [](char c) { return AsciiLetter(c) || c == '@' || c == '|'; };
    // Punctuation glues two words only when a letter, "@" or "|" stands at the start of both. An
    // underscore glues whatever follows.
    if (InClass(end, ccPunct) && joinable(word.first[0]) && joinable(text.first[0])) glued = true;
    if (end == '_') glued = true;
  }
  while (word.length > 3 && word.first[0] == '\'') BlockSkip(word, 1);
  return glued;
}

void TokenizeWords(TBlock& text, TBlockList& words, TBlockList* derived, const TBlock& buffer) {
  if (!text.first) text.length = 0;
  NormalizeMoney(text);
  TTokenizer t(words, derived, buffer);
  // Run consumes the block it is given, so it gets a copy and the caller's text keeps its full
  // extent.
  TBlock rest = text;
  t.Run(rest);
}

void SplitWords(const TBlock& text, TBlockList& list, int32_t maximum) {
  TBlock rest = text, word;
  if (!rest.first) rest.length = 0;
  while (rest.length) {
    // Entries already in the list count towards the maximum, and zero or less means no limit.
    if (maximum > 0 && list.Count() >= maximum) return;
    BlockNextWord(rest, word);
    if (word.length) list.AddBlock(word);
  }
}

void SplitCompounds(TBlockList& list, int32_t limit) {
  // The count is taken before anything is added, so pieces added here are not split again.
  const int32_t count = list.Count();
  for (int32_t i = 0; i < count; ++i) {
    if (limit > 0 && list.Count() >= limit) return;
    TBlock w = list.GetBlock(i);
    if (IsMarker(list, w) || w.length == 0) continue;
    // Words with a dot, such as addresses and file names, stay whole.
    if (BlockPosChar(BlockSub(w, 1, w.length), '.') >= 0) continue;
    // Cuts a one-letter elision, so "l'argent" adds "argent". The hyphen search below then works
    // on what is left.
    if (w.length > 2 && w.first[1] == '\'') {
      list.AddBlock(list.Separator);
      w = MakeBlock(w.first + 2, w.length - 2);
      list.AddBlock(w);
    }
    if (BlockPosChar(BlockSub(w, 1, w.length), '-') < 0) continue;
    bool marked = false;
    TBlock rest = w;
    while (rest.length) {
      const int32_t dash = BlockPosChar(rest, '-');
      const TBlock piece = MakeBlock(rest.first, dash >= 0 ? uint32_t(dash) : rest.length);
      // Two dashes in a row or a leading dash end the splitting of this word.
      if (piece.length == 0) break;
      if (piece.length >= 2) {
        if (!marked) list.AddBlock(list.Separator);
        marked = true;
        list.AddBlock(piece);
      }
      if (dash < 0) break;
      BlockSkip(rest, uint32_t(dash) + 1);
      if (rest.length == 0) break;
    }
  }
}

// Cuts before a capital that directly follows at least n lower-case letters. With n = 1,
// "CheapPillsNow" is cut at 5 and 10, while "USA" stays whole. Any other byte resets the count.
void SplitCamelCase(TBlockList& list, int32_t n) {
  const int32_t count = list.Count();
  for (int32_t i = 0; i < count; ++i) {
    const TBlock w = list.GetBlock(i);
    if (IsMarker(list, w) || int64_t(w.length) < int64_t(n) + 1 || w.length > 50) continue;
    if (BlockPosChar(BlockSub(w, 1, w.length), '.') >= 0) continue;
    int32_t lower = 0;
    uint32_t start = 0;
    bool split = false;
    for (uint32_t k = 0; k < w.length; ++k) {
      const char c = w.first[k];
      if (c >= 'a' && c <= 'z') {
        ++lower;
      } else if (c >= 'A' && c <= 'Z') {
        if (lower >= n && k > start) {
          if (!split) list.AddBlock(list.Separator);
          split = true;
          list.AddBlock(MakeBlock(w.first + start, k - start));
          start = k;
        }
        lower = 0;
      } else {
        lower = 0;
      }
    }
    // The loop adds a piece only when the next one begins, so the last is added here.
    if (split) list.AddBlock(MakeBlock(w.first + start, w.length - start));
  }
}

int32_t ReplaceAll(TBlock& text, std::string_view find, std::string_view replace) {
  // A longer replacement is refused, as the text is edited in place and must not grow.
  if (!text.first || find.empty() || replace.size() > find.size()) return 0;
  if (find.size() == 1 && replace.size() == 1) {
    BlockReplaceChar(text, find[0], replace[0]);
    return 0;
  }
  int32_t count = 0;
  uint32_t from = 0;
  while (from < text.length) {
    TBlock rest = MakeBlock(text.first + from, text.length - from);
    const int32_t at = BlockPos(rest, find);
    if (at < 0) break;
    const uint32_t pos = from + uint32_t(at);
    const uint32_t surplus = uint32_t(find.size() - replace.size());
    // Removes the surplus bytes first, then writes over the rest: putting "b" for "aa" at 2
    // deletes one byte, writes one and goes on at 3.
    if (surplus) BlockDeleteRange(text, pos, surplus);
    if (!replace.empty()) std::memcpy(text.first + pos, replace.data(), replace.size());
    ++count;
    // Go on after the replacement: hostile text with many occurrences
    // stays linear.
    from = pos + uint32_t(replace.size());
    if (replace.empty() && surplus == 0) ++from;
  }
  return count;
}

void NormalizeMoney(TBlock& text) {
  // Both sides of a pair have the same length, so no byte behind the match moves. Longer forms
  // stand before those they contain: if ",000,000" went first, the ".00" would be left behind.
  static constexpr std::string_view kPairs[][2] = {
      {" usd$", "    $"},           {" us$", "   $"},          {" u$", "  $"},         {" usd", "   $"},
      {",000,000.00", " million   "}, {",000,000", " million"}, {".000,000.00", " million   "},
      {".000,000", " million"},     {"//ars ", "||ars "},
  };
  for (const auto& p : kPairs) ReplaceAll(text, p[0], p[1]);
}

int32_t MarkerIndex(const TBlockList& list) {
  for (int32_t i = 0; i < list.Count(); ++i)
    if (IsMarker(list, list.GetBlock(i))) return i;
  return list.Count();
}

// Adds up the runs of at least n equal lower-case letters, without w and without a run that ends
// the word. The sum counts only if 2 to 7 other bytes remain: "baaaad" with n = 3 scores 4 and
// leaves 2.
int32_t RepeatedLetterScore(const TBlock& word, int32_t n) {
  if (word.length > 30 || !word.first) return 0;
  int32_t score = 0;
  uint32_t i = 0;
  while (i < word.length) {
    const char c = word.first[i];
    uint32_t j = i + 1;
    while (j < word.length && word.first[j] == c) ++j;
    if (c >= 'a' && c <= 'z' && c != 'w' && int32_t(j - i) >= n && j < word.length) score += int32_t(j - i);
    i = j;
  }
  const int32_t rest = int32_t(word.length) - score;
  return rest >= 2 && rest <= 7 ? score : 0;
}

int32_t CountRepeatedLetterWords(const TBlockList& list, int32_t n) {
  // Stops at the marker so that split pieces are not counted on top of their words.
  const int32_t end = MarkerIndex(list);
  int32_t count = 0;
  for (int32_t i = 0; i < end; ++i)
    if (RepeatedLetterScore(list.GetBlock(i), n) > 0) ++count;
  return count;
}

// Tells whether at least `distinct` different letters each fill a whole word. Upper and lower case
// count as different, and a one-letter word counts if the minimum allows it. A negative minimum
// means no limit.
bool HasLetterRuns(const TBlockList& list, int32_t distinct, int32_t minimumLength) {
  const int32_t end = MarkerIndex(list);
  bool seen[256] = {};
  int32_t found = 0;
  for (int32_t i = 0; i < end; ++i) {
    const TBlock w = list.GetBlock(i);
    if (w.length == 0 || (minimumLength >= 0 && int64_t(w.length) < minimumLength)) continue;
    const char c = w.first[0];
    if (!InClass(c, kLetters)) continue;
    bool same = true;
    for (uint32_t k = 1; k < w.length && same; ++k) same = w.first[k] == c;
    // A second word of the same letter adds nothing, so "xxx xxxx" counts once.
    if (same && !seen[uint8_t(c)]) {
      seen[uint8_t(c)] = true;
      if (++found >= distinct) return true;
    }
  }
  return found >= distinct;
}
