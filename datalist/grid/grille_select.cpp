// Selection, keyboard, sorting and the base column actions of a grid.
#include <QTimer>
#include <algorithm>

#include "datalist/grid/cell_editors.h"
#include "datalist/grid/grid_table.h"
#include "datalist/grid/grille.h"

// Keeps the grid's selection in its cell, rows, column and editing modes, and turns keys, header
// clicks and column actions into changes of selection, scrolling or sort order. Keys run from
// KeyDown through NavigateShiftKey or NavigateKey, mostly to SelectCell, which scrolls, sets the
// selected column, focus row and range, and ends in ReportSelection. HideSelection has to run
// before those fields change and InvalidateSelection after, because both work out the area from
// the current state. Sorting edits FSortCols at once, while the rows are reordered later, through
// SortTimer and SortCols, once no update lock is held.
void TCustomGrille::SetFocused(bool b)
{
    if (b == FFocused)
        return;
    FFocused = b;
    InvalidateSelection();
}

void TCustomGrille::SetSelectionMode(uint8_t mode, bool init)
{
    // Cell, rows and column modes each need their option bit. Editing has no bit here but can be
    // entered only from cell mode, which is checked further down, after a running edit has ended.
    const bool allowed = (mode == smCell && (FOptions & goCellSelect)) || (mode == smRows && (FOptions & goRowSelect))
                         || (mode == smColumn && (FOptions & goColSelect)) || mode == smEditing;
    if (!allowed || mode == FSelectionMode)
        return;
    if (FSelectionMode == smEditing && FEditor)
        EndEdit(false);
    if (mode == FSelectionMode)   // EndEdit may have switched already
        return;
    if (mode == smEditing && FSelectionMode != smCell)
        return;
    HideSelection();
    FSelectionMode = mode;
    // The range shrinks to the old focus row. When init is false the focus is dropped just below
    // but the range stays, so a following SelectCell without reset extends from that row: old
    // focus 5, then row 8, gives 5 to 8.
    if (mode == smRows)
        FSelStart = FSelEnd = FFocusRow;
    // With init the new mode gets a usable selection at once, falling back to the first column and
    // row 0. Without it the fields the mode uses are emptied, and the caller is expected to select
    // something next.
    if (init) {
        FSelectionCleared = false;
        if ((mode == smCell || mode == smColumn) && !FSelectedCol)
            FSelectedCol = FirstCol();
        if ((mode == smCell || mode == smRows) && FFocusRow == -1 && FRowCount > 0) {
            FFocusRow = 0;
            if (mode == smRows)
                FSelStart = FSelEnd = 0;
        }
        InvalidateSelection();
    } else if (mode == smCell) {
        FSelectedCol = nullptr;
        FFocusRow = -1;
    } else if (mode == smRows) {
        FFocusRow = -1;
    } else if (mode == smColumn) {
        FSelectedCol = nullptr;
    }
    ReportSelection();
}

void TCustomGrille::SelectCell(TCol* col, int row, bool reset)
{
    FSelectionCleared = false;
    // In an empty grid the upper bound is -1, so any row becomes -1, which stands for no row.
    row = std::min(std::max(row, 0), FRowCount - 1);
    if (col == FSelectedCol && row == FFocusRow)
        return;
    switch (FSelectionMode) {
    case smRows:
        if (reset) {
            HideSelection();
            ScrollRowIntoView(row);
            FFocusRow = FSelStart = FSelEnd = row;
            InvalidateSelection();
        } else {
            ScrollRowIntoView(row);
            const int s = FSelStart, e = FSelEnd;
            // The end that the focus leaves follows it, so a range can shrink as well as grow.
            // Range 2 to 6 with focus 6 and new row 4: only the second test moves an end, giving 2
            // to 4. With focus 2 and new row 3, only the first does, giving 3 to 6.
            if (row <= s || (row < e && FFocusRow < row))
                FSelStart = row;
            if (row >= e || (s < row && row < FFocusRow))
                FSelEnd = row;
            FFocusRow = row;
            // Only rows between an end's old and new place can change colour: an end going from 6
            // to 4 repaints rows 4 to 6, not the whole range.
            for (int r = std::min(s, FSelStart); r <= std::max(s, FSelStart); ++r)
                RepaintRow(r);
            for (int r = std::min(e, FSelEnd); r <= std::max(e, FSelEnd); ++r)
                RepaintRow(r);
        }
        break;
    // Column mode leaves the focus row as it was; the row argument is not stored.
    case smColumn:
        HideSelection();
        FSelectedCol = col;
        if (col) {
            ScrollColIntoView(col);
            InvalidateSelection();
        }
        break;
    default:
        HideSelection();
        FSelectedCol = col;
        FFocusRow = FSelStart = FSelEnd = row;
        // With no column, or row -1 in an empty grid, the fields are set but there is no cell to
        // scroll to or repaint.
        if (!col || row < 0)
            return;
        ScrollColIntoView(col);
        ScrollRowIntoView(row);
        InvalidateSelection();
        break;
    }
    ReportSelection();
}

