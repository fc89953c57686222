// The keyword dictionary: a compiled keyword image attached in place (never
// copied), its sections found by name, and the questions the spam rules ask
// of them: which entries of a word section occur in a list of words (with
// tolerance for spellings such as "V1AGRA" or "F.R.E.E"), which mask or
// regex matches a text, which guilty words hide in a text.
// The loader trusts nothing in an image: a header, array, range, offset or
// length that does not fit refuses the whole image. Each entry keeps three
// hit counters for the message being scored.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zuzidudo/block.h"
#include "zuzidudo/block_list.h"
#include "zuzidudo/hash_tab.h"
#include "zuzidudo/keyword_image.h"

struct TEntryCounters {
  uint16_t matched = 0;
  uint16_t total = 0;
  uint16_t tolerant = 0;
};

// The state of one guilty-word comparison.
struct TGuiltyState {
  bool obfuscated = false;
  int32_t exact = 0;
  int32_t substitutions = 0;
  int32_t digitsSkipped = 0;
};

using TByteSet = std::array<uint64_t, 4>;  // 256 bits

// A quick test on a text word's first bytes for a pattern word compared
// under one tolerance: where it fails, TolerantCompare answers 0.
struct TTolerantGate {
  TByteSet skip{}, missingFirst{}, missingNext{}, swapFirst{}, swapNext{}, second{}, afterExtra{}, letter{}, follow{},
      third{};
  bool doubled = false;
  bool extraEnds = false;  // a pattern of one letter: an extra first byte and the letter may be all
  // The shortest text that may match.
  uint32_t shortest = 0;
  bool Admits(const TBlock& text) const;
  // Whether a text of two bytes or more that opens with this byte, or whose
  // second byte is this one, may be admitted: a text that neither of its
  // first two bytes lets in never is.
  bool MayOpen(uint8_t first) const;
  bool MayFollow(uint8_t second) const;
};

class TQzDico {
 public:
  TQzDico();
  ~TQzDico();
  TQzDico(const TQzDico&) = delete;
  TQzDico& operator=(const TQzDico&) = delete;

  void Clear();
  // Reads the file into the dictionary's own buffer and attaches it; false
  // (dictionary empty) when the file is missing, unreadable or refused.
  bool LoadFromFile(const std::string& path);
  // Attaches the image in place; it must outlive the dictionary. False (and
  // nothing attached) for an image that fails the checks.
  bool LoadImage(const TBlock& image);
  bool Loaded() const { return FImage != nullptr; }
  uint32_t ImageLength() const { return FImageLength; }

  const TKwSection* FindSection(std::string_view name) const;
  const TKwEntry* SectionEntries(const TKwSection* section) const;
  TEntryCounters& EntryCounters(const TKwEntry* entry);
  // Every entry's hit counters back to zero, as after loading.
  void ClearCounters();
  void ResetSection(std::string_view name);
  void ResetSection(const TKwSection* section);
  void ResetTolerantHits(std::string_view name);
  void ResetTolerantHits(const TKwSection* section);
  TBlock EntryText(const TKwEntry* entry) const;
  TBlock SectionName(const TKwSection* section) const;
  std::string EntryToString(const TKwEntry* entry, bool withScore) const;
  const char* StringPool() const { return FPool; }
  uint32_t SectionCount() const { return FHeader.sectionCount; }
  const TKwSection* SectionAt(uint32_t i) const;

