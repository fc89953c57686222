#include "zuzidudo/keyword_dico.h"

#include <alloca.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include "zuzidudo/regex_helpers.h"
#include "zuzidudo/word_tokenizer.h"

namespace {

uint32_t ReadLE(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool Fits(uint64_t offset, uint64_t count, uint64_t size, uint64_t limit) { return offset + count * size <= limit; }

// The initials a word's first byte may stand for (words of four bytes or more).
const char* LookAlikeInitials(uint8_t b) {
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

}  // namespace

TQzDico::TQzDico() : FSections(hfFoldAsciiLower) {}

TQzDico::~TQzDico() { Clear(); }

void TQzDico::Clear() {
  FSections.Clear();
  FImage = nullptr;
  FImageLength = 0;
  FHeader = {};
  FPool = nullptr;
  FCounters.clear();
  FWordGates.clear();
  FGates.clear();
  FIndexes.clear();
}

bool TQzDico::LoadFromFile(const std::string& path) {
  Clear();
  FFileImage.clear();
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    FFileImage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      FFileImage.clear();
      return false;
    }
    if (LoadImage(BlockFromString(FFileImage))) return true;
  } catch (...) {
  }
  Clear();
  FFileImage.clear();
  return false;
}

bool TQzDico::CheckImage(const TBlock& image, TKwHeader& h) const {
  if (BlockIsEmpty(image) || image.length < kKeywordHeaderSize) return false;
  if (std::memcmp(image.first, kKeywordMagic, 4) != 0) return false;
  uint32_t* fields = &h.headerSize;
  for (int i = 0; i < 14; ++i) fields[i] = ReadLE(image.first + 4 + 4 * i);
  if (h.headerSize != kKeywordHeaderSize || h.totalSize != image.length) return false;
  const uint64_t total = h.totalSize;
  if (h.sectionOffset < kKeywordHeaderSize || !Fits(h.sectionOffset, h.sectionCount, kSectionRecordSize, total) ||
      h.entryOffset < kKeywordHeaderSize || !Fits(h.entryOffset, h.entryCount, kEntryRecordSize, total) ||
      h.groupOffset < kKeywordHeaderSize || !Fits(h.groupOffset, h.groupCount, kGroupRecordSize, total) ||
      h.altOffset < kKeywordHeaderSize || !Fits(h.altOffset, h.altCount, kAltRecordSize, total) ||
      h.wordOffset < kKeywordHeaderSize || !Fits(h.wordOffset, h.wordCount, kWordRecordSize, total) ||
      h.poolOffset < kKeywordHeaderSize || !Fits(h.poolOffset, h.poolSize, 1, total))
    return false;
  // Every index and every pool range inside its array.
  const char* base = image.first;
  const auto inPool = [&](uint64_t off, uint64_t len) { return off + len <= h.poolSize; };
  for (uint32_t k = 0; k < h.sectionCount; ++k) {
    TKwSection s;
    std::memcpy(&s, base + h.sectionOffset + uint64_t(k) * kSectionRecordSize, sizeof s);
    if (uint64_t(s.firstEntry) + s.entryCount > h.entryCount || !inPool(s.nameOffset, s.nameLength)) return false;
    if (s.kind != skWords && s.kind != skText && s.kind != skBytes && s.kind != skRegex) return false;
  }
  for (uint32_t k = 0; k < h.entryCount; ++k) {
    TKwEntry e;
    std::memcpy(&e, base + h.entryOffset + uint64_t(k) * kEntryRecordSize, sizeof e);
    if (e.flags & kfText) {
      if (!inPool(e.first, e.count)) return false;
    } else if (uint64_t(e.first) + e.count > h.groupCount) {
      return false;
    }
  }
  for (uint32_t k = 0; k < h.groupCount; ++k) {
    TKwGroup g;
    std::memcpy(&g, base + h.groupOffset + uint64_t(k) * kGroupRecordSize, sizeof g);
    if (uint64_t(g.firstAlt) + g.altCount > h.altCount) return false;
  }
  for (uint32_t k = 0; k < h.altCount; ++k) {
    TKwAlt a;
    std::memcpy(&a, base + h.altOffset + uint64_t(k) * kAltRecordSize, sizeof a);
    if (uint64_t(a.firstWord) + a.wordCount > h.wordCount) return false;
  }
  for (uint32_t k = 0; k < h.wordCount; ++k) {
    TKwWord w;
    std::memcpy(&w, base + h.wordOffset + uint64_t(k) * kWordRecordSize, sizeof w);
    if (!inPool(w.offset, w.length)) return false;
  }
  return true;
}

bool TQzDico::LoadImage(const TBlock& image) {
  Clear();
  TKwHeader h{};
  if (!CheckImage(image, h)) return false;
  FImage = image.first;
  FImageLength = image.length;
  FHeader = h;
  FPool = FImage + h.poolOffset;
  BuildSectionTable();
  FCounters.assign(h.entryCount, TEntryCounters{});
  FWordGates.assign(h.wordCount, {nullptr, nullptr});
  FGates.clear();
  return true;
}

void TQzDico::BuildSectionTable() {
  FSections.Clear();
  FSections.SetFlags(hfFoldAsciiLower);
  FSections.SetCapacity(FHeader.sectionCount);
  // A second section with a name already used is refused by the table.
  for (uint32_t k = 0; k < FHeader.sectionCount; ++k) {
    const TKwSection* s = SectionAt(k);
    FSections.Add(PoolBlock(s->nameOffset, s->nameLength), reinterpret_cast<THashValue>(s));
  }
}

