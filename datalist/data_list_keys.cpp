// Keys of a data list: setting the key column, building the key list and
// replacing a key value across the rows.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "datalist/data_list.h"
#include "datalist/data_list_lock.h"
#include "datalist/engine_captions.h"
#include "datalist/row.h"
#include "datalist/row_keys.h"
#include "foundation/text_kernel.h"
#include "foundation/util.h"

namespace {

// The distinct keys of a pass over the rows with their counts, found by
// hashing their folded texts: a list of a million rows has a few hundred
// domains, and sorting a million copies of them to count them cost more
// than the rest of the key view. Texts equal but for case and accents are
// one key, which keeps the text of the first row (lowest position) that
// has it, whatever order the counters saw the rows in.
class TKeyCounter {
public:
    TKeyCounter() : FSlots(1024) {}

    // Counts `key` seen at row position `pos`; with `fold`, the key is the
    // text folded (kept so).
    void Add(std::string_view key, uint32_t pos, bool fold) { Add(key, FoldHash(key), pos, 1, fold); }

    // Counts every key of `other` (counted over other rows).
    void Merge(const TKeyCounter& other)
    {
        for (const Slot& slot : other.FSlots)
            if (slot.Key) {
                const Key& k = other.FKeys[slot.Key - 1];
                Add(std::string_view(other.FTexts.data() + k.Offset, k.Length), slot.Hash, k.First, k.Count, false);
            }
    }

    // The keys in the order this counter met them; the views last as long
    // as the counter.
    void Take(std::vector<std::string_view>& texts, std::vector<int32_t>& counts) const
    {
        texts.clear();
        counts.clear();
        for (const Key& k : FKeys) {
            texts.emplace_back(FTexts.data() + k.Offset, k.Length);
            counts.push_back(k.Count);
        }
    }

private:
    struct Slot {
        uint64_t Hash = 0;
        uint32_t Key = 0;   // index in FKeys plus one; 0 for a free slot
    };
    struct Key {
        size_t Offset;
        uint32_t Length;
        int32_t Count;
        uint32_t First;   // the lowest row position seen with the key
    };

    void Add(std::string_view key, uint64_t hash, uint32_t pos, int32_t count, bool fold)
    {
        if ((FKeys.size() + 1) * 4 > FSlots.size() * 3)
            Grow();
        const size_t mask = FSlots.size() - 1;
        for (size_t s = size_t(hash) & mask;; s = (s + 1) & mask) {
            Slot& slot = FSlots[s];
            if (!slot.Key) {
                FKeys.push_back(Key{Store(key, fold), uint32_t(key.size()), count, pos});
                slot = Slot{hash, uint32_t(FKeys.size())};
                return;
            }
            if (slot.Hash == hash) {
                Key& k = FKeys[slot.Key - 1];
                const char* text = FTexts.data() + k.Offset;
                // Lengths differ where a ligature reads as two letters.
                if ((k.Length == key.size() && std::memcmp(text, key.data(), key.size()) == 0)
                    || CompareFoldBuf(text, int(k.Length), key.data(), int(key.size())) == 0) {
                    k.Count += count;
                    if (pos < k.First) {
                        k.First = pos;
                        k.Offset = Store(key, fold);
                    }
                    return;
                }
            }
        }
    }

    size_t Store(std::string_view key, bool fold)
    {
        const size_t at = FTexts.size();
        FTexts.append(key);
        if (fold && !key.empty())
            FoldBuf(FTexts.data() + at, int(key.size()));
        return at;
    }

    // Up to eight bytes from p, folded, in one number: plain ASCII (the
    // common case) lowered in place, other bytes through the table.
    static uint64_t FoldedWord(const unsigned char* p, size_t n)
    {
        uint64_t w = 0;
        std::memcpy(&w, p, n);
        constexpr uint64_t Ones = 0x0101010101010101ull, High = 0x8080808080808080ull;
        if (w & High) {
            w = 0;
            for (size_t b = 0; b < n; ++b)
                w |= uint64_t(FoldTable[p[b]]) << (8 * b);
            return w;
        }
        // Bytes from 'A' to 'Z' (no byte is above 0x7F, so no carry crosses).
        const uint64_t upper = ((w + (0x80 - 'A') * Ones) & ~(w + (0x80 - 'Z' - 1) * Ones)) & High;
        return w | (upper >> 2);
    }