void TCustomGrille::SelectRow(int row)
{
    SelectCell(FSelectedCol, FRowCount == 0 ? -1 : std::min(std::max(row, 0), FRowCount - 1), true);
}

void TCustomGrille::SelectAll()
{
    FSelectionCleared = false;
    SetSelectionMode(smRows, false);
    // SetSelectionMode refuses rows mode when goRowSelect is off, and the range must then stay
    // untouched.
    if (FSelectionMode != smRows)
        return;
    FSelStart = FRowCount > 0 ? 0 : -1;
    FSelEnd = FRowCount - 1;
    if (FFocusRow < 0 && FRowCount > 0)
        FFocusRow = 0;
    InvalidateTable();
}

void TCustomGrille::CollapseRange()
{
    if (FSelectionMode != smRows || (FSelStart == FFocusRow && FSelEnd == FFocusRow))
        return;
    HideSelection();
    FSelStart = FSelEnd = FFocusRow;
    InvalidateSelection();
}

void TCustomGrille::ClearSelection()
{
    // An open editor belongs to the focus cell, so it is closed while that cell is still known.
    if (FSelectionMode == smEditing && FEditor)
        EndEdit(false);
    // Set before the early return, so that a grid with nothing selected also remembers the
    // request. SelectCell, SelectRows and SelectAll reset it.
    FSelectionCleared = true;
    if (FFocusRow == -1 && FSelStart == -1 && FSelEnd == -1)
        return;
    HideSelection();
    FFocusRow = FSelStart = FSelEnd = -1;
    ReportSelection();
}

// Moves the start of the range and puts the focus there. A start past the end takes the end along
// through SelectCell: range 2 to 5 with start 7 becomes 7 to 7.
void TCustomGrille::SetSelStart(int row)
{
    row = std::min(std::max(row, 0), FRowCount - 1);
    if (row == FSelStart)
        return;
    FSelStart = row;
    SetSelectionMode(smRows, false);
    SelectCell(FSelectedCol, row, false);
}

// The mirror of SetSelStart: range 4 to 8 with end 2 becomes 2 to 2.
void TCustomGrille::SetSelEnd(int row)
{
    row = std::min(std::max(row, 0), FRowCount - 1);
    if (row == FSelEnd)
        return;
    FSelEnd = row;
    SetSelectionMode(smRows, false);
    SelectCell(FSelectedCol, row, false);
}

void TCustomGrille::SelectRows(int first, int last, int focus)
{
    SetSelectionMode(smRows, false);
    if (FSelectionMode != smRows || FRowCount == 0)
        return;
    FSelectionCleared = false;
    first = std::min(std::max(first, 0), FRowCount - 1);
    last = std::min(std::max(last, 0), FRowCount - 1);
    // The two ends may come in either order; the range is stored with the smaller row first, as
    // IsCellSelected and the repaint loops expect.
    if (first > last)
        std::swap(first, last);
    focus = std::min(std::max(focus, first), last);
    HideSelection();
    ScrollRowIntoView(focus);
    FSelStart = first;
    FSelEnd = last;
    FFocusRow = focus;
    InvalidateSelection();
    ReportSelection();
}

void TCustomGrille::ReportSelection()
{
    if (FSelectionMode != FLastSelectionMode || FSelectedCol != FLastSelectedCol || FFocusRow != FLastFocusRow) {
        // The new values are stored before Selected is called, so a handler that changes the
        // selection again is compared with this state and does not report it twice. A change of
        // the range alone, with the same focus row, is not reported.
        FLastSelectionMode = FSelectionMode;
        FLastSelectedCol = FSelectedCol;
        FLastFocusRow = FFocusRow;
        Selected();
    }
}