const TKwSection* TQzDico::SectionAt(uint32_t i) const {
  if (!FImage || i >= FHeader.sectionCount) return nullptr;
  return reinterpret_cast<const TKwSection*>(FImage + FHeader.sectionOffset + uint64_t(i) * kSectionRecordSize);
}
const TKwEntry* TQzDico::Entry(uint32_t i) const {
  return reinterpret_cast<const TKwEntry*>(FImage + FHeader.entryOffset + uint64_t(i) * kEntryRecordSize);
}
const TKwGroup* TQzDico::Group(uint32_t i) const {
  return reinterpret_cast<const TKwGroup*>(FImage + FHeader.groupOffset + uint64_t(i) * kGroupRecordSize);
}
const TKwAlt* TQzDico::Alt(uint32_t i) const {
  return reinterpret_cast<const TKwAlt*>(FImage + FHeader.altOffset + uint64_t(i) * kAltRecordSize);
}
const TKwWord* TQzDico::Word(uint32_t i) const {
  return reinterpret_cast<const TKwWord*>(FImage + FHeader.wordOffset + uint64_t(i) * kWordRecordSize);
}
TBlock TQzDico::PoolBlock(uint32_t offset, uint32_t length) const {
  return length == 0 ? TBlock{} : BlockFromBuffer(FPool + offset, length);
}
uint32_t TQzDico::IndexOf(const TKwEntry* entry) const {
  return static_cast<uint32_t>((reinterpret_cast<const char*>(entry) - (FImage + FHeader.entryOffset)) / kEntryRecordSize);
}

const TKwSection* TQzDico::FindSection(std::string_view name) const {
  if (!FImage || name.empty()) return nullptr;
  THashValue v = 0;
  if (FSections.FindValue(BlockFromString(name), v) < 0) return nullptr;
  return reinterpret_cast<const TKwSection*>(v);
}

const TKwEntry* TQzDico::SectionEntries(const TKwSection* section) const {
  return section && FImage ? Entry(section->firstEntry) : nullptr;
}

TEntryCounters& TQzDico::EntryCounters(const TKwEntry* entry) { return FCounters[IndexOf(entry)]; }

void TQzDico::ClearCounters() { std::fill(FCounters.begin(), FCounters.end(), TEntryCounters{}); }

void TQzDico::ResetSection(std::string_view name) { ResetSection(FindSection(name)); }
void TQzDico::ResetSection(const TKwSection* section) {
  if (!section || !FImage) return;
  for (uint32_t k = 0; k < section->entryCount; ++k) {
    TEntryCounters& c = FCounters[section->firstEntry + k];
    c.matched = 0;
    c.tolerant = 0;
  }
}
void TQzDico::ResetTolerantHits(std::string_view name) { ResetTolerantHits(FindSection(name)); }
void TQzDico::ResetTolerantHits(const TKwSection* section) {
  if (!section || !FImage) return;
  for (uint32_t k = 0; k < section->entryCount; ++k) FCounters[section->firstEntry + k].tolerant = 0;
}

TBlock TQzDico::EntryText(const TKwEntry* entry) const {
  if (!entry || !(entry->flags & kfText)) return {};
  return PoolBlock(entry->first, entry->count);
}

TBlock TQzDico::SectionName(const TKwSection* section) const {
  return section ? PoolBlock(section->nameOffset, section->nameLength) : TBlock{};
}

std::string TQzDico::EntryToString(const TKwEntry* entry, bool withScore) const {
  if (!entry) return {};
  std::string s;
  if (withScore) {
    s += '<';
    if (entry->flags & kfRepeatable) s += '&';
    s += std::to_string(entry->score);
    s += '>';
  }
  if (entry->flags & kfText) return s + BlockToString(EntryText(entry));
  for (uint32_t g = 0; g < entry->count; ++g) {
    const TKwGroup* group = Group(entry->first + g);
    if (g > 0) s += static_cast<char>(group->joiner);
    for (uint32_t a = 0; a < group->altCount; ++a) {
      const TKwAlt* alt = Alt(group->firstAlt + a);
      if (a > 0) s += '|';
      for (uint32_t w = 0; w < alt->wordCount; ++w) {
        const TKwWord* word = Word(alt->firstWord + w);
        if (w > 0) s += ' ';
        s += BlockToString(PoolBlock(word->offset, word->length));
      }
    }
  }
  return s;
}

// ---- word entries ------------------------------------------------------------

const TTolerantGate TQzDico::kNoGate{};

const TTolerantGate* TQzDico::MakeGate(const TKwWord* word, uint32_t tolerance) const {
  // A word belongs to one entry: it is compared with that entry's tolerance
  // or with none.
  const TTolerantGate*& gate = FWordGates[static_cast<size_t>(word - FirstWord())][tolerance == 0 ? 1 : 0];
  TTolerantGate g;
  gate = &kNoGate;
  // "@", "@@" and "?" stand for the context or any address: no gate.
  const TBlock w = PoolBlock(word->offset, word->length);
  const bool special = w.length <= 2 && (BlockSameText(w, "@") || BlockSameText(w, "@@") || BlockSameText(w, "?"));
  if (!special && TolerantGateFor(w, tolerance, g)) gate = &FGates.emplace_back(g);
  return gate == &kNoGate ? nullptr : gate;
}