  int32_t MatchWordList(std::string_view name, const TBlockList& words, uint32_t maximum, const TBlock& context);
  int32_t MatchWordListExact(std::string_view name, const TBlockList& words, uint32_t maximum, const TBlock& context);
  // The positions of a list's words sorted by their initial, their first
  // byte and their second byte (words of two bytes or more), each with the
  // start of every byte's run, and the words shorter than two bytes: what
  // the group match looks up. A caller that matches one list against many
  // sections indexes it once.
  struct TWordIndex {
    struct TPositions {
      std::vector<int32_t> at;
      uint32_t from[257] = {};
      TByteSet present{};
    };
    TPositions byInitial, byFirst, bySecond;
    std::vector<int32_t> shortWords;
    int32_t count = -1;
  };
  static void IndexWords(const TBlockList& words, TWordIndex& index);
  // `prepared`: the list's index, made by IndexWords since the list last
  // changed, or nil.
  bool MatchGroups(std::string_view name, const TBlockList& words, bool exact, const TKwEntry*& entry,
                   const TBlock& context, const TWordIndex* prepared = nullptr);
  bool MatchAtStart(std::string_view name, const TBlockList& words, const TKwEntry*& entry, const TBlock& context);
  bool MatchNext(std::string_view name, const TBlock& text, bool reset, const TKwEntry*& entry);
  bool MatchWordSection(const TKwSection* section, const TBlock& text, bool reset, const TKwEntry*& entry);
  bool MatchMaskSection(const TKwSection* section, const TBlock& text, bool reset, const TKwEntry*& entry);
  bool MatchRegexSection(const TKwSection* section, const TBlock& text, const TKwEntry*& entry);
  bool MatchText(std::string_view name, const TBlock& text, const TKwEntry*& entry);
  bool FindMaskEntry(std::string_view name, const TBlock& text, const TKwEntry*& entry);
  bool CountMatches(std::string_view name, const TBlock& text, bool reset);
  bool CountMatches(const TKwSection* section, const TBlock& text, bool reset);
  bool MatchRegexList(std::string_view name, const TBlockList& words);
  bool FindAssignment(std::string_view name, std::string_view key, TBlock& value);
  // Rewrites guilty words spelled with separators or digits in place.
  bool FindGuiltyWords(TBlock& text, std::string_view name, uint32_t maximum);
  bool MatchSkeleton(std::string_view name, const TBlockList& words, const TKwEntry*& entry);
  // Whether a word entry occurs in the list from `start` on; counts it.
  bool MatchEntry(const TKwEntry* entry, const TBlockList& words, bool exact, const TBlock& context, int32_t start);

 private:
  const TKwEntry* Entry(uint32_t index) const;
  const TKwGroup* Group(uint32_t index) const;
  const TKwAlt* Alt(uint32_t index) const;
  const TKwWord* Word(uint32_t index) const;
  TBlock PoolBlock(uint32_t offset, uint32_t length) const;
  uint32_t IndexOf(const TKwEntry* entry) const;
  bool CheckImage(const TBlock& image, TKwHeader& header) const;
  void BuildSectionTable();
  // MatchEntry; wordFailed tells that the entry cannot begin at any copy of
  // the start word (its first words all failed on it).
  // `firstAlts` tells which alternatives of the first group may begin at
  // the start word (bit 31 for the 32nd and all after it); see TGates::FirstAlts.
  bool MatchEntryAt(const TKwEntry* entry, const TBlockList& words, bool exact, const TBlock& context, int32_t start,
                    bool& wordFailed, uint32_t firstAlts = ~uint32_t{0});
  // The tolerance an entry is compared with.
  static uint32_t EntryTolerance(const TKwEntry* entry, bool exact);
  // `gated`: the text passed the word's gate already.
  bool WordMatches(const TKwWord* word, const TBlock& text, uint32_t tolerance, const TBlock& context,
                   bool& tolerant, bool gated = false) const;