void TCustomGrille::SelectCol(int i)
{
    if (!GetCol(i))
        return;
    SetSelectionMode(smColumn, false);
    SelectCell(GetCol(i), FFocusRow, true);
}

void TCustomGrille::SelectColAt(int i)
{
    if (GetCol(i))
        SelectCell(GetCol(i), FFocusRow, true);
}

// Data columns give their own index and fixed ones a negative index counted up to the data: with
// two fixed columns they are -2 and -1. So -1 can mean either no selected column or the last fixed
// one.
int TCustomGrille::CurrentColIndex() const
{
    if (!FSelectedCol)
        return -1;
    if (FSelectedCol->Kind == ckData)
        return FSelectedCol->Index;
    for (size_t k = 0; k < FFixedCols.size(); ++k)
        if (FFixedCols[k].get() == FSelectedCol)
            return int(k) - FixedColCount();
    return -1;
}

int TCustomGrille::FirstShownCol() const { return NextShownCol(-1); }

int TCustomGrille::LastShownCol() const { return PrevShownCol(GetColCount()); }

int TCustomGrille::NextShownCol(int i) const
{
    // The lower bound of 0 makes a step right from any fixed column land on the first shown data
    // column.
    for (int j = std::max(i + 1, 0); j < GetColCount(); ++j)
        if (FCols[size_t(j)]->CountsAsShown())
            return j;
    return -1;
}

int TCustomGrille::PrevShownCol(int i) const
{
    for (int j = std::min(i - 1, GetColCount() - 1); j >= 0; --j)
        if (FCols[size_t(j)]->CountsAsShown())
            return j;
    return -1;
}

// In rows mode the column is ignored, in column mode the row; cell and editing modes need both to
// match.
bool TCustomGrille::IsCellSelected(const TCol* col, int row) const
{
    if (!FTable->ShowSelection)
        return false;
    switch (FSelectionMode) {
    case smRows: return FSelStart <= row && row <= FSelEnd && row >= 0;
    case smColumn: return col && col == FSelectedCol;
    default: return col && col == FSelectedCol && row == FFocusRow;
    }
}

// Tells whether the column is in the sort list; it has nothing to do with FSelectedCol.
bool TCustomGrille::IsColSelected(const TCol* col) const
{
    return std::find(FSortCols.begin(), FSortCols.end(), col) != FSortCols.end();
}

void TCustomGrille::ScrollRowIntoView(int row)
{
    const int r = std::min(FRowCount, std::max(-1, row));
    if (r < 0)
        return;
    // The number of visible rows comes from the layout, so a pending one has to run before it is
    // read.
    LayoutIfPending();
    const int v = VisibleRowCount();
    // A grid not laid out yet (hidden, no height) shows no row to scroll to.
    if (v <= 0)
        return;
    // A row just outside the view scrolls by one line, a farther one is centred. With 10 visible
    // rows of 100 and top row 20: row 19 gives top 19, row 30 gives 21, row 50 gives 45, and row
    // 98 stops at 90 so that the last page stays full.
    const int centre = r - v / 2;
    if (r < FTopRow) {
        SetTopRow(FTopRow == r + 1 ? r : std::max(0, centre));
        return;
    }
    if (r <= FTopRow + v - 1)
        return;
    if (r == FTopRow + v)
        SetTopRow(r - v + 1);
    else
        SetTopRow(std::max(0, std::min(centre, FRowCount - v)));
}

void TCustomGrille::ScrollColIntoView(TCol* col)
{
    if (!col || col->Kind != ckData)
        return;
    // Inside an update lock the table is not laid out (the grid may even be
    // on its way to another page, still at the size it had there): the
    // column is brought into view at the first paint after the lock.
    if (FUpdateCount > 0) {
        FScrollColPending = col;
        return;
    }
    FScrollColPending = nullptr;
    LayoutIfPending();
    // A column scrolled off to the left becomes the leftmost one; no width needs measuring.
    if (FLeftCol > 0 && col->Index < FLeftCol) {
        SetLeftCol(col->Index);
        return;
    }
    // A column that cannot show (hidden, or of no width) is nothing to scroll
    // to: the grid would otherwise leave every column it shows behind.
    if (!col->CountsAsShown())
        return;
    const int cw = FTable->width();
    if (col->IsShown() && col->Left + col->GetWidth() - 1 < cw)
        return;
    // Starts from the column's right edge as if nothing were scrolled, then drops columns from the
    // left until it fits. Fixed width 40, columns of 100, table width 300, column 4: 540, 440,
    // 340, 240, so column 3 becomes the leftmost. A column too wide to fit ends up leftmost
    // itself.
    int e = FFixedWidth;
    for (int j = 0; j <= col->Index; ++j)
        e += FCols[size_t(j)]->GetWidth();
    int i = 0;
    for (; i < col->Index; ++i) {
        if (e <= cw)
            break;
        e -= FCols[size_t(i)]->GetWidth();
    }
    SetLeftCol(std::max(i, 0));
    LayoutIfPending();
}