bool TQzDico::WordMatches(const TKwWord* word, const TBlock& text, uint32_t tolerance, const TBlock& context,
                          bool& tolerant, bool gated) const {
  const TBlock w = PoolBlock(word->offset, word->length);
  if (w.length == 1 && w.first[0] == '@') return BlockSameBlock(text, context);
  if (w.length == 2 && w.first[0] == '@' && w.first[1] == '@') return BlockIsEmailAddress(text);
  if (w.length == 1 && w.first[0] == '?') {
    const int32_t at = BlockPosChar(context, '@');
    return at >= 0 && BlockSameBlock(text, BlockSub(context, 0, static_cast<uint32_t>(at)));
  }
  const TTolerantGate* gate = GateOf(word, tolerance);
  if (gate && !gated && (text.length < gate->shortest || !gate->Admits(text))) return false;
  bool letters = false;
  for (uint32_t i = 0; i < text.length && !letters; ++i)
    letters = InClass(text.first[i], ccLower | ccUpper | ccAccentLower | ccAccentUpper);
  const uint32_t r = gate ? TolerantCompareLetters(text, w, letters ? tolerance : 0)
                          : TolerantCompare(text, w, letters ? tolerance : 0);
  if (r == 0) return false;
  if (r & kfTolerant) tolerant = true;
  return true;
}

bool TQzDico::MatchEntry(const TKwEntry* entry, const TBlockList& words, bool exact, const TBlock& context,
                         int32_t start) {
  bool wordFailed = false;
  return MatchEntryAt(entry, words, exact, context, start, wordFailed);
}

uint32_t TQzDico::EntryTolerance(const TKwEntry* entry, bool exact) {
  if (exact) return 0;
  if ((entry->flags & kfAuto) && entry->score < 0) return kfAutoReduced;
  return entry->flags & ~0xFu;
}

bool TQzDico::MatchEntryAt(const TKwEntry* entry, const TBlockList& words, bool exact, const TBlock& context,
                           int32_t start, bool& wordFailed, uint32_t firstAlts) {
  wordFailed = false;
  if (!entry || !FImage || (entry->flags & kfText)) return false;
  TEntryCounters& counters = FCounters[IndexOf(entry)];
  if (counters.matched != 0 && !(entry->flags & kfRepeatable)) return false;
  const uint32_t tolerance = EntryTolerance(entry, exact);
  const int32_t count = words.Count();
  if (entry->count == 0 || static_cast<uint32_t>(count) < entry->count) return false;
  int32_t p = start;
  bool tolerant = false;
  // Alternatives of the first group named in `firstAlts` passed their first
  // word's gate at the start word already.
  const bool firstGated = firstAlts != ~uint32_t{0};
  for (uint32_t g = 0; g < entry->count; ++g) {
    const TKwGroup* group = Group(entry->first + g);
    int32_t from = p, to = p;
    if (group->joiner == '>') to = count - 1;
    else if (group->joiner == ',') from = 0, to = count - 1;
    // Whether the first group failed on the first word of every alternative
    // at the start word alone: then it fails on every copy of that word.
    bool firstWordsFailed = g == 0 && from == to && group->altCount > 0;
    bool found = false;
    for (int32_t q = from; q <= to && q < count && !found; ++q) {
      for (uint32_t a = 0; a < group->altCount && !found; ++a) {
        const TKwAlt* alt = Alt(group->firstAlt + a);
        if (q + static_cast<int64_t>(alt->wordCount) > count || alt->wordCount == 0) {
          firstWordsFailed = false;
          continue;
        }
        if (g == 0 && !(firstAlts >> std::min(a, 31u) & 1)) continue;  // its first word fails here
        bool altTolerant = false;
        bool ok = true;
        for (uint32_t w = 0; w < alt->wordCount && ok; ++w) {
          ok = WordMatches(Word(alt->firstWord + w), words.GetBlock(q + static_cast<int32_t>(w)), tolerance, context,
                           altTolerant, g == 0 && w == 0 && firstGated);
          if (w == 0 && ok) firstWordsFailed = false;
        }
        if (ok) {
          found = true;
          tolerant = tolerant || altTolerant;
          p = q + static_cast<int32_t>(alt->wordCount);
        }
      }
    }
    if (!found) {
      wordFailed = firstWordsFailed;
      return false;
    }
  }
  if (entry->score == 0 && !tolerant) return false;
  ++counters.total;
  ++counters.matched;
  if (tolerant) ++counters.tolerant;
  return true;
}

