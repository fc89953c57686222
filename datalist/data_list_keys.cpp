// Keys of a data list: setting the key column, building the key list and
// replacing a key value across the rows.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "datalist/data_list.h"
#include "datalist/data_list_lock.h"
#include "datalist/row.h"
#include "datalist/row_keys.h"
#include "foundation/text_kernel.h"
#include "foundation/util.h"

namespace {

// The distinct keys of a pass over the rows with their counts, found by
// hashing their folded texts: a list of a million rows has a few hundred
// domains, and sorting a million copies of them to count them cost more
// than the rest of the key view. Texts equal but for case and accents are
// one key, which keeps the text seen first.
class TKeyCounter {
public:
    TKeyCounter() : FSlots(1024) {}

    void Add(std::string_view key)
    {
        if ((FKeys.size() + 1) * 4 > FSlots.size() * 3)
            Grow();
        const uint64_t hash = FoldHash(key);
        const size_t mask = FSlots.size() - 1;
        for (size_t s = size_t(hash) & mask;; s = (s + 1) & mask) {
            Slot& slot = FSlots[s];
            if (!slot.Key) {
                FKeys.push_back(Key{FTexts.size(), key.size(), 1});
                FTexts.append(key);
                slot = Slot{hash, uint32_t(FKeys.size())};
                return;
            }
            if (slot.Hash == hash) {
                Key& k = FKeys[slot.Key - 1];
                if (k.Length == key.size()
                    && CompareFoldBuf(FTexts.data() + k.Offset, int(k.Length), key.data(), int(key.size())) == 0) {
                    ++k.Count;
                    return;
                }
            }
        }
    }

    // The keys in the order first seen; the views last as long as the counter.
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
        size_t Length;
        int32_t Count;
    };

    static uint64_t FoldHash(std::string_view text)
    {
        uint64_t h = 0xCBF29CE484222325ull ^ text.size();
        for (char c : text)
            h = (h ^ FoldTable[uint8_t(c)]) * 0x100000001B3ull;
        return h ^ (h >> 29);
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
        std::string scratch;
        for (int r0 = 0; r0 < count; r0 += 256) {
            // A pumped step may have let rows come or go: the rows are
            // taken again for each block.
            const int end = std::min(std::min(count, r0 + 256), list.GetCount());
            TRow* const* rows = list.Data();
            ForEachFieldView(rows, size_t(std::min(r0, end)), size_t(end), i, [&](size_t k, std::string_view v) {
                TRow* row = rows[k];
                if (!row)
                    return;
                if (spec.Kind != kkEveryWord) {
                    // A row short of the field has the empty key.
                    const bool has = i < row->GetFieldTableCount();
                    counter.Add(has ? KeyTextOf(v, row->GetFlag(rfTagged), spec, scratch) : std::string_view());
                    return;
                }
                TBufSlice cursor{v.data(), int(v.size())};
                TBufSlice word;
                while (NextWordBuf(cursor, word)) {
                    scratch = CopyUnquoted(word.Ptr, word.Len);
                    counter.Add(scratch);
                }
            });
            const int last = std::min(count, r0 + 256) - 1;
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
