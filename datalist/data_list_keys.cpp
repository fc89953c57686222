// Keys of a data list: setting the key column, building the key list and
// replacing a key value across the rows.
#include <algorithm>
#include <deque>

#include "datalist/data_list.h"
#include "datalist/data_list_lock.h"
#include "datalist/row_keys.h"
#include "foundation/util.h"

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
    // Value keys are the fields where they lie; other kinds make their texts.
    const bool inPlace = spec.Kind == kkValue;
    std::vector<std::string_view> texts;
    std::deque<std::string> made;
    if (!inPlace)
        texts.reserve(size_t(count));
    bool ok = true;
    for (int r = 0; r < count; ++r) {
        TRow* row = list.GetRow(r);
        if (row) {
            if (inPlace)
                row->MarkParsed();
            else
                ForEachRowKey(row, i, spec, [&](std::string_view key) {
                    made.emplace_back(key);
                    texts.push_back(made.back());
                });
        }
        if (((r & 255) == 0 || r == count - 1) && StepProgress(r, count, pumpSteps) && pumpSteps) {
            ok = false;
            break;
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
        keyList.LoadBulk(texts);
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