void TCustomGrille::InvalidateSelection()
{
    switch (FSelectionMode) {
    case smCell:
        if (FSelectedCol && FFocusRow >= 0)
            FTable->update(FTable->CellRect(FSelectedCol, FFocusRow));
        break;
    case smRows:
        // The range is cut to the rows on screen, so a selection of all rows stays cheap to
        // repaint. The upper bound goes one row past the visible count, to take in a row cut off
        // at the bottom.
        for (int r = std::max(FSelStart, FTopRow); r <= std::min(FSelEnd, FTopRow + VisibleRowCount()); ++r)
            RepaintRow(r);
        // The focus row is repainted on its own because it can be set while the range is empty or
        // lies elsewhere.
        if (FFocusRow >= 0)
            RepaintRow(FFocusRow);
        break;
    case smColumn:
        FTable->RepaintCol(FSelectedCol);
        break;
    default: break;
    }
}

void TCustomGrille::HideSelection()
{
    // Qt paints later: repainting the old area is enough, the painting reads
    // the new state.
    InvalidateSelection();
}

void TCustomGrille::CheckSelectedCol()
{
    int i = CurrentColIndex();
    if (i == -1)
        return;
    TCol* c = GetCol(i);
    int a = i;
    // A selected column that no longer shows hands over to the next shown one, or else to the
    // nearest before it: from column 2, with 0, 1 and 3 shown, to 3; with only 0 and 1 shown, to
    // 1.
    if (!c || !c->CountsAsShown()) {
        a = NextShownCol(i);
        if (a < 0)
            a = PrevShownCol(i);
    }
    a = std::min(a, LastShownCol());
    SelectColAt(a);
}

// ---- keyboard -----------------------------------------------------------------

void TCustomGrille::KeyDown(int& key, TShiftState shift)
{
    // A Shift key that NavigateShiftKey does not know falls through to plain navigation. Handled
    // keys are set to 0, so OnKeyDown runs after them and sees 0.
    if (!(shift & ssShift) || !NavigateShiftKey(key, shift))
        NavigateKey(key, shift);
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

// Speeds up paging while presses keep coming before a reset: the first nine move one page each,
// the next ten two, the next ten three, then the factor doubles, giving 6 for the 30th press and
// 12 for the 31st.
void TCustomGrille::PageKeyPressed()
{
    const int n = FPagePressCount++;
    if (n < 9)
        FPageMultiplier = 1;
    else if (n <= 18)
        FPageMultiplier = 2;
    else if (n <= 28)
        FPageMultiplier = 3;
    else
        FPageMultiplier *= 2;
    QTimer::singleShot(100, this, [this] {
        FPagePressCount = 0;
        FPageMultiplier = 1;
    });
}

void TCustomGrille::NavigateKey(int& key, TShiftState shift)
{
    const int k = key;
    switch (k) {
    case Qt::Key_Tab: case Qt::Key_Right: case Qt::Key_Left: case Qt::Key_Up: case Qt::Key_Down:
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Space:
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_F2:
        break;
    default:
        return;
    }
    key = 0;
    if (FEditor)
        EndEdit(false);
    // Read only after EndEdit, which may have switched the mode.
    const uint8_t mode = FSelectionMode;
    switch (k) {
    case Qt::Key_Tab:
    case Qt::Key_Right:
        // In rows mode the first sideways key only switches to cell mode; the column moves from
        // the next press on. Up and Down do the same from column mode.
        if (mode == smRows)
            SetSelectionMode(smCell, true);
        else
            SelectColAt(NextShownCol(CurrentColIndex()));
        break;
    case Qt::Key_Left:
        if (mode == smRows)
            SetSelectionMode(smCell, true);
        else
            SelectColAt(PrevShownCol(CurrentColIndex()));
        break;
    case Qt::Key_Up:
        if (mode == smColumn)
            SetSelectionMode(smCell, true);
        else
            SelectRow(FFocusRow - 1);
        break;
    case Qt::Key_Down:
        if (mode == smColumn)
            SetSelectionMode(smCell, true);
        else
            SelectRow(FFocusRow + 1);
        break;
    case Qt::Key_Home:
        if (mode == smRows || (shift & ssCtrl))
            SelectRow(0);
        else
            SelectCell(FirstCol(), FFocusRow, true);
        break;
    case Qt::Key_End:
        if (mode == smRows || (shift & ssCtrl))
            SelectRow(FRowCount - 1);
        else
            SelectColAt(LastShownCol());
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        PageKeyPressed();
        const int d = (k == Qt::Key_PageUp ? -1 : 1) * FPageMultiplier * VisibleRowCount();
        LayoutIfPending();
        // The view moves before the focus, by the same distance, so the focus row keeps its height
        // on screen instead of being centred by SelectRow. With 20 visible of 100 rows and factor
        // 2, top 30 and focus 35 become 70 and 75; the top is held at 80 at most.
        SetTopRow(std::max(0, std::min(FTopRow + d, FRowCount - VisibleRowCount())));
        SelectRow(FFocusRow + d);
        break;
    }
    case Qt::Key_Space:
        if (mode == smRows) {
            if (FSelStart >= 0 && FSelEnd >= 0 && FSelEnd < FRowCount)
                ToggleSelectedRows(shift);
        } else if (mode == smColumn) {
            AutoSizeCol(FSelectedCol, true);
        } else if (FSelectedCol) {
            // Space on a tag cell toggles the row's state, on a data cell it opens the editor, and
            // on other kinds of column it does nothing.
            if (FSelectedCol->Kind == ckTag)
                ToggleRowState(FFocusRow, shift);
            else if (FSelectedCol->Kind == ckData)
                StartEdit();
        }
        break;
    default:   // Return, F2
        StartEdit();
        break;
    }
}