    // Eight folded bytes at a time; a text with a ligature is hashed as
    // FoldedText reads it, so that "Œuvre" and "oeuvre" meet.
    static uint64_t FoldHash(std::string_view text)
    {
        if (HasLigatureOE(text)) {
            const std::string folded = FoldedText(text);
            return FoldHashBytes(folded);
        }
        return FoldHashBytes(text);
    }

    static uint64_t FoldHashBytes(std::string_view text)
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
        const size_t n = text.size();
        constexpr uint64_t M = 0xFF51AFD7ED558CCDull;
        uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            h = (h ^ FoldedWord(p + i, 8)) * M;
            h ^= h >> 32;
        }
        if (i < n)
            h = (h ^ FoldedWord(p + i, n - i)) * M;
        h ^= h >> 29;
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 32);
    }

    void Grow()
    {
        std::vector<Slot> grown(FSlots.size() * 2);
        const size_t mask = grown.size() - 1;
        for (const Slot& slot : FSlots) {
            if (!slot.Key)
                continue;
            size_t s = size_t(slot.Hash) & mask;
            while (grown[s].Key)
                s = (s + 1) & mask;
            grown[s] = slot;
        }
        FSlots.swap(grown);
    }

    std::vector<Slot> FSlots;
    std::vector<Key> FKeys;
    std::string FTexts;
};

