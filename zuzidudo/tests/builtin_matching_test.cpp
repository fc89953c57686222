// The keyword dictionary's word matching, with its indexes, gates and
// memos, against the plain algorithm: each entry tried with the tolerant
// comparison at every word the rules of the dictionary name, on seeded
// random word lists drawn from the built-in vocabulary and misspelt the
// ways spam misspells, first letters included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zuzidudo/builtin_tables.h"
#include "zuzidudo/keyword_dico.h"
#include "zuzidudo/word_tokenizer.h"

namespace {

// The records of an image, read directly, and the plain match of one entry.
class Plain {
 public:
  // The header follows the first four bytes of the image. Records are later read in place, so the
  // image must outlive this object. There is one counter set per entry of the whole image, indexed
  // by the entry's number in the image and not in its section.
  explicit Plain(const TBlock& image) : base_(image.first) {
    std::memcpy(&h_, base_ + 4, sizeof h_);
    counters_.resize(h_.entryCount);
  }

  template <class T>
  const T* At(uint32_t offset, uint32_t size, uint32_t i) const {
    // The product is taken in 64 bits so that a large index cannot wrap. Neither the index nor the
    // offset is checked.
    return reinterpret_cast<const T*>(base_ + offset + uint64_t(i) * size);
  }
  const TKwEntry* Entry(uint32_t i) const { return At<TKwEntry>(h_.entryOffset, kEntryRecordSize, i); }
  const TKwGroup* Group(uint32_t i) const { return At<TKwGroup>(h_.groupOffset, kGroupRecordSize, i); }
  const TKwAlt* Alt(uint32_t i) const { return At<TKwAlt>(h_.altOffset, kAltRecordSize, i); }
  TBlock WordText(uint32_t i) const {
    const TKwWord* w = At<TKwWord>(h_.wordOffset, kWordRecordSize, i);
    return BlockFromBuffer(base_ + h_.poolOffset + w->offset, w->length);
  }
  uint32_t WordCount() const { return h_.wordCount; }
  TEntryCounters& Counters(uint32_t entry) { return counters_[entry]; }
  // Clears matched and tolerant for one section and leaves total running.
  void Reset(const TKwSection* s) {
    for (uint32_t k = 0; k < s->entryCount; ++k) counters_[s->firstEntry + k].matched = counters_[s->firstEntry + k].tolerant = 0;
  }

  static bool HasLetter(const TBlock& t) {
    for (uint32_t i = 0; i < t.length; ++i)
      if (InClass(t.first[i], ccLower | ccUpper | ccAccentLower | ccAccentUpper)) return true;
    return false;
  }

  // Entry word w against list word t.
  static bool WordMatch(const TBlock& w, const TBlock& t, uint32_t tolerance, const TBlock& context, bool& tolerant) {
    if (w.length == 1 && w.first[0] == '@') return BlockSameBlock(t, context);
    if (w.length == 2 && w.first[0] == '@' && w.first[1] == '@') return BlockIsEmailAddress(t);
    if (w.length == 1 && w.first[0] == '?') {
      const int32_t at = BlockPosChar(context, '@');
      return at >= 0 && BlockSameBlock(t, BlockSub(context, 0, uint32_t(at)));
    }
    // A list word without letters, such as "1000", is compared with no tolerance. The result is a
    // set of bits: non-zero means a match, and kfTolerant says that it took some tolerance.
    const uint32_t r = TolerantCompare(t, w, HasLetter(t) ? tolerance : 0);
    if (r & kfTolerant) tolerant = true;
    return r != 0;
  }