bool TCustomGrille::NavigateShiftKey(int& key, TShiftState shift)
{
    // Without goMultiSelect each Shift move resets the range to one row instead of extending it.
    const bool r = !(FOptions & goMultiSelect);
    const uint8_t mode = FSelectionMode;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Shift+Tab, which Qt can deliver as Backtab, acts as Left; NavigateKey then sets the key
        // to 0.
        key = Qt::Key_Left;
        NavigateKey(key, shift);
        return true;
    case Qt::Key_PageUp:
        SetSelectionMode(smRows, false);
        SelectCell(FSelectedCol, FFocusRow - VisibleRowCount(), r);
        break;
    case Qt::Key_PageDown:
        SelectCell(FSelectedCol, FFocusRow + VisibleRowCount(), r);
        break;
    case Qt::Key_End:
    case Qt::Key_Home:
        if (mode == smRows)
            SelectCell(FSelectedCol, key == Qt::Key_End ? FRowCount - 1 : 0, r);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        SetSelectionMode(mode == smCell ? smRows : smCell, true);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int d = key == Qt::Key_Up ? -1 : 1;
        if (mode == smRows)
            SelectCell(FSelectedCol, FFocusRow + d, r);
        else if (mode == smColumn)
            SetTopRow(std::max(0, std::min(FTopRow + d * VisibleRowCount(), FRowCount - VisibleRowCount())));
        else
            SetSelectionMode(smColumn, true);
        break;
    }
    default:
        return false;
    }
    key = 0;
    return true;
}

void TCustomGrille::KeyPress(char& key)
{
    // Code 1 is not offered to HandleKeyPress and reaches OnKeyPress unchanged, whereas a key
    // taken by a descendant arrives there as 0.
    if (key == 1) {
        if (FOptions & goMultiSelect)
            SelectAll();
    } else if (HandleKeyPress(key)) {
        key = 0;
    }
    if (OnKeyPress)
        OnKeyPress(this, key);
}

// ---- sorting --------------------------------------------------------------------

void TCustomGrille::HeaderSortClick(TCol* col, TShiftState shift)
{
    if (!col)
        return;
    if (col->IsSortable()) {
        // A plain click sorts on this column alone. Ctrl on a multi-sortable column adds it to the
        // list or takes it out, so Ctrl never flips a direction.
        if (!(shift & ssCtrl) || !col->IsMultiSortable())
            SortOnCol(col);
        else if (!IsColSelected(col))
            AddSortCol(col);
        else
            RemoveSortCol(col);
    } else if ((shift & ssShift) && col->Kind == ckIndex) {
        DeferUntilIdle([this] { ReverseOrder(); });
    }
}

