/*
 * Shows a data list in the grid and carries the grid's edits, sorts and changes of columns and
 * rows back into that list. With every row kept by the filters the view works on the list's own
 * rows, otherwise on FRows, which collects the kept ones; row numbers from the grid count in these
 * shown rows, not in the whole list. After a change of the rows, RefreshRows chooses between the
 * two, sets the grid's row count and finds the focus again by row pointer, since indexes may have
 * moved. The column hooks keep the list's fields in the same order as the grid's columns.
 */
#include "datalist/grid/data_view.h"

#include <QFontMetrics>
#include <algorithm>

#include "datalist/column_actions.h"
#include "datalist/grid/grid_table.h"
#include "datalist/grid/key_view.h"
#include "datalist/list_file.h"
#include "foundation/util.h"
#include "platform/cp1252.h"

// FRows is built from the pointer that FDataList holds. Members are initialised in the order of
// their declaration, so FDataList must stay declared before FRows.
TDataView::TDataView(QWidget* parent) : TGrille(parent), FDataList(std::make_unique<TDataList>()), FRows(FDataList.get())
{
    // The program's tag pictures.
    TagFalseImg = 8;
    TagTrueImg = 10;
}

TDataView::~TDataView()
{
    // The key view is told while this view's members still exist.
    if (FKeyView)
        FKeyView->DataViewDestroyed(this);
}

QString TDataView::Filename() const { return ListFileName(*FDataList); }

// ---- loading and columns --------------------------------------------------------