  // Tries one entry from word start onwards. Its groups are taken in order, and p moves past the
  // words each one used: a two-word alternative found at word 3 sets p to 5. The first position
  // and alternative that fit are kept and not reconsidered if a later group fails. Counters change
  // only when the whole entry matches.
  bool MatchEntry(uint32_t index, const TBlockList& words, bool exact, const TBlock& context, int32_t start) {
    const TKwEntry* e = Entry(index);
    TEntryCounters& c = counters_[index];
    // Unless it is repeatable, an entry matches once and is then closed until the next Reset.
    if (c.matched != 0 && !(e->flags & kfRepeatable)) return false;
    // The low four flag bits are not part of the tolerance. Exact matching drops tolerance
    // altogether, and automatic entries with a negative score get the reduced kind.
    uint32_t t = e->flags & ~0xFu;
    if (exact) t = 0;
    else if ((e->flags & kfAuto) && e->score < 0) t = kfAutoReduced;
    const int32_t n = words.Count();
    if (uint32_t(n) < e->count) return false;
    int32_t p = start;
    bool tolerant = false;
    for (uint32_t g = 0; g < e->count; ++g) {
      const TKwGroup* group = Group(e->first + g);
      // The joiner says where a group may begin: '>' at p or later, ',' anywhere in the list, even
      // before p, and otherwise at p alone.
      int32_t from = p, to = p;
      if (group->joiner == '>') to = n - 1;
      else if (group->joiner == ',') from = 0, to = n - 1;
      bool found = false;
      for (int32_t q = from; q <= to && !found; ++q)
        for (uint32_t a = 0; a < group->altCount && !found; ++a) {
          const TKwAlt* alt = Alt(group->firstAlt + a);
          // An alternative that would run past the end of the list is passed over. The sum is made
          // in 64 bits so that it cannot overflow.
          if (int64_t(q) + alt->wordCount > n) continue;
          // Kept per alternative, so that one which used tolerance and then failed does not mark
          // the entry as tolerant.
          bool altTolerant = false, ok = true;
          for (uint32_t k = 0; k < alt->wordCount && ok; ++k)
            ok = WordMatch(WordText(alt->firstWord + k), words.GetBlock(q + int32_t(k)), t, context, altTolerant);
          if (ok) {
            found = true;
            tolerant = tolerant || altTolerant;
            p = q + int32_t(alt->wordCount);
          }
        }
      if (!found) return false;
    }
    // An entry with score 0 counts only when misspelt. Correctly spelt, it is no match and leaves
    // the counters as they were.
    if (e->score == 0 && !tolerant) return false;
    ++c.total;
    ++c.matched;
    if (tolerant) ++c.tolerant;
    return true;
  }

  static const char* LookAlikeInitials(uint8_t b) {
    switch (b) {
      case '0': return "O";
      case '1': return "IL";
      case '3': return "E";
      case '4': return "A";
      case '5': return "S";
      case '6': return "BG";
      case '@': return "A";
      case '$': return "S";
      case '|': return "L";
      case 0xC7: return "E";
      case 'O': return "#";
      case 'l': return "I";
      default: return "";
    }
  }

  // Counts the matches of the section's entries over the starting words, where Groups and
  // WordSection stop at the first one.
  int32_t WordList(const TKwSection* s, const TBlockList& words, uint32_t maximum, const TBlock& context, bool exact) {
    Reset(s);
    int32_t result = 0;
    // The maximum limits where a match may start, not where it may end. With ten words and a
    // maximum of 3, matches start at words 0 to 2 but may run on into word 3 and beyond. Zero
    // means no limit.
    const int32_t n = maximum ? std::min<int32_t>(words.Count(), int32_t(maximum)) : words.Count();
    for (int32_t i = 0; i < n; ++i) {
      const TBlock w = words.GetBlock(i);
      if (BlockIsEmpty(w)) continue;
      // The NUL comes first so that entries without an initial are tried at each non-empty word.
      std::string initials(1, '\0');
      // A zero initial is not added again, or repeatable entries without an initial would be
      // counted twice at the same word.
      if (WordInitial(w)) initials += char(WordInitial(w));
      if (!exact && w.length > 3) initials += LookAlikeInitials(uint8_t(w.first[0]));
      for (char initial : initials)
        for (uint32_t k = 0; k < s->entryCount; ++k)
          if (Entry(s->firstEntry + k)->initial == uint8_t(initial) &&
              MatchEntry(s->firstEntry + k, words, exact, context, i))
            ++result;
    }
    return result;
  }

