#include "datalist/column_actions.h"

#include <QDate>

#include "datalist/content_kinds.h"
#include "datalist/row_keys.h"
#include "foundation/text_kernel.h"
#include "foundation/util.h"
#include "platform/cp1252.h"

std::string& ShortDateFormat()
{
    static std::string format = "dd/MM/yyyy";
    return format;
}

namespace {

bool IsRowCode(int code)
{
    switch (code) {
    case caLower: case caFold: case caUpper: case caCapitalise: case caCleanEmail:
    case caRemoveSeparators: case caNormaliseDate:
        return true;
    default:
        return false;
    }
}

// The filtered-in rows sorted on field i, for the tagging passes.
void SortedFilteredRows(TCustomDataList& list, int i, TRowList& sorted)
{
    list.GetFilteredRows(sorted);
    sorted.Sort(i, ctString, 1);
}

struct TProgressScope {
    TCustomDataList& List;
    bool Started;
    explicit TProgressScope(TCustomDataList& list) : List(list), Started(list.BeginProgress()) {}
    ~TProgressScope()
    {
        if (Started)
            List.EndProgress();
    }
};

struct TUpdateScope {
    TCustomDataList& List;
    explicit TUpdateScope(TCustomDataList& list) : List(list) { List.BeginUpdate(); }
    ~TUpdateScope() { List.EndUpdate(); }
};

}  // namespace

void ApplyAction(TRow& row, int code, int i)
{
    if (i < 0 || i >= row.GetFieldTableCount())
        return;
    std::string value = row.GetField(i);
    std::string changed = value;
    int len = int(changed.size());
    switch (code) {
    case caLower:
        LowerBuf(changed.data(), len);
        break;
    case caFold:
        FoldBuf(changed.data(), len);
        break;
    case caUpper:
        UpperBuf(changed.data(), len);
        break;
    case caCapitalise:
        if (len > 0) {
            LowerBuf(changed.data(), len);
            changed[0] = CharUpperNoAccent(changed[0]);
        }
        break;
    case caCleanEmail:
        changed.resize(size_t(CleanEmailBuf(changed.data(), len)));
        break;
    case caRemoveSeparators:
        changed.resize(size_t(RemoveSeparatorsBuf(changed.data(), len)));
        break;
    case caNormaliseDate: {
        TDateTime date = ParseDateAnyOrder(value);
        if (date != 0) {
            int y, m, d;
            DecodeDate(date, y, m, d);
            std::string text = cp1252::FromQString(QDate(y, m, d).toString(QString::fromStdString(ShortDateFormat())));
            if (CompareFoldText(text, value) != 0) {
                changed = text;
                row.SetFlag(rfTagged, true);
            }
        } else {
            changed.clear();
            row.SetFlag(rfTagged, true);
        }
        break;
    }
    default:
        return;
    }
    if (changed != value)
        row.SetField(i, changed);
    row.SetFlag(rfRebuild, true);
}

void ColAction(TCustomDataList& list, int code, int field, TRowList* rows)
{
    if (field == -1 && code == caCleanEmail)
        field = list.FindContentField(ckEmail);
    if (field < 0)
        return;
    if (IsRowCode(code)) {
        // The rows the caller chose (the grid's selection or view), else the
        // whole column: a user who picked some rows expects only those to change.
        const TRowList& target = rows ? *rows : list.Rows();
        TUpdateScope lock(list);
        TProgressScope progress(list);
        const int n = target.GetCount();
        for (int r = 0; r < n; ++r) {
            ApplyAction(*target.GetRow(r), code, field);
            if (list.StepProgress(r, n, true))
                break;
        }
        return;
    }
    switch (code) {
    case caKeyValue: list.SetKey(field, KeySpecValue, true); break;
    case caKeyLength: list.SetKey(field, KeySpecLength, true); break;
    case caKeyEveryWord: list.SetKey(field, KeySpecEveryWord, true); break;
    case caKeyFirstLetter: list.SetKey(field, KeySpecFirstLetter, true); break;
    case caTagDuplicates: TagDuplicates(list, field); break;
    case caOrderByFrequency: (rows ? *rows : static_cast<TRowList&>(list.Rows())).OrderByFrequency(field); break;
    case caTagUnique: TagUnique(list, field); break;
    case caTagEmpty: TagEmpty(list, field); break;
    default: break;
    }
}

void TagRows(TCustomDataList& list, int mode, const TRowList* rows)
{
    const TRowList& target = rows ? *rows : list.Rows();
    TUpdateScope lock(list);
    {
        TProgressScope progress(list);
        const int n = target.GetCount();
        for (int r = 0; r < n; ++r) {
            TRow* row = target.GetRow(r);
            switch (mode) {
            case tmTag: row->SetFlag(rfTagged, true); break;
            case tmUntag: row->SetFlag(rfTagged, false); break;
            case tmInvert: row->SetFlag(rfTagged, !row->GetFlag(rfTagged)); break;
            case tmDelete: row->SetFlag(rfDelete, true); break;
            default: break;
            }
            if (list.StepProgress(r, n, true))
                break;
        }
    }
    if (mode == tmDelete)
        list.Rows().DeleteMarked();
}

void TagDuplicates(TCustomDataList& list, int i)
{
    if (list.GetRowCount() < 2)
        return;
    // The first row of each group in list order stays untagged.
    TUpdateScope lock(list);
    TProgressScope progress(list);
    TagDuplicateValues(list, i);
}

void TagUnique(TCustomDataList& list, int i)
{
    if (list.GetRowCount() < 2)
        return;
    TUpdateScope lock(list);
    TProgressScope progress(list);
    TRowList sorted(&list);
    SortedFilteredRows(list, i, sorted);
    const int n = sorted.GetCount();
    int r = 0;
    while (r < n) {
        int end = r + 1;
        while (end < n && sorted.GetRow(end)->Compare(sorted.GetRow(r), i, ctString) == 0)
            ++end;
        sorted.GetRow(r)->SetFlag(rfTagged, end - r == 1);
        list.StepProgress(end - 1, n, false);
        r = end;
    }
}

void TagEmpty(TCustomDataList& list, int i)
{
    if (list.GetRowCount() < 2)
        return;
    TUpdateScope lock(list);
    TProgressScope progress(list);
    const int n = list.GetRowCount();
    for (int r = 0; r < n; ++r) {
        TRow* row = list.GetRow(r);
        if (row->GetFlag(rfFiltered))
            row->SetFlag(rfTagged, row->IsFieldEmpty(i));
        list.StepProgress(r, n, false);
    }
}