TQzDico::TInitialIndex& TQzDico::IndexFor(const TKwSection* section) {
  if (FIndexes.size() != FHeader.sectionCount) FIndexes.resize(FHeader.sectionCount);
  const auto k = static_cast<size_t>((reinterpret_cast<const char*>(section) - (FImage + FHeader.sectionOffset)) /
                                     kSectionRecordSize);
  if (!FIndexes[k]) {
    // Built aside and kept only whole: a dictionary that lives on keeps no
    // index cut short by a failed allocation.
    auto built = std::make_unique<TInitialIndex>();
    TInitialIndex& x = *built;
    x.singleWord.assign(section->entryCount, 0);
    x.stride = (section->entryCount + 63) / 64;
    x.initialBits.assign(256 * x.stride, 0);
    for (TInitialIndex::TGates& m : x.modes) {
      m.byFirst.assign(256 * x.stride, 0);
      m.bySecond.assign(256 * x.stride, 0);
      m.ungated.assign(x.stride, 0);
    }
    const auto mark = [&x](std::vector<uint64_t>& sets, size_t set, uint32_t i) {
      sets[set * x.stride + i / 64] |= uint64_t{1} << (i % 64);
    };
    for (uint32_t i = 0; i < section->entryCount; ++i) {
      const TKwEntry* e = Entry(section->firstEntry + i);
      mark(x.initialBits, e->initial, i);
      for (int mode = 0; mode < 2; ++mode) {
        // The gates of the first words, when every alternative of a first
        // group held to the start word has one.
        TInitialIndex::TGates& m = x.modes[mode];
        const uint32_t tolerance = EntryTolerance(e, mode == 1);
        const auto gatesFrom = static_cast<uint32_t>(m.gates.size());
        bool gated = !(e->flags & kfText) && e->count > 0;
        if (gated) {
          const TKwGroup* g = Group(e->first);
          gated = g->joiner != '>' && g->joiner != ',';
          for (uint32_t a = 0; a < g->altCount && gated; ++a) {
            const TKwAlt* alt = Alt(g->firstAlt + a);
            if (alt->wordCount == 0) continue;  // never matches
            const TTolerantGate* gate = GateOf(Word(alt->firstWord), tolerance);
            if (gate) m.gates.push_back(gate);
            else gated = false;
          }
        }
        const auto altFrom = static_cast<uint32_t>(m.altGates.size());
        bool held = !(e->flags & kfText) && e->count > 0;
        if (held) {
          const TKwGroup* g = Group(e->first);
          held = g->joiner != '>' && g->joiner != ',';
          for (uint32_t a = 0; a < g->altCount && held; ++a) {
            const TKwAlt* alt = Alt(g->firstAlt + a);
            m.altGates.push_back(alt->wordCount ? GateOf(Word(alt->firstWord), tolerance) : nullptr);
          }
        }
        m.altRange.emplace_back(held ? altFrom : TInitialIndex::kUngated, static_cast<uint32_t>(m.altGates.size()));
        if (!gated) m.gates.resize(gatesFrom);
        m.range.emplace_back(gated ? gatesFrom : TInitialIndex::kUngated, static_cast<uint32_t>(m.gates.size()));
        if (!gated) mark(m.ungated, 0, i);
        m.ungatedEntry.push_back(!gated);
        TByteSet opens{}, follows{};
        for (uint32_t g = gatesFrom; g < m.gates.size(); ++g)
          for (unsigned b = 0; b < 256; ++b) {
            if (m.gates[g]->MayOpen(static_cast<uint8_t>(b))) {
              mark(m.byFirst, b, i);
              opens[b >> 6] |= uint64_t{1} << (b & 63);
            }
            if (m.gates[g]->MayFollow(static_cast<uint8_t>(b))) {
              mark(m.bySecond, b, i);
              follows[b >> 6] |= uint64_t{1} << (b & 63);
            }
          }
        m.opens.push_back(opens);
        m.follows.push_back(follows);
      }
      if ((e->flags & (kfText | kfRepeatable)) || e->count != 1) continue;
      const TKwGroup* g = Group(e->first);
      bool single = g->joiner != '>' && g->joiner != ',';
      for (uint32_t a = 0; a < g->altCount && single; ++a) single = Alt(g->firstAlt + a)->wordCount == 1;
      x.singleWord[i] = single;
    }
    FIndexes[k] = std::move(built);
  }
  return *FIndexes[k];
}

namespace {
// What the entries to try at a word and their gates depend on: the word's
// first three bytes and its length, lengths from 15 on being one. A word
// that begins with a sign has its initial further on: it is not keyed.
bool CandidateKey(const TBlock& word, uint32_t& key) {
  if (BlockIsEmpty(word) || word.first[0] == '+' || word.first[0] == '-') return false;
  const auto at = [&](uint32_t i) { return i < word.length ? uint32_t{static_cast<uint8_t>(word.first[i])} : 0u; };
  const uint32_t size = std::min<uint32_t>(word.length, 15);  // the index's kLongWord
  key = at(0) | at(1) << 8 | at(2) << 16 | size << 24;
  return true;
}
// A section's candidate lists: a direct-mapped table of 65536 keys (a key
// that lands on a taken slot replaces its list) and a pool that starts
// again from nothing past half a million entries (4 MB), so that a
// long-lived dictionary fed odd words keeps a bounded memory.
constexpr uint32_t kCandidateSlotBits = 16;
constexpr size_t kCandidatePoolMax = size_t{1} << 19;
}  // namespace