  // Goes entry by entry and tries each one along the list, so an early entry matching at the last
  // word beats a later entry matching at the first. Returns the entry's number in the image, or
  // -1. Look-alike initials play no part here.
  int32_t Groups(const TKwSection* s, const TBlockList& words, bool exact, const TBlock& context) {
    Reset(s);
    for (uint32_t k = 0; k < s->entryCount; ++k) {
      const uint8_t initial = Entry(s->firstEntry + k)->initial;
      for (int32_t i = 0; i < words.Count(); ++i)
        if ((initial == 0 || initial == WordInitial(words.GetBlock(i))) &&
            MatchEntry(s->firstEntry + k, words, exact, context, i))
          return int32_t(s->firstEntry + k);
    }
    return -1;
  }

  // Goes word by word, so the earliest matching word decides and entry order matters only within
  // that word. Initials are not looked at, and the context is empty.
  int32_t WordSection(const TKwSection* s, const TBlock& text, bool reset) {
    TBlockList words;
    SplitWords(text, words, 0);
    SplitCompounds(words, 0);
    for (int32_t i = 0; i < words.Count(); ++i) {
      // Without this, an entry that matched in an earlier call stays closed unless it is
      // repeatable.
      if (reset) Reset(s);
      for (uint32_t k = 0; k < s->entryCount; ++k)
        if (MatchEntry(s->firstEntry + k, words, false, TBlock{}, i)) return int32_t(s->firstEntry + k);
    }
    return -1;
  }

 private:
  const char* base_;
  TKwHeader h_{};
  std::vector<TEntryCounters> counters_;
};

// Words of the built-in vocabulary, misspelt at random.
class Speller {
 public:
  // The same image and seed give the same words again, so a reported disagreement can be repeated.
  Speller(const Plain& plain, unsigned seed) : rng_(seed) {
    for (uint32_t i = 0; i < plain.WordCount(); ++i) {
      const TBlock w = plain.WordText(i);
      std::string s(w.first, w.length);
      // These marks are taken out of the entry words, and a word made up of nothing else is left
      // out.
      s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '*' || c == '&' || c == '\\'; }), s.end());
      if (!s.empty()) vocabulary_.push_back(s);
    }
    // The fillers also make sure that the vocabulary is not empty, which Word needs for its
    // remainder.
    for (const char* filler : {"the", "and", "you", "offre", "votre", "click", "here", "1000", "$", "50%", "a", "de"})
      vocabulary_.push_back(filler);
  }

  std::string Word() {
    std::string w = vocabulary_[rng_() % vocabulary_.size()];
    // Zero, one or two edits. Edit needs at least one letter, so the loop stops if a word is used
    // up, and "x" is returned in its place.
    const int edits = int(rng_() % 3);
    for (int k = 0; k < edits && !w.empty(); ++k) w = Edit(w);
    return w.empty() ? "x" : w;
  }

  // Makes 1 to maximum words. The list's blocks refer to the strings in store, so store must stay
  // unchanged while the list is in use.
  void List(TBlockList& list, std::vector<std::string>& store, size_t maximum) {
    store.clear();
    const size_t n = 1 + rng_() % maximum;
    // A word met again now and then, as texts repeat theirs.
    for (size_t i = 0; i < n; ++i) store.push_back(i > 0 && rng_() % 4 == 0 ? store[rng_() % i] : Word());
    list.Clear();
    // Blocks are made once store has stopped growing. A growing vector moves its strings, and a
    // block made earlier could point to the old place.
    for (const std::string& s : store) list.AddBlock(BlockFromString(s));
  }

  unsigned Next() { return unsigned(rng_()); }

 private:
  std::string Edit(const std::string& w) {
    static const std::string bytes = "aeiloOszAEIL0134@$|!5^'`~-_.+\xC7\xE9\xC9jq";
    // Half of the edits fall on the first two letters, where the indexes look.
    const size_t at = rng_() % 2 ? rng_() % std::min<size_t>(w.size(), 2) : rng_() % w.size();
    const char c = bytes[rng_() % bytes.size()];
    switch (rng_() % 7) {
      // With the last letter chosen, at + 1 equals the length, which substr accepts and answers
      // with an empty string.
      case 0: return w.substr(0, at) + w.substr(at + 1);                  // a letter missing
      case 1: return w.substr(0, at) + c + w.substr(at);                  // a byte slipped in
      case 2: return w.substr(0, at) + c + w.substr(at + 1);              // a byte replaced
      case 3: return at + 1 < w.size() ? w.substr(0, at) + w[at + 1] + w[at] + w.substr(at + 2) : w;  // swapped
      case 4: return w.substr(0, at) + w[at] + w.substr(at);              // doubled
      case 5: {                                                           // case changed
        std::string v = w;
        // A byte equal to its own upper form is lowered, and others are raised. The casts are
        // needed because an accented char may be negative and would index before the table.
        v[at] = char(FoldUpper[uint8_t(v[at])] == uint8_t(v[at]) ? FoldLower[uint8_t(v[at])] : FoldUpper[uint8_t(v[at])]);
        return v;
      }
      default: return w + (rng_() % 2 ? "s" : "es");                      // a plural or a trailing letter
    }
  }

  std::mt19937 rng_;
  std::vector<std::string> vocabulary_;
};