  std::string FFileImage;  // an image read from a file
  const char* FImage = nullptr;
  uint32_t FImageLength = 0;
  TKwHeader FHeader{};
  const char* FPool = nullptr;
  struct TCandidate {
    uint32_t entry = 0;
    uint32_t firstAlts = 0;  // see TGates::FirstAlts
  };
  // Which entries of a word section are tried at a word: those the tolerant
  // word-list match names (no initial, the word's initial, the letters its
  // first byte may stand for), those of no initial or the word's initial
  // (the exact word-list match and the group match), or every entry in
  // section order (the match of a section over a text).
  enum TPick { pkTolerant = 0, pkInitial = 1, pkEvery = 2 };
  // Entries of a word section by initial, built on first use.
  struct TInitialIndex {
    // The entries by initial as bit sets (bit k for the section's k-th
    // entry, `stride` words a set).
    size_t stride = 0;
    std::vector<uint64_t> initialBits;  // 256 sets
    // Entries of one word, neither repeatable nor joined to other words:
    // whether they match a word depends on that word alone.
    std::vector<uint8_t> singleWord;  // by entry index within the section
    // What the first words of the entries admit, compared with the entries'
    // own tolerance (mode 0) or exactly (mode 1).
    struct TGates {
      // The gates of the first words of an entry's first group: a range of
      // `gates`, or none (always tried) when the entry has a first word
      // without a gate or a first group not held to the start word.
      std::vector<std::pair<uint32_t, uint32_t>> range;  // by entry index within the section
      std::vector<const TTolerantGate*> gates;
      // The entries whose gates admit some word of that first byte
      // (`byFirst`) or of that second byte (`bySecond`), 256 sets each, and
      // those without gates (one set): a word of two bytes or more that
      // none of them names is turned away by every gate.
      std::vector<uint64_t> byFirst, bySecond, ungated;
      // By entry within the section: the first bytes and the second bytes
      // of the words its gates may admit (all for an entry without gates).
      std::vector<TByteSet> opens, follows;
      std::vector<uint8_t> ungatedEntry;
      // By entry within the section, when its first group is held to the
      // start word: the gate of each alternative's first word (nil for
      // none), a range of `altGates`; else kUngated (every alternative may
      // begin anywhere).
      std::vector<std::pair<uint32_t, uint32_t>> altRange;
      std::vector<const TTolerantGate*> altGates;
      // The alternatives of an entry's first group whose gates and lengths
      // admit the word, when that group is held to the start word; all of
      // them otherwise.
      uint32_t FirstAlts(uint32_t local, const TBlock& word) const {
        const auto [from, to] = altRange[local];
        if (from == kUngated) return ~uint32_t{0};
        uint32_t alts = 0;
        for (uint32_t k = from; k < to; ++k) {
          if (k - from >= 31) return alts | uint32_t{1} << 31;
          const TTolerantGate* gate = altGates[k];
          if (!gate || (gate->Admits(word) && !TooShort(*gate, word))) alts |= uint32_t{1} << (k - from);
        }
        return alts;
      }
    };
    TGates modes[2];
    bool MayBegin(uint32_t local, const TBlock& word, bool exact) const {
      const TGates& m = modes[exact ? 1 : 0];
      const auto [from, to] = m.range[local];
      if (from == kUngated) return true;
      for (uint32_t k = from; k < to; ++k)
        if (m.gates[k]->Admits(word) && !TooShort(*m.gates[k], word)) return true;
      return false;
    }
    // Lengths from kLongWord on are not told apart (see CandidateKey).
    static constexpr uint32_t kLongWord = 15;
    static bool TooShort(const TTolerantGate& gate, const TBlock& word) {
      return word.length < kLongWord && word.length < gate.shortest;
    }
    static constexpr uint32_t kUngated = UINT32_MAX;
    // The entries tried at a word and admitted by their gates, in the order
    // they are tried, for each way of choosing them (TPick) and comparing
    // them: they depend on a few bytes of the word alone (see CandidateKey),
    // so a word begun like one met before skips the choice and the gates.
    struct TCandidates {
      struct TSlot {
        uint32_t key = UINT32_MAX, from = 0, count = 0;
      };
      std::vector<TSlot> table;    // direct-mapped by key, empty before first use
      uint32_t bits = 0;           // the table holds 2^bits slots
      std::vector<TCandidate> pool;  // the lists, one after the other
      uint32_t flushes = 0;        // times the pool started again
    };
    TCandidates candidates[3][2];  // by pick, then exact
  };
  TInitialIndex& IndexFor(const TKwSection* section);
  // The entries to try at a word, admitted by their gates: `count` of them
  // from the answer, which holds until the next call; `from` tells where
  // the pool keeps them (UINT32_MAX for a word that has no key).
  const TCandidate* Candidates(const TKwSection* s, TInitialIndex& index, const TBlock& word, TPick pick, bool exact,
                               uint32_t& count, uint32_t* from = nullptr);
  template <class TTry>
  void Pick(const TKwSection* s, const TInitialIndex& index, const TBlock& word, TPick pick, bool exact,
            TTry&& tryEntry) const;
  int32_t MatchEachWord(const TKwSection* s, TInitialIndex& index, const TBlockList& words, uint32_t maximum,
                        bool exact, const TBlock& context, TPick pick);

