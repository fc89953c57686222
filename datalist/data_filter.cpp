/*
 * Keeps the accepted key values per column and marks a row with rfFiltered when at least one
 * filter matches it. Clear, SetOnly and the value edits bracket themselves with Suspend and Resume
 * and note changes in FDirty, so that the outermost Resume runs Apply once for a whole group of
 * edits. Apply first drops the filters whose column or values are gone, then goes through the
 * rows. The values of a filter stay sorted by CompareNoCase, on which the binary searches depend.
 */
#include "datalist/data_filter.h"

#include <algorithm>

#include "datalist/data_list.h"
#include "foundation/text_kernel.h"

namespace {

// Compares byte by byte through LowerTable; a text that is the start of a longer one sorts before
// it, so "ab" comes before "ABC". The casts keep bytes above 127 from turning into negative
// indexes.
int CompareNoCase(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        unsigned char x = LowerTable[uint8_t(a[k])], y = LowerTable[uint8_t(b[k])];
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

struct NoCaseLess {
    bool operator()(const std::string& a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
};

}  // namespace

bool TFilterItem::HasValue(std::string_view value) const
{
    // lower_bound gives the first value not less than the one asked for, which can be a different
    // one; hence the test for equality.
    auto it = std::lower_bound(Values.begin(), Values.end(), value, NoCaseLess());
    return it != Values.end() && CompareNoCase(*it, value) == 0;
}

bool TFilterItem::AddValue(std::string_view value)
{
    auto it = std::lower_bound(Values.begin(), Values.end(), value, NoCaseLess());
    // A value that differs only in case counts as present and the first spelling stays: after
    // "Paris", adding "PARIS" returns false.
    if (it != Values.end() && CompareNoCase(*it, value) == 0)
        return false;
    Values.insert(it, std::string(value));
    return true;
}

bool TFilterItem::DropValue(std::string_view value)
{
    auto it = std::lower_bound(Values.begin(), Values.end(), value, NoCaseLess());
    if (it == Values.end() || CompareNoCase(*it, value) != 0)
        return false;
    Values.erase(it);
    return true;
}

TDataFilterList::TDataFilterList(TCustomDataList* dataList) : FDataList(dataList) {}
TDataFilterList::~TDataFilterList() = default;

void TDataFilterList::Suspend()
{
    // Only the outermost level resets FDirty; a nested Suspend must not lose a change noted before
    // it.
    if (FSuspendCount++ == 0)
        FDirty = false;
}

void TDataFilterList::Resume()
{
    // An unmatched Resume leaves the counter at 0. With two levels open, the first Resume goes
    // from 2 to 1 and returns; the second reaches 0 and goes on.
    if (FSuspendCount <= 0 || --FSuspendCount > 0)
        return;
    if (FDirty) {
        FDataList->BeginUpdate();
        // EndUpdate has to answer BeginUpdate when Apply throws, too.
        try {
            Apply(nullptr, false);
        } catch (...) {
            FDataList->EndUpdate();
            throw;
        }
        FDataList->EndUpdate();
    }
}

TFilterItem* TDataFilterList::FindFilter(int i, const TKeySpec& spec) const
{
    TFieldDef* def = FDataList->Fields().GetFieldDef(i);
    if (!def)
        return nullptr;
    // One column can carry several filters that differ in Spec. A filter whose FieldDef was set to
    // null is not found, since def is not null here.
    for (const auto& item : FItems)
        if (item->FieldDef == def && KeySpecEquals(item->Spec, spec))
            return item.get();
    return nullptr;
}

void TDataFilterList::Clear()
{
    Suspend();
    if (!FItems.empty())
        FDirty = true;
    FItems.clear();
    Resume();
}

void TDataFilterList::SetOnly(int i, const TKeySpec& spec, std::string_view value)
{
    Suspend();
    FItems.clear();
    // The Suspend and Resume inside AddValue are nested here, so the rows are marked once, by the
    // last Resume. FDirty is set again below because AddValue returns early for a column without a
    // definition, and the clearing must still take effect.
    AddValue(i, spec, value);
    FDirty = true;
    Resume();
}

void TDataFilterList::AddValue(int i, const TKeySpec& spec, std::string_view value)
{
    TFieldDef* def = FDataList->Fields().GetFieldDef(i);
    if (!def)
        return;
    Suspend();
    TFilterItem* item = FindFilter(i, spec);
    if (!item) {
        FItems.push_back(std::make_unique<TFilterItem>());
        item = FItems.back().get();
        item->FieldDef = def;
        item->Spec = spec;
    }
    item->AddValue(value);
    FDirty = true;
    Resume();
}

void TDataFilterList::DropValue(int i, const TKeySpec& spec, std::string_view value)
{
    TFilterItem* item = FindFilter(i, spec);
    if (!item || !item->HasValue(value))
        return;
    Suspend();
    item->DropValue(value);
    // After this erase, item points to a destroyed object.
    if (item->Values.empty())
        FItems.erase(std::find_if(FItems.begin(), FItems.end(), [item](const auto& p) { return p.get() == item; }));
    FDirty = true;
    Resume();
}

void TDataFilterList::ReplaceAcceptedValue(int i, const TKeySpec& spec, std::string_view newValue, std::string_view oldValue)
{
    TFilterItem* item = FindFilter(i, spec);
    if (!item || !item->HasValue(oldValue))
        return;
    Suspend();
    // Copied first, as newValue may be a view of the very string that DropValue erases. If the new
    // value is already accepted, the two entries merge into one.
    std::string replacement(newValue);
    item->DropValue(oldValue);
    item->AddValue(replacement);
    FDirty = true;
    Resume();
}

bool TDataFilterList::IsValueAccepted(int i, const TKeySpec& spec, std::string_view value) const
{
    TFilterItem* item = FindFilter(i, spec);
    return item && item->HasValue(value);
}

void TDataFilterList::Refresh()
{
    Suspend();
    Resume();
}

void TDataFilterList::Apply(const TKeyList* keyList, bool clearAll)
{
    FDirty = false;
    if (clearAll) {
        FItems.clear();
    } else {
        // Backwards, so that erasing entry k does not shift the ones still to visit. FieldIndex is
        // looked up anew because the column may have moved since the last run.
        for (int k = GetCount() - 1; k >= 0; --k) {
            TFilterItem* item = FItems[size_t(k)].get();
            int index = FDataList->Fields().IndexOf(item->FieldDef);
            item->FieldIndex = index;
            if (index >= 0 && keyList) {
                auto& values = item->Values;
                values.erase(std::remove_if(values.begin(), values.end(),
                                            [keyList](const std::string& v) { return !keyList->Contains(v); }),
                             values.end());
            }
            if (index < 0 || item->Values.empty())
                FItems.erase(FItems.begin() + k);
        }
    }
    TDataRowList& rows = FDataList->Rows();
    const int count = rows.GetCount();
    if (!FItems.empty()) {
        bool aborted = false;
        int accepted = 0;
        FDataList->BeginProgress();
        for (int r = 0; r < count; ++r) {
            TRow* row = rows.GetRow(r);
            bool keep = false;
            // One match is enough, even between filters on different columns: they widen the
            // selection, not narrow it.
            for (const auto& item : FItems) {
                for (const std::string& value : item->Values)
                    if (row->CompareToValue(item->FieldIndex, item->Spec, value) == 0) {
                        keep = true;
                        break;
                    }
                if (keep)
                    break;
            }
            row->SetFlag(rfFiltered, keep);
            accepted += keep;
            // A stopped pass leaves the later rows with their former flags, and the filters stay,
            // since accepted then covers only part of the list.
            if (FDataList->StepProgress(r + 1, count, false)) {
                aborted = true;
                break;
            }
        }
        FDataList->EndProgress();
        // A filter that would hide every row is dropped.
        if (!aborted && accepted == 0 && count > 0)
            FItems.clear();
    }
    // Without filters each row counts as kept. After the drop above, this also takes back the
    // false flags the loop has just set.
    if (FItems.empty())
        for (int r = 0; r < count; ++r)
            rows.GetRow(r)->SetFlag(rfFiltered, true);
}

void TDataFilterList::FieldDefDeleted(const TFieldDef* def)
{
    for (auto& item : FItems)
        if (item->FieldDef == def) {
            item->FieldDef = nullptr;
            FDirty = true;
        }
}