// The entries of a word section to try at a word, in section order: the
// choice alone, less the entries that the word's first two bytes rule out;
// the gates are the caller's.
template <class TTry>
void TQzDico::Pick(const TKwSection* s, const TInitialIndex& index, const TBlock& word, TPick pick, bool exact,
                   TTry&& tryEntry) const {
  const size_t stride = index.stride;
  uint64_t* const chosen = static_cast<uint64_t*>(alloca(stride * sizeof(uint64_t)));
  if (pick == pkEvery) {
    std::fill(chosen, chosen + stride, ~uint64_t{0});
  } else {
    uint8_t initials[4] = {0, WordInitial(word), 0, 0};
    size_t count = initials[1] != 0 ? 2 : 1;
    if (pick == pkTolerant && word.length > 3)
      for (const char* more = LookAlikeInitials(static_cast<uint8_t>(word.first[0])); *more; ++more)
        if (std::find(initials, initials + count, static_cast<uint8_t>(*more)) == initials + count)
          initials[count++] = static_cast<uint8_t>(*more);
    std::fill(chosen, chosen + stride, 0);
    for (size_t q = 0; q < count; ++q)
      for (size_t w = 0; w < stride; ++w) chosen[w] |= index.initialBits[initials[q] * stride + w];
  }
  if (!BlockIsEmpty(word) && word.length >= 2) {
    const TInitialIndex::TGates& m = index.modes[exact ? 1 : 0];
    const uint64_t* first = &m.byFirst[static_cast<uint8_t>(word.first[0]) * stride];
    const uint64_t* second = &m.bySecond[static_cast<uint8_t>(word.first[1]) * stride];
    for (size_t w = 0; w < stride; ++w) chosen[w] &= first[w] | second[w] | m.ungated[w];
  }
  for (size_t w = 0; w < stride; ++w)
    for (uint64_t bits = chosen[w]; bits; bits &= bits - 1) {
      const auto k = static_cast<uint32_t>(w * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
      if (k < s->entryCount) tryEntry(s->firstEntry + k);
    }
}

const TQzDico::TCandidate* TQzDico::Candidates(const TKwSection* s, TInitialIndex& index, const TBlock& word,
                                               TPick pick, bool exact, uint32_t& count, uint32_t* from) {
  uint32_t key = 0;
  const auto admit = [&](std::vector<TCandidate>& out) {
    // An entry that may begin at the word has an alternative to begin with.
    const TInitialIndex::TGates& m = index.modes[exact ? 1 : 0];
    Pick(s, index, word, pick, exact, [&](uint32_t e) {
      if (const uint32_t alts = m.FirstAlts(e - s->firstEntry, word)) out.push_back({e, alts});
    });
  };
  if (!CandidateKey(word, key)) {
    FScratch.clear();
    admit(FScratch);
    count = static_cast<uint32_t>(FScratch.size());
    if (from) *from = UINT32_MAX;
    return FScratch.data();
  }
  auto& memo = index.candidates[pick][exact ? 1 : 0];
  if (memo.table.empty()) {
    // A large section's lists are worth keeping for more words.
    memo.bits = s->entryCount >= 128 ? kCandidateSlotBits : kCandidateSlotBits - 3;
    memo.table.resize(size_t{1} << memo.bits);
  }
  auto* cached = &memo.table[(key * 2654435761u) >> (32 - memo.bits)];
  if (cached->key != key) {
    if (memo.pool.size() >= kCandidatePoolMax) {
      memo.pool.clear();
      std::fill(memo.table.begin(), memo.table.end(), TInitialIndex::TCandidates::TSlot{});
      ++memo.flushes;
    }
    const auto start = static_cast<uint32_t>(memo.pool.size());
    admit(memo.pool);
    *cached = {key, start, static_cast<uint32_t>(memo.pool.size()) - start};
  }
  count = cached->count;
  if (from) *from = cached->from;
  return memo.pool.data() + cached->from;
}

// Each word of the list, with the entries `pick` names at it. A word met
// again gives the entries of that word alone the answer they gave the first
// time: they were counted then, or they do not match. The entries whose
// first words all failed on it fail again on every copy.
int32_t TQzDico::MatchEachWord(const TKwSection* s, TInitialIndex& index, const TBlockList& words,
                               uint32_t maximum, bool exact, const TBlock& context, TPick pick) {
  int32_t result = 0;
  const int32_t n = maximum == 0 ? words.Count() : std::min<int32_t>(words.Count(), static_cast<int32_t>(maximum));
  size_t slots = 64;
  while (slots < 2 * static_cast<size_t>(std::max(n, 0))) slots <<= 1;
  FSeen.assign(slots, TSeenSlot{});
  uint32_t distinct = 0;
  const size_t stride = (s->entryCount + 63) / 64;
  std::vector<uint64_t>& failed = FFailed;  // by distinct word, a bit per entry
  failed.clear();
  FWordLists.clear();
  for (int32_t i = 0; i < n; ++i) {
    const TBlock word = words.GetBlock(i);
    if (BlockIsEmpty(word)) continue;
    uint32_t hash = 2166136261u;
    for (uint32_t k = 0; k < word.length; ++k) hash = (hash ^ static_cast<uint8_t>(word.first[k])) * 16777619u;
    size_t slot = hash & (slots - 1);
    while (FSeen[slot].first &&
           !(FSeen[slot].length == word.length && std::memcmp(FSeen[slot].first, word.first, word.length) == 0))
      slot = (slot + 1) & (slots - 1);
    const bool repeated = FSeen[slot].first != nullptr;
    if (!repeated) {
      FSeen[slot] = {word.first, word.length, distinct++};
      failed.resize(failed.size() + stride, 0);
      FWordLists.push_back(TWordList{});
    }
    uint64_t* const failedHere = failed.data() + size_t{FSeen[slot].id} * stride;
    // A word met again has its list where the pool kept it.
    uint32_t count = 0;
    const TCandidate* candidates = nullptr;
    const auto& memo = index.candidates[pick][exact ? 1 : 0];
    TWordList& list = FWordLists[FSeen[slot].id];
    if (repeated && list.from != UINT32_MAX && list.flushes == memo.flushes) {
      candidates = memo.pool.data() + list.from;
      count = list.count;
    } else {
      candidates = Candidates(s, index, word, pick, exact, count, &list.from);
      list.count = count;
      list.flushes = memo.flushes;
    }
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t local = candidates[k].entry - s->firstEntry;
      if (repeated && (index.singleWord[local] || (failedHere[local >> 6] >> (local & 63) & 1))) continue;
      bool wordFailed = false;
      if (MatchEntryAt(Entry(candidates[k].entry), words, exact, context, i, wordFailed, candidates[k].firstAlts))
        ++result;
      else if (wordFailed)
        failedHere[local >> 6] |= uint64_t{1} << (local & 63);
    }
  }
  return result;
}