// Counts the keys of rows[from, to) (their positions in the list) for
// field i seen through `spec`; nil rows have none. Split rows only are read
// (any thread may run this); the positions of the others go to `unsplit`,
// or with `split` they are split here (the UI thread only).
void CountKeys(TKeyCounter& counter, TRow* const* rows, size_t from, size_t to, int i, const TKeySpec& spec,
               bool split, std::vector<uint32_t>* unsplit)
{
    // A group of rows is read in a tight pass first (row, field table),
    // whose waits on memory the processor overlaps, then their texts,
    // fetched ahead: after a sort the rows lie all over memory, and a pass
    // reading row, field table and text in turn costs three waits a row.
    constexpr size_t Group = 64, TextAhead = 8;
    struct Read {
        std::string_view View;
        uint8_t State;   // 0 no row, 1 not split, 2 short of the field, 3 tagged, 4 untagged
    };
    Read read[Group];
    std::string scratch;
    for (size_t g = from; g < to; g += Group) {
        const size_t m = std::min(Group, to - g);
        for (size_t j = 0; j < m; ++j) {
            if (g + Group + j < to)
                __builtin_prefetch(rows[g + Group + j]);
            TRow* row = rows[g + j];
            Read& r = read[j];
            if (!row) {
                r.State = 0;
                continue;
            }
            if (split)
                row->MarkParsed();
            if (!row->IsSplit()) {
                r.State = 1;
                continue;
            }
            r.View = row->GetFieldView(i);
            r.State = i >= row->GetFieldTableCount() ? 2 : row->GetFlag(rfTagged) ? 3 : 4;
        }
        for (size_t j = 0; j < std::min(m, TextAhead); ++j)
            __builtin_prefetch(read[j].View.data());
        for (size_t j = 0; j < m; ++j) {
            if (j + TextAhead < m)
                __builtin_prefetch(read[j + TextAhead].View.data());
            const Read& r = read[j];
            const uint32_t pos = uint32_t(g + j);
            if (r.State < 2) {
                if (r.State == 1)
                    unsplit->push_back(pos);
                continue;
            }
            if (spec.Kind == kkEveryWord) {
                TBufSlice cursor{r.View.data(), int(r.View.size())};
                TBufSlice word;
                while (NextWordBuf(cursor, word)) {
                    scratch = CopyUnquoted(word.Ptr, word.Len);
                    counter.Add(scratch, pos, false);
                }
                continue;
            }
            // A row short of the field has the empty key.
            if (r.State == 2) {
                counter.Add({}, pos, false);
                continue;
            }
            bool fold = false;
            std::string_view key = KeyPartOf(r.View, r.State == 3, spec, scratch, fold);
            counter.Add(key, pos, fold);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Keys

void TCustomDataList::SetKey(int i, const TKeySpec& spec, bool force)
{
    if (i < 0 || i >= GetFieldCount())
        i = -1;
    TFieldDef* def = i >= 0 ? Fields().GetFieldDef(i) : nullptr;
    if (!force && def == FKeyFieldDef && KeySpecEquals(spec, FKeySpec))
        return;
    FKeyList->BeginUpdate();
    // The new key column is in force while its keys are built, so that the
    // value keys can refer to the rows (and a row changed meanwhile is
    // counted against the list being built, which the build then replaces).
    const TKeySpec oldSpec = FKeySpec;
    FKeyFieldDef = def;
    FKeyFieldIndex = i;
    FKeySpec = spec;
    bool ok = false;
    try {
        ok = BuildKeys(*FKeyList, i, true, nullptr, spec);
    } catch (...) {
        FKeyList->Clear();
        FKeyFieldDef = nullptr;
        FKeyFieldIndex = -1;
        FKeySpec = oldSpec;
        FKeyList->EndUpdate();
        throw;
    }
    if (!ok) {
        FKeyFieldDef = nullptr;
        FKeyFieldIndex = -1;
        FKeySpec = oldSpec;
        FKeyList->Clear();
    }
    FKeyResetPending = false;
    FKeyList->EndUpdate();
    FFilters->Clear();
}

int TCustomDataList::GetKeyField() const { return FKeyFieldDef ? Fields().IndexOf(FKeyFieldDef) : -1; }

bool TCustomDataList::IsKeyEditable() const { return GetKeyField() >= 0 && IsKeyKindEditable(FKeySpec.Kind); }

bool TCustomDataList::BuildKeys(TKeyList& keyList, int i, bool pump, const TRowList* rows, const TKeySpec& spec)
{
    if (i == -1 || spec.Kind == kkNone) {
        keyList.Clear();
        return true;
    }
    const TRowList& list = rows ? *rows : *FRows;
    TDataListProgressScope progress(*this);
    keyList.BeginUpdate();
    keyList.Clear();
    const int count = list.GetCount();
    const bool pumpSteps = pump && spec.Kind != kkEveryWord;
    // Value keys are the fields where they lie; other kinds are counted.
    const bool inPlace = spec.Kind == kkValue;
    TKeyCounter counter;
    bool ok = true;
    if (inPlace) {
        for (int r = 0; r < count; ++r) {
            if (TRow* row = list.GetRow(r))
                row->MarkParsed();
            if (((r & 255) == 0 || r == count - 1) && StepProgress(r, count, pumpSteps) && pumpSteps) {
                ok = false;
                break;
            }
        }
    } else {
        // Blocks of rows counted on worker threads, then merged (a key keeps
        // the text of its lowest position whatever thread saw it first);
        // progress and the event loop between blocks.
        const unsigned threads = WorkerThreads(8);
        constexpr int Block = 1 << 18;
        std::vector<TKeyCounter> parts;
        std::vector<std::vector<uint32_t>> unsplit;
        for (int r0 = 0; r0 < count; r0 += Block) {
            // A pumped step may have let rows come or go: the rows are
            // taken again for each block.
            const size_t end = size_t(std::min(std::min(count, r0 + Block), list.GetCount()));
            const size_t from = std::min(size_t(r0), end);
            TRow* const* rows = list.Data();
            const unsigned slices = end - from < 65536 ? 1u : threads;
            if (slices == 1) {
                CountKeys(counter, rows, from, end, i, spec, true, nullptr);
            } else {
                // The workers take runs of rows in turn, each counting into
                // a counter of its own (the calling thread into the list's):
                // a worker the system sets aside holds up one run only.
                constexpr size_t Run = 16384;
                std::atomic<size_t> next{0};
                parts.assign(slices - 1, TKeyCounter());
                unsplit.assign(slices, {});
                RunOnThreads(slices, [&](unsigned s) {
                    TKeyCounter& part = s == 0 ? counter : parts[s - 1];
                    for (size_t at = from + next.fetch_add(Run); at < end; at = from + next.fetch_add(Run))
                        CountKeys(part, rows, at, std::min(end, at + Run), i, spec, false, &unsplit[s]);
                });
                for (const TKeyCounter& part : parts)
                    counter.Merge(part);
                // Rows not split yet are split and counted here.
                for (const auto& positions : unsplit)
                    for (uint32_t k : positions)
                        CountKeys(counter, rows, k, k + 1, i, spec, true, nullptr);
            }
            const int last = int(end) - 1;
            if (StepProgress(last, count, pumpSteps) && pumpSteps) {
                ok = false;
                break;
            }
        }
    }
    if (ok && inPlace) {
        // The rows as they are now: a pumped step may have let rows come or
        // go. All are split here, on this thread, before worker threads
        // read them.
        const int now = list.GetCount();
        int nils = 0;
        for (int r = 0; r < now; ++r)
            if (TRow* row = list.GetRow(r))
                row->MarkParsed();
            else
                ++nils;
        std::vector<TRow*> present;   // rows a view holds as nil add no key
        if (nils > 0)
            for (int r = 0; r < now; ++r)
                if (TRow* row = list.GetRow(r))
                    present.push_back(row);
        TRow* const* keyed = nils > 0 ? present.data() : list.Data();
        const size_t keyedCount = size_t(now - nils);
        // Only the list's own key list, over its own rows with the key column
        // in force, is kept in step with the rows: only its keys may refer to
        // them.
        if (&keyList == FKeyList.get() && &list == FRows.get() && i == FKeyFieldIndex)
            keyList.LoadRows(keyed, keyedCount, i);
        else
            keyList.LoadBulk(keyedCount, [keyed, i](size_t k) { return keyed[k]->GetFieldView(i); });
    } else if (ok) {
        std::vector<std::string_view> texts;
        std::vector<int32_t> counts;
        counter.Take(texts, counts);
        keyList.LoadCounted(texts, counts);
    }
    keyList.EndUpdate();
    return ok;
}

void TCustomDataList::TagCaptionsChanged(std::string_view oldTagged, std::string_view oldUntagged)
{
    if (FKeySpec.Kind != kkTagCaption || FKeyFieldIndex < 0)
        return;
    const std::string tagged(oldTagged), untagged(oldUntagged);  // the texts may view a key item
    FFilters->Suspend();
    FFilters->ReplaceAcceptedValue(FKeyFieldIndex, FKeySpec, EngineCaptions().Tagged, tagged);
    FFilters->ReplaceAcceptedValue(FKeyFieldIndex, FKeySpec, EngineCaptions().Untagged, untagged);
    FKeyList->BeginUpdate();
    BuildKeys(*FKeyList, FKeyFieldIndex, true, nullptr, FKeySpec);
    FKeyList->EndUpdate();
    FFilters->Resume();
}

void TCustomDataList::ReplaceKeyValue(std::string_view oldText, std::string_view newText)
{
    if (FKeyFieldIndex < 0 || !IsKeyKindEditable(FKeySpec.Kind) || oldText == newText || !FKeyList->Contains(oldText))
        return;
    const std::string from(oldText), to(newText);   // the texts may view a key item
    TDataListUpdateLock lock(*this);
    // The rows change below with key maintenance set aside.
    FKeyList->CopyRowTexts();
    TDataListProgressScope progress(*this);
    const int field = FKeyFieldIndex;
    const TKeySpec spec = FKeySpec;
    FKeyFieldIndex = -1;   // key maintenance set aside while the rows change
    const int count = GetRowCount();
    for (int r = 0; r < count; ++r) {
        TRow* row = GetRow(r);
        if (row->CompareToValue(field, spec, from) == 0) {
            std::string v(row->GetFieldView(field));
            size_t len = v.size();
            switch (spec.Kind) {
            case kkValue: row->SetField(field, to); break;
            case kkDomain: row->ReplaceDomain(field, to); break;
            case kkLeft: {
                size_t start = std::min<size_t>(spec.B, len);
                size_t n = std::min<size_t>(spec.A, len - start);
                row->SetField(field, v.substr(0, start) + to + v.substr(start + n));
                break;
            }
            case kkRight: {
                size_t end = len > spec.B ? len - spec.B : 0;
                size_t n = std::min<size_t>(spec.A, end);
                row->SetField(field, v.substr(0, end - n) + to + v.substr(end));
                break;
            }
            case kkFirstWord: row->SetField(field, ReplaceFirstIgnoreCase(v, from, to)); break;
            case kkEveryWord: row->SetField(field, ReplaceAllIgnoreCase(v, from, to)); break;
            case kkTopLevel: row->ReplaceTopLevel(field, to); break;
            case kkMiddle:
                if (size_t(spec.A) + spec.B < len)
                    row->SetField(field, v.substr(0, spec.A) + to + v.substr(len - spec.B));
                break;
            default: break;
            }
        }
        if ((r & 255) == 0)
            StepProgress(r, count, true);
    }
    FKeyFieldIndex = field;
    FFilters->ReplaceAcceptedValue(field, spec, to, from);
    FKeyList->Rename(from, to);
    FKeyFieldIndex = GetKeyField();
    if (FKeyFieldIndex < 0) {
        FKeyFieldDef = nullptr;
    } else if (!BuildKeys(*FKeyList, FKeyFieldIndex, false, nullptr, spec)) {
        FKeyFieldDef = nullptr;
        FKeyFieldIndex = -1;
    }
    FFilters->Apply(nullptr, false);
}

std::string TCustomDataList::DisplayKeyText(int k) const { return FKeyList->GetKeyName(k); }