void TCustomGrille::SortOnCol(TCol* col)
{
    // If the column is already the only one, the list is kept so that AddSortCol flips its
    // direction; otherwise it is emptied and the column starts ascending.
    if (!(FSortCols.size() == 1 && FSortCols[0] == col))
        FSortCols.clear();
    AddSortCol(col);
}

// Tries the work every 100 ms until no lock is held. The grid is the timer's context object, so Qt
// drops the call if the grid is destroyed first.
void TCustomGrille::DeferUntilIdle(std::function<void()> work)
{
    // A long operation lets the event loop run (progress) inside an update
    // lock: a request that comes due meanwhile waits for the lock's end
    // instead of reordering the rows under the operation.
    QTimer::singleShot(100, this, [this, work] {
        if (FUpdateCount > 0)
            DeferUntilIdle(work);
        else
            work();
    });
}

void TCustomGrille::SortTimer()
{
    DeferUntilIdle([this] {
        // The list is read when the sort runs, not when it was asked for, so later clicks are
        // included. SortCols gets a copy, which changes to FSortCols during the sort cannot
        // disturb.
        std::vector<TCol*> cols = FSortCols;
        SortCols(&cols);
    });
}

void TCustomGrille::AddSortCol(TCol* col)
{
    if (!col)
        return;
    auto it = std::find(FSortCols.begin(), FSortCols.end(), col);
    if (it != FSortCols.end()) {
        // A column already in the list keeps its rank and only changes direction.
        col->SortDescending = !col->SortDescending;
    } else {
        col->SortDescending = false;
        FSortCols.push_back(col);
    }
    UpdateSortImages();
    SortTimer();
}

void TCustomGrille::RemoveSortCol(TCol* col)
{
    auto it = std::find(FSortCols.begin(), FSortCols.end(), col);
    if (it == FSortCols.end())
        return;
    // Rows sorted by A then B are still sorted by A once B goes, so dropping the last column needs
    // no new sort, while dropping A does. This is worked out before erase, which invalidates the
    // iterator.
    const bool wasLast = it + 1 == FSortCols.end();
    FSortCols.erase(it);
    UpdateSortImages();
    if (!wasLast)
        SortTimer();
}

void TCustomGrille::UpdateSortImages()
{
    auto set = [this](TCol* c) {
        auto it = std::find(FSortCols.begin(), FSortCols.end(), c);
        if (it == FSortCols.end()) {
            c->HeaderImage = -1;
            return;
        }
        const int p = int(it - FSortCols.begin());
        // Images go in pairs by rank, ascending then descending: 2 and 3 for the first sort
        // column, 4 and 5 for the second, 6 and 7 shared by the third and later ones.
        c->HeaderImage = 2 * std::min(p, 2) + 2 + (c->SortDescending ? 1 : 0);
    };
    for (auto& c : FCols)
        set(c.get());
    for (auto& c : FFixedCols)
        set(c.get());
    InvalidateHeader();
}

// ---- base column actions ----------------------------------------------------------

void TCustomGrille::ColAction(int action, TCol* col)
{
    // Actions up to 10 work on the given column and most read its index, so they need one;
    // SelectAll does not.
    if (!col && action <= 10)
        return;
    switch (action) {
    case 0: StartColDrag(col); break;
    case 1: SortOnCol(col); break;
    case 2: AddSortCol(col); break;
    case 3: RemoveSortCol(col); break;
    case 4: DeleteCol(col); break;
    case 5: MoveCol(col, PrevShownCol(col->Index)); break;
    case 6: MoveCol(col, NextShownCol(col->Index)); break;
    case 7: MoveColToFront(col); break;
    case 8: InsertCol(col->Index, -1); break;
    // The new column goes before the next shown one, past any hidden columns between. After the
    // last shown column the index is -1, the value AddCol passes too.
    case 9: InsertCol(NextShownCol(col->Index), -1); break;
    case 10: AutoSizeCol(col, true); break;
    case 12: SortCol(col, ctLength); break;
    case 18: SelectAll(); break;
    case 23: SortCol(col, ctReverse); break;
    default: break;
    }
}