int32_t TQzDico::MatchWordList(std::string_view name, const TBlockList& words, uint32_t maximum, const TBlock& context) {
  const TKwSection* s = FindSection(name);
  if (!s || s->kind != skWords) return 0;
  ResetSection(s);
  return MatchEachWord(s, IndexFor(s), words, maximum, false, context, pkTolerant);
}

int32_t TQzDico::MatchWordListExact(std::string_view name, const TBlockList& words, uint32_t maximum,
                                    const TBlock& context) {
  const TKwSection* s = FindSection(name);
  if (!s || s->kind != skWords) return 0;
  ResetSection(s);
  return MatchEachWord(s, IndexFor(s), words, maximum, true, context, pkInitial);
}

void TQzDico::IndexWords(const TBlockList& words, TWordIndex& index) {
  const int32_t n = words.Count();
  struct TKey {
    int16_t initial, first, second;  // -1 for a word shorter than two bytes
  };
  std::vector<TKey> keys(static_cast<size_t>(n));
  index.shortWords.clear();
  for (int32_t i = 0; i < n; ++i) {
    const TBlock w = words.GetBlock(i);
    const bool two = !BlockIsEmpty(w) && w.length >= 2;
    keys[static_cast<size_t>(i)] = {int16_t{WordInitial(w)}, two ? int16_t{static_cast<uint8_t>(w.first[0])} : int16_t{-1},
                                    two ? int16_t{static_cast<uint8_t>(w.first[1])} : int16_t{-1}};
    if (!two) index.shortWords.push_back(i);
  }
  const auto sortBy = [&](TWordIndex::TPositions& p, int16_t TKey::*byte) {
    std::fill(std::begin(p.from), std::end(p.from), 0u);
    p.present = {};
    p.at.resize(static_cast<size_t>(n));
    for (const TKey& k : keys)
      if (k.*byte >= 0) ++p.from[k.*byte + 1];
    for (size_t b = 1; b < 257; ++b) {
      if (p.from[b] != 0) p.present[(b - 1) >> 6] |= uint64_t{1} << ((b - 1) & 63);
      p.from[b] += p.from[b - 1];
    }
    uint32_t fill[256] = {};
    for (int32_t i = 0; i < n; ++i) {
      const int b = keys[static_cast<size_t>(i)].*byte;
      if (b >= 0) p.at[p.from[b] + fill[b]++] = i;
    }
  };
  sortBy(index.byInitial, &TKey::initial);
  sortBy(index.byFirst, &TKey::first);
  sortBy(index.bySecond, &TKey::second);
  index.count = n;
}

bool TQzDico::MatchGroups(std::string_view name, const TBlockList& words, bool exact, const TKwEntry*& entry,
                          const TBlock& context, const TWordIndex* prepared) {
  entry = nullptr;
  const TKwSection* s = FindSection(name);
  if (!s || s->kind != skWords) return false;
  // Each call counts afresh, as a word list's match does: an entry matched
  // in one message must not be "already counted" in the next.
  ResetSection(s);
  const TInitialIndex& index = IndexFor(s);
  const TInitialIndex::TGates& m = index.modes[exact ? 1 : 0];
  // The words sorted by their initial and by their first two bytes: an
  // entry is tried only at the words whose initial it takes and that its
  // gates may admit. Whichever word an entry matches at, it is counted the
  // same.
  const int32_t n = words.Count();
  if (!prepared || prepared->count != n) {
    IndexWords(words, FGroupWords);
    prepared = &FGroupWords;
  }
  const TWordIndex& at = *prepared;
  // Words in order: a match's tolerance is that of the first word it is
  // found at.
  for (uint32_t k = 0; k < s->entryCount; ++k) {
    const TKwEntry* e = Entry(s->firstEntry + k);
    const auto tryAt = [&](int32_t i) {
      return index.MayBegin(k, words.GetBlock(i), exact) && MatchEntry(e, words, exact, context, i);
    };
    bool found = false;
    if (e->initial != 0) {
      // Positions of one initial are sorted already.
      for (uint32_t q = at.byInitial.from[e->initial]; q < at.byInitial.from[e->initial + 1] && !found; ++q)
        found = tryAt(at.byInitial.at[q]);
    } else if (m.ungatedEntry[k]) {
      for (int32_t i = 0; i < n && !found; ++i) found = tryAt(i);
    } else {
      // The words of the bytes the entry's gates let in, marked and read
      // back in order.
      FTried.assign((static_cast<size_t>(n) + 63) / 64, 0);
      const auto mark = [&](int32_t i) { FTried[static_cast<size_t>(i) / 64] |= uint64_t{1} << (i % 64); };
      const auto markBytes = [&](const TWordIndex::TPositions& p, const TByteSet& bytes) {
        for (unsigned w = 0; w < 4; ++w)
          for (uint64_t bits = bytes[w] & p.present[w]; bits; bits &= bits - 1) {
            const unsigned b = w * 64 + static_cast<unsigned>(std::countr_zero(bits));
            for (uint32_t q = p.from[b]; q < p.from[b + 1]; ++q) mark(p.at[q]);
          }
      };
      markBytes(at.byFirst, m.opens[k]);
      markBytes(at.bySecond, m.follows[k]);
      for (const int32_t i : at.shortWords) mark(i);
      for (size_t w = 0; w < FTried.size() && !found; ++w)
        for (uint64_t bits = FTried[w]; bits && !found; bits &= bits - 1)
          found = tryAt(static_cast<int32_t>(w * 64 + static_cast<size_t>(std::countr_zero(bits))));
    }
    if (found) {
      entry = e;
      return true;
    }
  }
  return false;
}