// Loads the built-in image into the library's dictionary and gathers the sections to draw from.
// Each test lays a Plain over the same image; the two keep separate counters, which are compared
// after each call.
class BuiltinMatching : public ::testing::Test {
 protected:
  void SetUp() override {
    image = BuiltinKeywordImage();
    ASSERT_TRUE(d.LoadImage(image));
    for (uint32_t i = 0; i < d.SectionCount(); ++i) {
      const TKwSection* s = d.SectionAt(i);
      // A section whose name an earlier one took is not reachable by name.
      if (s->kind == skWords && s->entryCount > 0 && d.FindSection(BlockView(d.SectionName(s))) == s)
        sections.push_back(s);
    }
    // Stops the test if few sections qualify. With none, the random choice of a section would
    // divide by zero.
    ASSERT_GT(sections.size(), 40u);
  }
  // The library's counters against the plain ones, for every entry of the section.
  int CounterDisagreements(const TKwSection* s, Plain& plain) {
    int n = 0;
    const TKwEntry* entries = d.SectionEntries(s);
    for (uint32_t k = 0; k < s->entryCount; ++k) {
      const TEntryCounters& a = d.EntryCounters(entries + k);
      const TEntryCounters& b = plain.Counters(s->firstEntry + k);
      // An entry with both counters wrong adds one, so this is a number of entries.
      n += a.matched != b.matched || a.tolerant != b.tolerant;
    }
    return n;
  }
  std::string Name(const TKwSection* s) { return BlockToString(d.SectionName(s)); }

  TBlock image;
  TQzDico d;
  std::vector<const TKwSection*> sections;
};

std::string Joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

TEST_F(BuiltinMatching, WordListsAgreeWithThePlainAlgorithm) {
  Plain plain(image);
  Speller speller(plain, 20240611);
  const TBlock context = BlockFromPChar("jean.dupont@example.com");
  TBlockList words;
  std::vector<std::string> store;
  int checks = 0, disagreements = 0;
  // Each round makes two checks, tolerant and exact, so 60000 rounds give 120000.
  for (int round = 0; round < 60000; ++round) {
    const TKwSection* s = sections[speller.Next() % sections.size()];
    speller.List(words, store, 10);
    // About one round in five limits the starting words to between 1 and 4; the others pass 0 for
    // no limit.
    const uint32_t maximum = speller.Next() % 5 == 0 ? 1 + speller.Next() % 4 : 0;
    for (const bool exact : {false, true}) {
      const int32_t got = exact ? d.MatchWordListExact(Name(s), words, maximum, context)
                                : d.MatchWordList(Name(s), words, maximum, context);
      const int32_t want = plain.WordList(s, words, maximum, context, exact);
      // Compared before the next call changes the counters. The plain side resets at the start of
      // each call, so leftovers on the library's side would show up here.
      const int counters = CounterDisagreements(s, plain);
      ++checks;
      if (got != want || counters) {
        // At most ten disagreements are printed, while the total goes on counting for the check at
        // the end.
        if (++disagreements <= 10)
          ADD_FAILURE() << Name(s) << (exact ? " exact" : "") << " [" << Joined(store) << "] max " << maximum
                        << ": " << got << " against " << want << ", " << counters << " counters differ";
      }
    }
  }
  EXPECT_EQ(disagreements, 0) << "in " << checks << " checks";
  EXPECT_GE(checks, 100000);
}