  // Scratch of MatchEachWord, kept between calls so that a call allocates
  // nothing once the lists it meets have been seen: the distinct words of a
  // list (open addressing, an id per word) and the failed entries per id.
  struct TSeenSlot {
    const char* first = nullptr;
    uint32_t length = 0, id = 0;
  };
  std::vector<TSeenSlot> FSeen;
  std::vector<uint64_t> FFailed;
  struct TWordList {
    uint32_t from = UINT32_MAX, count = 0, flushes = 0;
  };
  std::vector<TWordList> FWordLists;  // by distinct word: its candidates in the pool
  std::vector<TCandidate> FScratch;  // the candidates of a word that has no key
  TWordIndex FGroupWords;  // MatchGroups' own index when the caller has none
  std::vector<uint64_t> FTried;  // the words an entry is tried at, a bit each
  std::vector<TEntryCounters> FCounters;
  // By word index, compared with its entry's tolerance and exactly: its
  // gate, kNoGate, or nil before its first use.
  mutable std::vector<std::array<const TTolerantGate*, 2>> FWordGates;
  mutable std::deque<TTolerantGate> FGates;
  static const TTolerantGate kNoGate;
  // The gate of an entry's word under the entry's tolerance in a mode.
  const TTolerantGate* GateOf(const TKwWord* word, uint32_t tolerance) const {
    const TTolerantGate* gate = FWordGates[static_cast<size_t>(word - FirstWord())][tolerance == 0 ? 1 : 0];
    if (!gate) return MakeGate(word, tolerance);
    return gate == &kNoGate ? nullptr : gate;
  }
  const TTolerantGate* MakeGate(const TKwWord* word, uint32_t tolerance) const;
  const TKwWord* FirstWord() const { return reinterpret_cast<const TKwWord*>(FImage + FHeader.wordOffset); }
  THashTab FSections;
  std::vector<std::unique_ptr<TInitialIndex>> FIndexes;  // one per section
};

// The obfuscation-tolerant comparison of a text word with a pattern word:
// 0 for no match, else 1 plus the tolerance bits used.
uint32_t TolerantCompare(const TBlock& text, const TBlock& pattern, uint32_t tolerance);
// The same for a pattern without stars (one that has a gate).
uint32_t TolerantCompareLetters(const TBlock& text, const TBlock& pattern, uint32_t tolerance);
// The tolerance kinds the comparison allows itself for a pattern word of
// `length` bytes (its plural mark aside) under a tolerance.
uint32_t AllowedTolerance(uint32_t tolerance, uint32_t length);
// For a pattern word (a plural mark aside) without stars, "#", "~" or
// backslash, fills the gate of its comparison under `tolerance` (or under
// none, for a text without letters) and answers true; false for any other
// pattern.
bool TolerantGateFor(const TBlock& pattern, uint32_t tolerance, TTolerantGate& gate);
// The initial that a text word is filed under (leading "+" and "-" skipped).
uint8_t WordInitial(const TBlock& word);
// Bytes that may stand for a letter (nil for letters that have none).
const char* LookAlikes(uint8_t letter);
bool IsLookAlike(uint8_t letter, uint8_t b);
// The number of text bytes a guilty-word pattern covers, or 0.
uint32_t GuiltyMatch(const TBlock& text, const TBlock& pattern, TGuiltyState& state);