bool TQzDico::MatchAtStart(std::string_view name, const TBlockList& words, const TKwEntry*& entry,
                           const TBlock& context) {
  entry = nullptr;
  const TKwSection* s = FindSection(name);
  if (!s || s->kind != skWords || words.Count() == 0) return false;
  ResetSection(s);
  const uint8_t initial = WordInitial(words.GetBlock(0));
  for (uint32_t k = 0; k < s->entryCount; ++k) {
    const TKwEntry* e = Entry(s->firstEntry + k);
    if ((e->initial == 0 || e->initial == initial) && MatchEntry(e, words, true, context, 0)) {
      entry = e;
      return true;
    }
  }
  return false;
}

bool TQzDico::MatchNext(std::string_view name, const TBlock& text, bool reset, const TKwEntry*& entry) {
  entry = nullptr;
  const TKwSection* s = FindSection(name);
  if (!s) return false;
  switch (s->kind) {
    case skWords: return MatchWordSection(s, text, reset, entry);
    case skText: return MatchMaskSection(s, text, reset, entry);
    case skRegex: return MatchRegexSection(s, text, entry);
    default: return false;
  }
}

bool TQzDico::MatchWordSection(const TKwSection* section, const TBlock& text, bool reset, const TKwEntry*& entry) {
  entry = nullptr;
  if (!section || !FImage || section->kind != skWords || BlockIsEmpty(text)) return false;
  TBlockList words;
  SplitWords(text, words, 0);
  SplitCompounds(words, 0);
  // At each word, the first entry in section order that matches there: the
  // entries whose gates turn the word away cannot.
  TInitialIndex& index = IndexFor(section);
  for (int32_t i = 0; i < words.Count(); ++i) {
    if (reset) ResetSection(section);
    uint32_t count = 0;
    const TCandidate* candidates = Candidates(section, index, words.GetBlock(i), pkEvery, false, count);
    for (uint32_t k = 0; k < count; ++k) {
      bool wordFailed = false;
      if (MatchEntryAt(Entry(candidates[k].entry), words, false, TBlock{}, i, wordFailed, candidates[k].firstAlts)) {
        entry = Entry(candidates[k].entry);
        return true;
      }
    }
  }
  return false;
}

bool TQzDico::MatchMaskSection(const TKwSection* section, const TBlock& text, bool reset, const TKwEntry*& entry) {
  entry = nullptr;
  if (!section || !FImage || section->kind != skText) return false;
  if (reset) ResetSection(section);
  for (uint32_t k = 0; k < section->entryCount; ++k) {
    const TKwEntry* e = Entry(section->firstEntry + k);
    TEntryCounters& c = FCounters[section->firstEntry + k];
    if (c.matched != 0 && !(e->flags & kfRepeatable)) continue;
    TBlock mask = EntryText(e);
    const int32_t bar = BlockPosChar(mask, '|');
    if (bar >= 0) BlockSkip(mask, static_cast<uint32_t>(bar) + 1);
    if (BlockMatchWildcard(text, mask)) {
      ++c.matched;
      ++c.total;
      entry = e;
      return true;
    }
  }
  return false;
}

bool TQzDico::MatchRegexSection(const TKwSection* section, const TBlock& text, const TKwEntry*& entry) {
  entry = nullptr;
  if (!section || !FImage || section->kind != skRegex) return false;
  for (uint32_t k = 0; k < section->entryCount; ++k) {
    const TKwEntry* e = Entry(section->firstEntry + k);
    if (BlockRegexMatch(text, EntryText(e))) {
      entry = e;
      return true;
    }
  }
  return false;
}

bool TQzDico::MatchText(std::string_view name, const TBlock& text, const TKwEntry*& entry) {
  entry = nullptr;
  if (!FImage || BlockIsEmpty(text)) return false;
  const TKwSection* s = FindSection(name);
  return s && s->kind == skRegex && MatchRegexSection(s, text, entry);
}

bool TQzDico::FindMaskEntry(std::string_view name, const TBlock& text, const TKwEntry*& entry) {
  entry = nullptr;
  const TKwSection* s = FindSection(name);
  if (!s || s->kind != skText) return false;
  for (uint32_t k = 0; k < s->entryCount; ++k) {
    const TKwEntry* e = Entry(s->firstEntry + k);
    if (BlockMatchWildcard(text, EntryText(e))) {
      entry = e;
      return true;
    }
  }
  return false;
}