TEST_F(BuiltinMatching, GroupMatchesAgreeWithThePlainAlgorithm) {
  Plain plain(image);
  Speller speller(plain, 7);
  const TBlock context = BlockFromPChar("jean.dupont@example.com");
  TBlockList words;
  std::vector<std::string> store;
  int checks = 0, disagreements = 0, found = 0;
  for (int round = 0; round < 50000; ++round) {
    const TKwSection* s = sections[speller.Next() % sections.size()];
    speller.List(words, store, 16);
    // Every other list indexed beforehand, as the group tests do.
    TQzDico::TWordIndex prepared;
    // Odd rounds pass this index and even rounds pass null. Both ways are held to the same plain
    // answer.
    if (round % 2) TQzDico::IndexWords(words, prepared);
    for (const bool exact : {false, true}) {
      const TKwEntry* e = nullptr;
      const bool matched = d.MatchGroups(Name(s), words, exact, e, context, round % 2 ? &prepared : nullptr);
      // A match that names no entry is treated as no match, and so disagrees if the plain side
      // found one.
      const int32_t got = matched && e ? int32_t(e->index) : -1;
      const int32_t want = plain.Groups(s, words, exact, context);
      const int counters = CounterDisagreements(s, plain);
      ++checks;
      found += want >= 0;
      if (got != want || counters) {
        if (++disagreements <= 10)
          ADD_FAILURE() << Name(s) << (exact ? " exact" : "") << " [" << Joined(store) << "]: entry " << got
                        << " against " << want << ", " << counters << " counters differ";
      }
    }
  }
  EXPECT_EQ(disagreements, 0) << "in " << checks << " checks";
  EXPECT_GE(checks, 100000);
  // More than one check in forty must find an entry, 2500 for the 100000 checks run here.
  // Otherwise two sides that merely answered -1 could pass as agreeing.
  EXPECT_GT(found, checks / 40);  // the lists do meet the entries
}

TEST_F(BuiltinMatching, WordSectionsAgreeWithThePlainAlgorithm) {
  Plain plain(image);
  Speller speller(plain, 99);
  TBlockList words;
  std::vector<std::string> store;
  int checks = 0, disagreements = 0;
  for (int round = 0; round < 20000; ++round) {
    const TKwSection* s = sections[speller.Next() % sections.size()];
    speller.List(words, store, 6);
    // The words are joined with spaces because this call takes a text. Both sides split it
    // themselves, and a misspelt word may come apart into several.
    const std::string text = Joined(store);
    const bool reset = speller.Next() % 2;
    const TKwEntry* e = nullptr;
    // Both sides start from cleared counters. When reset is false the matching does not clear
    // them, and matches from an earlier round could close entries.
    d.ResetSection(s);
    plain.Reset(s);
    const bool matched = d.MatchWordSection(s, BlockFromString(text), reset, e);
    const int32_t got = matched && e ? int32_t(e->index) : -1;
    const int32_t want = plain.WordSection(s, BlockFromString(text), reset);
    const int counters = CounterDisagreements(s, plain);
    ++checks;
    if (got != want || counters) {
      if (++disagreements <= 10)
        ADD_FAILURE() << Name(s) << " [" << text << "]: entry " << got << " against " << want << ", " << counters
                      << " counters differ";
    }
  }
  EXPECT_EQ(disagreements, 0) << "in " << checks << " checks";
}

}  // namespace