bool TDataView::LoadFile(const QString& fileName, std::string_view lineFormat, char option)
{
    // The update lock must be released on every path, which is why the handler below calls
    // EndUpdate before it throws on. An empty file name gives an empty list and counts as success;
    // when the load reports false, the columns and rows are still rebuilt from what the list
    // holds.
    BeginUpdate();
    bool ok = true;
    try {
        Clear();
        if (!fileName.isEmpty())
            ok = LoadFromFile(*FDataList, fileName, lineFormat, 0, option);
        else
            FDataList->Clear(true);
        // Columns come before rows, and the widths last, once there are both columns and cells to
        // measure.
        RebuildCols();
        RefreshRows();
        SetSelectionMode(smRows, false);
        SelectRow(0);
        AdjustColWidths();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    return ok;
}

void TDataView::TakeFromField(TCol* col)
{
    TFieldDef* def = FDataList->Fields().GetFieldDef(col->Field);
    // A column without a field definition keeps its caption, kind and width.
    if (!def)
        return;
    col->Caption = def->GetCaption();
    col->DisplayKind = def->FieldType;
    col->RightAlign = (def->FieldType == ftInteger || def->FieldType == ftDecimal) ? 1 : 0;
    if (def->FieldType == ftBool)
        col->Width = MinColWidth();
}

void TDataView::RebuildCols()
{
    BeginUpdate();
    ClearCols();
    for (int i = 0; i < FDataList->GetFieldCount(); ++i) {
        TCol* col = InsertCol(-1, i);
        TFieldDef* def = FDataList->Fields().GetFieldDef(i);
        // DisplayWidth holds a width or a mark: -2 makes the column stretch, 0 and above is a
        // width in use, and -1 leaves the width as it is, for FitUnsizedCols to settle.
        if (def->DisplayWidth == -2)
            col->Flags |= cfStretch;
        else
            col->Flags &= ~cfStretch;
        if (def->DisplayWidth >= 0)
            col->Width = def->DisplayWidth;
    }
    if (OnColsRebuilt)
        OnColsRebuilt(this);
    EndUpdate();
}

// Notes the focused row and a neighbour to fall back on, as pointers, because an index means
// nothing once rows have been sorted, filtered or deleted. Without a usable focus both stay nil.
void TDataView::RememberFocus()
{
    FFocusRowRef = FNeighbourRef = nullptr;
    const TRowList& rows = Shown();
    const int focus = FocusRow();
    // Both counts are checked since the list and the grid may differ in length until SetRowCount
    // has run.
    if (focus < 0 || focus >= std::min(rows.GetCount(), RowCount()) || SelectionMode() == smColumn)
        return;
    FFocusRowRef = rows.GetRow(focus);
    // The neighbour lies outside the selection, on the side of the focus. With rows 3 to 5
    // selected, a focus on 5 gives row 6 and a focus on 3 gives row 2. At the end of the list it
    // falls back to the row before the selection, and with everything selected to row 0.
    int n = SelEnd() == focus ? focus + 1 : SelStart() - 1;
    if (n >= rows.GetCount())
        n = SelStart() - 1;
    if (n < 0)
        n = 0;
    FNeighbourRef = n < rows.GetCount() ? rows.GetRow(n) : nullptr;
}

void TDataView::Selected()
{
    // The list's own rows change under the view: the focused row is noted
    // as the focus moves, so a refresh after a change finds it again.
    if (FAllRows && !FRefreshing)
        RememberFocus();
    TGrille::Selected();
}

void TDataView::RestoreFocus()
{
    const TRowList& rows = Shown();
    if (rows.GetCount() == 0)
        return;
    // The focused row is tried first, then its neighbour, then row 0, so deleting the focused row
    // leaves the focus close to where it was.
    int i = FFocusRowRef ? rows.IndexOf(FFocusRowRef) : -1;
    if (i < 0 && FNeighbourRef)
        i = rows.IndexOf(FNeighbourRef);
    if (i < 0) {
        // A selection cleared on purpose (a page's view without one) stays so.
        if (FocusRow() < 0 && SelectionCleared())
            return;
        i = 0;
    }
    SelectRow(i);
    CollapseRange();   // SelectRow does nothing when the focus is already there
    if (SelectionMode() == smColumn)
        SetTopRow(0);
    // Cleared so that pointers to rows are not used again after a later change of the list.
    FFocusRowRef = FNeighbourRef = nullptr;
}

void TDataView::FillDisplayedRows()
{
    // A filter changed inside an update lock waits for the lock's end to
    // mark its rows: the rows shown now are the rows it keeps now, so that
    // a row selected before the lock ends is looked up among them.
    if (FDataList->Filters().IsDirty())
        FDataList->Filters().Apply(nullptr, false);
    // Every row displayed: the list's own rows, nothing held per row.
    // Otherwise one pass into a list sized once.
    const int all = FDataList->GetRowCount();
    // rfFiltered marks the rows that the filters keep. With 1000 rows and 1000 marks FRows stays
    // empty; with 999 marks it holds those 999.
    FAllRows = FDataList->GetFlagCount(rfFiltered) == all;
    if (FAllRows) {
        FRows.Clear();
        return;
    }
    FRows.BeginUpdate();
    FRows.Clear();
    FRows.SetCapacity(FDataList->GetFlagCount(rfFiltered));
    const TDataRowList& rows = FDataList->Rows();
    for (int i = 0; i < all; ++i)
        if (TRow* r = rows.GetRow(i); r->GetFlag(rfFiltered))
            FRows.Add(r);
    FRows.EndUpdate();
}

void TDataView::RefreshRows()
{
    // Read before BeginUpdate raises the count. Only the outermost refresh fires OnRowsUpdated,
    // and it does so after the lock is released, so a handler does not run inside it.
    const bool outer = UpdateCount() == 0;
    BeginUpdate();
    // While this is set, Selected does not note the focus; otherwise the moves made during the
    // refresh could overwrite the rows that RestoreFocus is about to look for.
    FRefreshing = true;
    // Over the list's own rows the focus was noted before they changed.
    if (!FAllRows)
        RememberFocus();
    FillDisplayedRows();
    // The row count must match the new rows before RestoreFocus selects an index among them.
    SetRowCount(Shown().GetCount());
    RestoreFocus();
    FRefreshing = false;
    // FillDisplayedRows may have changed FAllRows, so it is tested afresh. The new focus is noted
    // here because Selected was held back during the refresh.
    if (FAllRows)
        RememberFocus();
    EndUpdate();
    if (outer && OnRowsUpdated)
        OnRowsUpdated(this);
}

void TDataView::AdjustColWidths()
{
    if (!(LoadingOptions & loAdjustColWidth))
        return;
    BeginUpdate();
    // The rows are parsed before the columns are measured.
    FDataList->ParseAllRows(false);
    AutoSizeCols();
    EndUpdate();
}

void TDataView::FitUnsizedCols(int limit)
{
    BeginUpdate();
    for (int i = 0; i < GetColCount(); ++i) {
        TCol* col = GetCol(i);
        const TFieldDef* def = FDataList->Fields().GetFieldDef(col->Field);
        // Only columns with DisplayWidth -1 are fitted; a width that was chosen, or a stretching
        // column, is left alone.
        if (!def || def->DisplayWidth != -1 || !col->GetVisible() || !col->IsSizable())
            continue;
        AutoSizeCol(col, true);
        // The limit gives way to the column's minimum: with a limit of 200, a width of 350 becomes
        // 200, or 240 if MinWidth is 240.
        if (col->Width > limit)
            col->SetWidth(std::max(limit, col->MinWidth));
    }
    EndUpdate();
}

TCol* TDataView::ColOfField(int n) const
{
    for (int i = 0; i < GetColCount(); ++i)
        if (GetCol(i)->Field == n)
            return GetCol(i);
    return nullptr;
}

TCol* TDataView::ColByName(std::string_view text) const { return GetCol(IndexOfCaption(text)); }

TCol* TDataView::ColOfContent(TContentKey key) const
{
    for (int i = 0; i < GetColCount(); ++i) {
        TFieldDef* def = FDataList->Fields().GetFieldDef(GetCol(i)->Field);
        if (def && def->ContentKey == key)
            return GetCol(i);
    }
    return nullptr;
}

void TDataView::RepaintRowOf(const TRow* row)
{
    // A row that the filters hide has no index here, and nothing is repainted.
    const int i = Shown().IndexOf(row);
    if (i >= 0)
        RepaintRow(i);
}

void TDataView::AddSelectedCol(TCol* col)
{
    if (col && !IsColSelected(col)) {
        // The list is the sort-column list: restore it without sorting.
        SortList().push_back(col);
        UpdateSortImages();
    }
}

void TDataView::ClearSelectedCols()
{
    SortList().clear();
    UpdateSortImages();
}

// ---- cells ------------------------------------------------------------------------

void TDataView::SetCellText(TCol* col, int row, const std::string& text)
{
    TRow* r = Shown().GetRow(row);
    if (r && col) {
        TFieldDef* def = FDataList->Fields().GetFieldDef(col->Field);
        // For a field with enumerated values the cell shows the part after '=' but the list stores
        // the part before it: with the pair "1=Open", the text "Open" stores "1". A text that
        // matches no pair leaves the field unchanged.
        if (def && def->EnumValues()) {
            for (const std::string& pair : *def->EnumValues()) {
                size_t eq = pair.find('=');
                if (eq != std::string::npos && std::string_view(pair).substr(eq + 1) == text) {
                    r->SetField(col->Field, pair.substr(0, eq));
                    break;
                }
            }
        } else {
            r->SetField(col->Field, text);
        }
    }
    TGrille::SetCellText(col, row, text);
}

void TDataView::GetCellText(TCol* col, int row, std::string& text)
{
    TRow* r = Shown().GetRow(row);
    if (r && col) {
        // A column keyed by value shows the field, with a stored enumerated value turned into its
        // text, the reverse of SetCellText. Any other key kind shows the key derived from the
        // field.
        if (col->KeySpec.Kind == kkValue) {
            text = std::string(r->GetFieldView(col->Field));
            FDataList->GetEnumText(col->Field, text);
        } else {
            text = r->GetKeyText(col->Field, col->KeySpec);
        }
    }
    TGrille::GetCellText(col, row, text);
}

void TDataView::SetBoolCell(TCol* col, int row, bool value)
{
    TRow* r = Shown().GetRow(row);
    if (r && col) {
        // Copied, because SetField may replace the bytes that the view points to.
        const std::string current(r->GetFieldView(col->Field));
        // The new text is made from the present one, and only when the truth value differs, so
        // setting true on a cell that already reads as true does not rewrite it.
        if (value != IsBooleanWord(current))
            r->SetField(col->Field, ToggleBooleanText(current));
    }
    TGrille::SetBoolCell(col, row, value);
}

void TDataView::GetBoolCell(TCol* col, int row, bool& value)
{
    TRow* r = Shown().GetRow(row);
    // Without a row or column the caller's value is left as it came, so callers should set it
    // beforehand.
    if (r && col)
        value = IsBooleanWord(r->GetFieldView(col->Field));
    TGrille::GetBoolCell(col, row, value);
}

void TDataView::SetRowState(int row, bool& state)
{
    if (row >= 0 && row < Shown().GetCount())
        Shown().SetTagged(row, state);
    TGrille::SetRowState(row, state);
}

void TDataView::GetRowState(int row, bool& state)
{
    if (row >= 0 && row < Shown().GetCount())
        state = Shown().IsTagged(row);
    TGrille::GetRowState(row, state);
}

// ---- sorting -------------------------------------------------------------------------

void TDataView::SortCols(const std::vector<TCol*>* cols)
{
    if (cols && !cols->empty()) {
        // The row itself is kept, not its index, so that the focus can follow it to its new place
        // after the sort.
        TRow* focus = (SelectionMode() != smColumn && FocusRow() >= 0) ? Shown().GetRow(FocusRow()) : nullptr;
        std::vector<TSortKey> keys;
        for (TCol* c : *cols) {
            // Tested before anything is read through the pointer, so a column that is no longer in
            // the grid is passed over.
            if (!HasCol(c))
                continue;
            int dir = c->SortDescending ? -1 : 1;
            if (c->Kind == ckTag) {
                keys.push_back({-1, ctTagged, dir});
            } else if (c->Kind == ckData) {
                // Boolean columns sort the other way round: ascending gives -1 here and descending
                // gives 1.
                if (c->DisplayKind == 3)
                    dir = -dir;
                keys.push_back({c->Field, ctAuto, dir});
            }
        }
        BeginUpdate();
        FDataList->Rows().SortByKeys(keys);
        RefreshRows();
        EndUpdate();
        if (SelectionMode() == smColumn) {
            SetTopRow(0);
        } else {
            const int i = focus ? Shown().IndexOf(focus) : -1;
            SelectRow(i < 0 ? 0 : i);
        }
    }
    TGrille::SortCols(cols);
}

void TDataView::SortCol(TCol* col, TCompareType compareType)
{
    if (!col || (col->Kind != ckData && col->Kind != ckTag))
        return;
    const int dir = col->SortDescending ? -1 : 1;
    BeginUpdate();
    ClearSelectedCols();
    // Only an automatic sort enters the column in the sort list; a sort by a special compare type
    // leaves that list empty.
    if (compareType == ctAuto)
        SortList().push_back(col);
    if (col->Kind == ckTag)
        FDataList->Rows().Sort(-1, ctTagged, dir);
    else
        FDataList->Rows().Sort(col->Field, compareType, dir);
    RefreshRows();
    EndUpdate();
    TGrille::SortCol(col, compareType);
}

void TDataView::ReverseOrder()
{
    BeginUpdate();
    RememberFocus();
    // RefreshRows ends by clearing both refs through RestoreFocus. They are kept here and put
    // back, so that the focus can be restored once more after the new layout and the end of the
    // update lock.
    TRow* focus = FFocusRowRef;
    TRow* neighbour = FNeighbourRef;
    FDataList->Rows().Reverse();
    RefreshRows();
    FFocusRowRef = focus;
    FNeighbourRef = neighbour;
    Relayout();
    EndUpdate();
    RestoreFocus();
}

// ---- columns ---------------------------------------------------------------------------

void TDataView::ColsChanged()
{
    // Column i stands for field i again. This holds only because ColInserted, ColDeleted and
    // ColMoved make the same change to the list's fields.
    for (int i = 0; i < GetColCount(); ++i)
        GetCol(i)->Field = i;
}

void TDataView::ColDeleted(TCol* col)
{
    if (col->Field != -1)
        FDataList->DeleteField(col->Field);
    TGrille::ColDeleted(col);
}

void TDataView::ColInserted(TCol* col)
{
    // -1 marks a column without a field: a new string field is created at the column's position. A
    // column that already names a field only takes over its caption and kind.
    if (col->Field == -1)
        col->Field = FDataList->InsertField(col->Index, ftString, 0, 0, {}, {});
    TakeFromField(col);
    TGrille::ColInserted(col);
}

void TDataView::ColMoved(int oldIndex, int newIndex)
{
    FDataList->MoveField(oldIndex, newIndex);
    TGrille::ColMoved(oldIndex, newIndex);
}

void TDataView::ColResized(TCol* col)
{
    // Once stored, the width is used by RebuildCols, and since it is no longer -1, FitUnsizedCols
    // leaves the column alone.
    if (TFieldDef* def = FDataList->Fields().GetFieldDef(col->Field))
        def->DisplayWidth = col->GetWidth();
    TGrille::ColResized(col);
}

bool TDataView::IsColHidden(TCol* col)
{
    if (!(LoadingOptions & loHideEmptyCol))
        return false;
    TFieldDef* def = FDataList->Fields().GetFieldDef(col->Field);
    return def && def->MaxLength == 0;
}

// ---- rows ----------------------------------------------------------------------------------

void TDataView::RowInserted(int row)
{
    // row counts in the shown rows, so it is turned into a row pointer and then into an index of
    // the whole list. With A, B, C, D in the list and B hidden, shown row 1 is C and the list
    // index is 2. A negative row stands for the last shown row.
    TRow* at = Shown().GetRow(row < 0 ? Shown().GetCount() - 1 : row);
    const int index = at ? FDataList->Rows().IndexOf(at) : -1;
    if (index >= 0)
        FDataList->InsertRow(index, {});
    else
        FDataList->AddRow({});   // an empty view: the first row goes at the end
    RefreshRows();
    TGrille::RowInserted(row);
}

void TDataView::RowDeleted(int row)
{
    if (row >= 0 && row < Shown().GetCount()) {
        BeginUpdate();
        // The pointer is taken before the focus moves and before anything is deleted; its index in
        // the whole list may differ from row when rows are hidden.
        TRow* r = Shown().GetRow(row);
        if (FocusRow() > 0)
            SelectRow(FocusRow() + 1);
        const int index = FDataList->Rows().IndexOf(r);
        if (index >= 0)
            FDataList->DeleteRow(index);
        RefreshRows();
        EndUpdate();
    }
    TGrille::RowDeleted(row);
}

void TDataView::EndRowStates() { FDataList->EndUpdate(); }
void TDataView::BeginRowStates() { FDataList->BeginUpdate(); }

void TDataView::UpdateStateChanged(bool updating)
{
    // The grid's update lock is extended to the key view and the list. It is released in reverse
    // order, so the key view ends its lock after the list has ended its own.
    if (updating) {
        if (FKeyView)
            FKeyView->BeginUpdate();
        FDataList->BeginUpdate();
    } else {
        FDataList->EndUpdate();
        if (FKeyView)
            FKeyView->EndUpdate();
    }
}

void TDataView::PrepareEdit(TCol* col, int row)
{
    TFieldDef* def = FDataList->Fields().GetFieldDef(col->Field);
    // StartEdit calls this just before it builds the host, which picks its control from this
    // value. Enumerated fields offer only their listed texts, others a plain edit.
    col->EditorInfo.ControlType = def && def->EnumValues() ? ccComboSelect : ccEdit;
}

void TDataView::EditGetSelect(TCol* col, int row, TSelectList& list)
{
    TFieldDef* def = FDataList->Fields().GetFieldDef(col->Field);
    if (!def || !def->EnumValues())
        return;
    for (const std::string& pair : *def->EnumValues()) {
        size_t eq = pair.find('=');
        // The list shows the text after '=', which SetCellText turns back into the stored part; an
        // entry without '=' is shown whole.
        list << cp1252::ToQString(eq == std::string::npos ? pair : pair.substr(eq + 1));
    }
    // Sorted by the shown text, so the order of the definition is not kept.
    list.sort();
}

void TDataView::Clear()
{
    FDataList->Clear(true);
    RefreshRows();
    TGrille::Clear();
}

// ---- column actions ------------------------------------------------------------------------

void TDataView::ColAction(int action, TCol* col)
{
    if (!FDataList)
        return;
    // A handler that returns true has dealt with the action, and nothing more is done here.
    if (OnColAction && OnColAction(this, col, action))
        return;
    const int f = col ? col->Field : -1;
    // The calls with a leading :: go to the free function that works on the list; without it the
    // name would mean this method. A field of -1 stands for no column.
    switch (action) {
    case caKeyValue: case caKeyLength: case caKeyEveryWord: case caKeyFirstLetter:
        // A new key drops the old key's filter: every row shows again.
        ::ColAction(*FDataList, action, f);
        RefreshRows();
        break;
    // These pass ShownOrAll() to the list action and do not rebuild the shown rows afterwards; a
    // new layout and a repaint follow instead.
    case caLower: case caFold: case caUpper: case caCapitalise: case caCleanEmail: case caRemoveSeparators:
    case caNormaliseDate:
        ::ColAction(*FDataList, action, f, ShownOrAll());
        Relayout();
        InvalidateTable();
        break;
    case caTagDuplicates: case caTagUnique: case caTagEmpty:
        ::ColAction(*FDataList, action, f);
        RefreshRows();
        Relayout();
        break;
    case caOrderByFrequency:
        ::ColAction(*FDataList, action, f, ShownOrAll());
        BeginUpdate();
        EndUpdate();
        InvalidateTable();
        break;
    default:
        TGrille::ColAction(action, col);
        break;
    }
}