bool TQzDico::CountMatches(std::string_view name, const TBlock& text, bool reset) {
  return CountMatches(FindSection(name), text, reset);
}

bool TQzDico::CountMatches(const TKwSection* s, const TBlock& text, bool reset) {
  if (!s || !FImage || s->kind != skText) return false;
  bool any = false;
  for (uint32_t k = 0; k < s->entryCount; ++k) {
    const TKwEntry* e = Entry(s->firstEntry + k);
    TEntryCounters& c = FCounters[s->firstEntry + k];
    if (!reset && c.matched != 0 && !(e->flags & kfRepeatable)) continue;
    if (BlockMatchWildcard(text, EntryText(e))) {
      ++c.matched;
      ++c.total;
      any = true;
    }
  }
  return any;
}

bool TQzDico::MatchRegexList(std::string_view name, const TBlockList& words) {
  const TKwSection* s = FindSection(name);
  if (!s || s->kind != skRegex) return false;
  ResetSection(s);
  bool any = false;
  for (uint32_t k = 0; k < s->entryCount; ++k) {
    const TKwEntry* e = Entry(s->firstEntry + k);
    const TBlock pattern = EntryText(e);
    for (int32_t i = 0; i < words.Count(); ++i)
      if (BlockRegexMatch(words.GetBlock(i), pattern)) {
        ++FCounters[s->firstEntry + k].matched;
        ++FCounters[s->firstEntry + k].total;
        any = true;
      }
  }
  return any;
}

bool TQzDico::FindAssignment(std::string_view name, std::string_view key, TBlock& value) {
  value = {};
  const TKwSection* s = FindSection(name);
  if (!s || s->kind != skText) return false;
  for (uint32_t k = 0; k < s->entryCount; ++k) {
    TBlock text = EntryText(Entry(s->firstEntry + k));
    if (BlockParseNameSep(text, key, '=')) {
      value = text;
      return true;
    }
  }
  return false;
}

bool TQzDico::FindGuiltyWords(TBlock& text, std::string_view name, uint32_t maximum) {
  if (!FImage || BlockIsEmpty(text)) return false;
  const TKwSection* s = FindSection(name);
  if (!s) return false;
  const auto separator = [](char c) { return InClass(c, ccBlank | ccPunct | ccJoiner | ccAccentMark); };
  bool result = false;
  uint32_t j = 0;
  while (j < text.length && separator(text.first[j])) ++j;
  uint32_t starts = 0;
  while (j < text.length && (maximum == 0 || starts < maximum)) {
    ++starts;
    const TBlock here = BlockFromBuffer(text.first + j, text.length - j);
    for (uint32_t k = 0; k < s->entryCount; ++k) {
      const TKwEntry* e = Entry(s->firstEntry + k);
      TBlock pattern = e->flags & kfText ? EntryText(e) : TBlock{};
      BlockTrimRight(pattern);
      if (BlockIsEmpty(pattern)) continue;
      // A pattern that opens with a letter or digit takes the word's first
      // byte as it is (no look-alike before an exact letter).
      const auto p0 = static_cast<uint8_t>(pattern.first[0]);
      if (pattern.length > 1 && p0 != '&' && !separator(pattern.first[0]) &&
          FoldLower[p0] != FoldLower[static_cast<uint8_t>(here.first[0])])
        continue;
      TGuiltyState state;
      const uint32_t covered = GuiltyMatch(here, pattern, state);
      if (covered == 0) continue;
      result = true;
      if (state.obfuscated) {
        ++FCounters[s->firstEntry + k].matched;
        ++FCounters[s->firstEntry + k].total;
        for (uint32_t b = 0; b < covered; ++b)
          text.first[j + b] = b < pattern.length && pattern.first[b] != '&' ? pattern.first[b] : ' ';
      }
      break;
    }
    while (j < text.length && !separator(text.first[j])) ++j;
    while (j < text.length && separator(text.first[j])) ++j;
  }
  return result;
}

bool TQzDico::MatchSkeleton(std::string_view name, const TBlockList& words, const TKwEntry*& entry) {
  entry = nullptr;
  const TKwSection* s = FindSection(name);
  if (!s) return false;
  const auto consonant = [](char c) { return InClass(c, ccConsonant); };
  for (uint32_t k = 0; k < s->entryCount; ++k) {
    const TKwEntry* e = Entry(s->firstEntry + k);
    if (!(e->flags & kfText)) continue;
    const TBlock pattern = EntryText(e);
    if (BlockIsEmpty(pattern)) continue;
    for (int32_t i = 0; i < words.Count(); ++i) {
      const TBlock word = words.GetBlock(i);
      if (BlockIsEmpty(word)) continue;
      uint32_t a = 0, b = 0;
      bool matched = false, failed = false;
      while (a < pattern.length && b < word.length) {
        const char c = pattern.first[a];
        if (c == '*') {
          matched = true;
          break;
        }
        if (consonant(c))
          while (b < word.length && !consonant(word.first[b])) ++b;
        if (b >= word.length || word.first[b] != c) {
          failed = true;
          break;
        }
        ++a;
        ++b;
      }
      if (!matched && !failed) {
        while (b < word.length && !consonant(word.first[b])) ++b;
        matched = b == word.length && (a == pattern.length || pattern.first[a] == '*');
      }
      if (matched) {
        entry = e;
        return true;
      }
    }
  }
  return false;
}
