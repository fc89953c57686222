/*
 * Keeps a grid's columns, rows and scroll position, works out where everything goes, and passes
 * data requests and notifications to event handlers. Property changes mostly just call Relayout,
 * which marks the geometry stale and asks for a repaint; the next paint, or a resize, runs the
 * layout passes. BeginUpdate and EndUpdate nest and hold the layout back while a captured picture
 * stands in for the grid. Columns are owned by the two column lists while the grid and its inner
 * table keep raw pointers to them, so a column has to be forgotten before it is destroyed. The
 * virtual operations near the end are defaults that call a handler if one is set.
 */
#include "datalist/grid/grille.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <cstdio>

#include "datalist/engine_captions.h"
#include "datalist/grid/cell_editors.h"
#include "datalist/grid/ghost_grid.h"
#include "datalist/grid/grid_table.h"
#include "foundation/text_kernel.h"
#include "platform/cp1252.h"

namespace {

// Zero and negative numbers count as one digit; 1234 is divided down to 123, 12 and 1, which gives
// 4.
int DigitCount(int n)
{
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}
}  // namespace

// ---- TCol -------------------------------------------------------------------

TCol::TCol(TCustomGrille* grid, uint8_t kind) : Kind(kind), FGrid(grid)
{
    // The default width gives way to the grid's minimum, so a new column never starts narrower
    // than its own MinWidth.
    Width = std::max(grid->DefColWidth, grid->MinColWidth());
    MinWidth = grid->MinColWidth();
}

// Compares and sets the base width, without the ExtraWidth a stretched column gets from the
// layout. ColResized is raised right after the layout is requested, so Left values to the right
// may still be the old ones when a handler runs.
void TCol::SetWidth(int value)
{
    if (value == Width)
        return;
    Width = value;
    FGrid->Relayout();
    FGrid->ColResized(this);
}

void TCol::SetVisible(bool value)
{
    if (value == GetVisible())
        return;
    Flags = value ? (Flags | cfVisible) : (Flags & ~cfVisible);
    // The columns are laid out at once instead of at the next paint, so the shown flags and
    // positions are current when CheckSelectedCol runs.
    FGrid->LayoutCols();
    FGrid->Relayout();
    FGrid->CheckSelectedCol();
}

void TCol::SetMinWidth(int value)
{
    value = std::max(0, value);
    // A minimum above a set maximum is refused, not clamped: with MaxWidth 80, a value of 100
    // changes nothing. A MaxWidth of 0 means there is no limit.
    if (MaxWidth > 0 && MaxWidth < value)
        return;
    MinWidth = value;
    if (Width < value)
        SetWidth(value);
}

void TCol::SetMaxWidth(int value)
{
    value = std::max(0, value);
    // The counterpart of the check in SetMinWidth: with MinWidth 50, a maximum of 30 is ignored,
    // while 0 is accepted and lifts the limit.
    if (value > 0 && value < MinWidth)
        return;
    MaxWidth = value;
    if (value > 0 && Width > value)
        SetWidth(value);
}

// A column's own flag is not enough here or in the next two tests: the matching grid option must
// be on too, so one option switches the feature off for all columns without touching their flags.
bool TCol::IsSortable() const { return (Flags & cfSortable) && (FGrid->Options() & goColSort); }
bool TCol::IsSizable() const { return (Flags & cfSizable) && (FGrid->Options() & goColSize); }
bool TCol::IsMovable() const { return (Flags & cfMovable) && (FGrid->Options() & goColMove); }
bool TCol::IsMultiSortable() const { return IsSortable() && (FGrid->Options() & goMultiColSOrt); }

// ---- creation ---------------------------------------------------------------

TCustomGrille::TCustomGrille(QWidget* parent)
    : QFrame(parent),
      GridLineColor(BtnFace),
      FOptions(goIndex | goTag | goRowSelect | goColSelect | goCellSelect | goCellEdit | goColSize | goHorzLine
               | goVertLine | goMainDblClick)
{
    // The ghost and the table must exist before the border and row heights are set below, because
    // both of those end in Relayout, which calls into the table.
    FGhost = std::make_unique<TGhostGrid>(this);
    FTable = new TTable(this);
    FVertBarWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    FHorzBarHeight = FVertBarWidth;
    FFiller = std::make_unique<TCol>(this, ckFiller);
    FFiller->Flags = cfVisible;
    FFiller->Caption.clear();
    resize(200, 100);
    setFocusPolicy(Qt::NoFocus);
    // The table takes the keys: focusing the grid focuses its table, and
    // the grid has the focus while its table has it.
    setFocusProxy(FTable);
    SetBordStyle(bdCreux);
    AdjustRowHeights();
    // Using the grid as the timer's context drops the call if the grid is destroyed before it
    // fires.
    QTimer::singleShot(100, this, [this] { Initialised(); });
}

TCustomGrille::~TCustomGrille()
{
    // Set first, so that a Relayout raised during teardown stops before it reaches the table. The
    // table is a child widget and outlives this body, being deleted by the QWidget base after the
    // grid's own members are gone; that is why it is detached here.
    FDestroying = true;
    delete FEditor;
    FEditor = nullptr;
    FTable->DetachGrid();
}

void TCustomGrille::Initialised()
{
    FReady = true;
    Relayout();
}

void TCustomGrille::SetBordStyle(TBordStyle style)
{
    FBordStyle = style;
    switch (style) {
    case bdAucun: setFrameStyle(QFrame::NoFrame); break;
    case bdPlat: setFrameStyle(QFrame::Box | QFrame::Plain); break;
    case bdCreux: setFrameStyle(QFrame::StyledPanel | QFrame::Sunken); break;
    case bdRelief: setFrameStyle(QFrame::Panel | QFrame::Raised); setLineWidth(2); break;
    }
    Relayout();
}

// ---- columns ----------------------------------------------------------------

TCol* TCustomGrille::InsertCol(int index, int field)
{
    // Any index outside the list, such as -1, appends. The event is raised once the indexes are
    // renumbered and Field is set, so a handler sees a complete column in its final place.
    BeginUpdate();
    auto col = std::make_unique<TCol>(this, ckData);
    TCol* c = col.get();
    // 0x1BE sets cfVisible, cfSizable, cfMovable, cfSortable, cfAltClick and cfShown, plus the bit
    // 0x0004, which has no name in the flag list. The column is neither fixed nor stretched.
    c->Flags = 0x1BE;
    c->Number = FColCounter++;
    c->Caption = EngineCaptions().Col + " " + std::to_string(c->Number);
    if (index < 0 || index >= GetColCount())
        index = GetColCount();
    FCols.insert(FCols.begin() + index, std::move(col));
    for (int j = 0; j < GetColCount(); ++j)
        FCols[size_t(j)]->Index = j;
    c->Field = field;
    ColInserted(c);
    ColsChanged();
    Relayout();
    EndUpdate();
    return c;
}

TCol* TCustomGrille::GetCol(int i) const { return i >= 0 && i < GetColCount() ? FCols[size_t(i)].get() : nullptr; }

void TCustomGrille::SetColCount(int n)
{
    if (n < 0 || n == GetColCount())
        return;
    BeginUpdate();
    while (GetColCount() < n)
        AddCol();
    while (GetColCount() > n) {
        // The references go before the column does, since pop_back destroys it. Unlike DeleteCol,
        // this path does not call ColDeleted.
        ForgetCol(FCols.back().get());
        FCols.pop_back();
    }
    if (!FSelectedCol || !HasCol(FSelectedCol))
        FSelectedCol = FirstCol();
    // A focus row of -1 means no row has been focused yet, so the first row is selected in the
    // mode the options ask for.
    if (FFocusRow == -1) {
        SetSelectionMode((FOptions & goRowSelect) ? smRows : smCell, false);
        SelectRow(0);
    }
    Relayout();
    EndUpdate();
}

// Must run while the column still exists or just before it is destroyed. It clears the selection
// without choosing another column; callers that need one pick it themselves.
void TCustomGrille::ForgetCol(const TCol* col)
{
    // Every reference the grid and its table keep to a column that goes.
    std::erase(FSortCols, col);
    if (FStretchCol == col)
        FStretchCol = nullptr;
    if (FSelectedCol == col)
        FSelectedCol = nullptr;
    if (FLastSelectedCol == col)
        FLastSelectedCol = nullptr;
    if (FScrollColPending == col)
        FScrollColPending = nullptr;
    for (TCol** ref : {&FTable->PressedCol, &FTable->SizingCol, &FTable->DropTarget, &FTable->DropLeft,
                       &FTable->DropRight, &FTable->HotCol, &FTable->ListCol})
        if (*ref == col)
            *ref = nullptr;
}

// Fixed columns and the filler have Index -1, so they have no neighbours in either direction. At
// the ends of the list the result is null.
TCol* TCustomGrille::PrevCol(const TCol* col) const { return col && col->Index > 0 ? GetCol(col->Index - 1) : nullptr; }
TCol* TCustomGrille::NextCol(const TCol* col) const { return col && col->Index >= 0 ? GetCol(col->Index + 1) : nullptr; }

// Compares addresses and never reads through col. The filler is in neither list, so it is reported
// as absent.
bool TCustomGrille::HasCol(const TCol* col) const
{
    if (!col)
        return false;
    for (const auto& c : FCols)
        if (c.get() == col)
            return true;
    for (const auto& c : FFixedCols)
        if (c.get() == col)
            return true;
    return false;
}

int TCustomGrille::IndexOfCaption(std::string_view text) const
{
    for (int i = 0; i < GetColCount(); ++i)
        if (SameTextNoCase(FCols[size_t(i)]->Caption, text))
            return i;
    return -1;
}

TCol* TCustomGrille::FindFixedColByKind(uint8_t kind) const
{
    for (const auto& c : FFixedCols)
        if (c->Kind == kind)
            return c.get();
    return nullptr;
}

void TCustomGrille::DeleteCol(TCol* col)
{
    // The last remaining column cannot be deleted, nor can the index, tag or filler columns, which
    // the layout manages itself.
    if (!col || GetColCount() <= 1 || col->Kind != ckData || !HasCol(col))
        return;
    BeginUpdate();
    // Noted before ForgetCol clears FSelectedCol. Likewise ColDeleted comes before the erase, so
    // handlers still receive a live column.
    const bool wasSelected = col == FSelectedCol;
    const int oldIndex = col->Index;
    ColDeleted(col);
    ForgetCol(col);
    FCols.erase(FCols.begin() + oldIndex);
    for (int j = 0; j < GetColCount(); ++j)
        FCols[size_t(j)]->Index = j;
    ColsChanged();
    if (wasSelected) {
        FSelectedCol = nullptr;
        int last = LastShownCol();
        // Selects the column that moved into the gap, but none beyond the last shown one. Deleting
        // column 4 of 0 to 4, with 3 then the last shown, gives min(4, 3) = 3. If no column is
        // shown, the end of the list is the limit instead.
        FSelectedCol = GetCol(std::min(oldIndex, last < 0 ? GetColCount() - 1 : last));
    }
    Relayout();
    EndUpdate();
}

void TCustomGrille::MoveCol(TCol* col, int newIndex)
{
    if (!col || newIndex < 0 || newIndex >= GetColCount() || newIndex == col->Index || col->Index < 0)
        return;
    const int oldIndex = col->Index;
    int i = oldIndex;
    // Swapping step by step keeps the others in order: moving A from 0 to 2 in A B C D gives B A C
    // D, then B C A D. The swaps exchange the owning pointers, so column addresses held elsewhere
    // stay valid.
    while (i != newIndex) {
        int j = i < newIndex ? i + 1 : i - 1;
        std::swap(FCols[size_t(i)], FCols[size_t(j)]);
        i = j;
    }
    for (int k = 0; k < GetColCount(); ++k)
        FCols[size_t(k)]->Index = k;
    ColsChanged();
    ColMoved(oldIndex, newIndex);
    Relayout();
}

void TCustomGrille::ClearCols()
{
    BeginUpdate();
    // Destroys every data column at once, so all references are then reset wholesale instead of
    // through ForgetCol. Fixed columns stay, no delete event is raised, and the numbering of new
    // columns restarts at 1.
    FCols.clear();
    FColCounter = 1;
    FSortCols.clear();
    FStretchCol = nullptr;
    FSelectedCol = nullptr;
    FLastSelectedCol = nullptr;
    FScrollColPending = nullptr;
    FTable->DraggedCol = FTable->DropTarget = FTable->SizingCol = FTable->PressedCol = nullptr;
    FTable->HotCol = FTable->DropLeft = FTable->DropRight = FTable->ListCol = nullptr;
    Relayout();
    EndUpdate();
}

void TCustomGrille::AutoSizeCols()
{
    BeginUpdate();
    for (auto& c : FCols)
        if (c->GetVisible() && c->IsSizable())
            AutoSizeCol(c.get(), true);
    EndUpdate();
}

// With force the column may shrink as well as grow; without it, it only grows. A row of 0 or more
// measures that row alone, which suits a single changed cell.
void TCustomGrille::AutoSizeCol(TCol* col, bool force, int row)
{
    if (!col || !col->IsSizable())
        return;
    int w = GetColContentWidth(col);
    // -1 means the content width is not known, so the texts are measured: a given row, or the rows
    // on view and a little beyond. Rows outside the table are skipped by the lambda. A text 80
    // wide with MinWidth 50 gives 86.
    if (w == -1) {
        w = col->MinWidth;
        QFontMetrics fm(font());
        auto measure = [&](int r) {
            if (r < 0 || r >= FRowCount)
                return;
            w = std::max(w, fm.horizontalAdvance(cp1252::ToQString(CellText(col, r))) + 6);
        };
        if (row >= 0)
            measure(row);
        else
            for (int r = FTopRow; r <= FTopRow + VisibleRowCount() + 1; ++r)
                measure(r);
    } else {
        w = std::max(col->MinWidth, w + 4);
    }
    // The maximum is applied last and wins over the content: 86 with a MaxWidth of 70 becomes 70.
    if (col->MaxWidth > 0)
        w = std::min(w, col->MaxWidth);
    if (force || col->Width < w)
        col->SetWidth(w);
}

void TCustomGrille::MoveColToFront(TCol* col)
{
    if (!col)
        return;
    // All three steps run under one lock. If the column is already first, MoveCol does nothing,
    // but the grid still scrolls back and the column is still resized.
    BeginUpdate();
    MoveCol(col, 0);
    SetLeftCol(0);
    AutoSizeCol(col, true);
    EndUpdate();
}

int TCustomGrille::VisibleColCount() const
{
    int n = 0;
    for (const auto& c : FCols)
        n += c->CountsAsShown();
    return n;
}

// ---- properties -------------------------------------------------------------

void TCustomGrille::SetRowCount(int n)
{
    n = std::max(0, n);
    if (n == FRowCount)
        return;
    FRowCount = n;
    Relayout();
}

void TCustomGrille::SetRowHeight(int h)
{
    // Heights of 9 or less are ignored, which also keeps the divisor in VisibleRowCount above
    // zero.
    if (h <= 9 || h == FRowHeight)
        return;
    FRowHeight = h;
    Relayout();
}

void TCustomGrille::SetHeaderHeight(int h)
{
    if (h <= 9 || h == FHeaderHeight)
        return;
    FHeaderHeight = h;
    Relayout();
}

void TCustomGrille::SetMinColWidth(int w)
{
    if (w == FMinColWidth)
        return;
    FMinColWidth = w;
    BeginUpdate();
    for (auto& c : FCols)
        c->SetWidth(std::max(c->GetWidth(), w));
    EndUpdate();
}

void TCustomGrille::SetOptions(uint32_t options)
{
    FOptions = options;
    Relayout();
}

void TCustomGrille::SetStyles(uint8_t styles)
{
    if (styles == FStyles)
        return;
    FStyles = styles;
    Relayout();
}

// Counts whole rows only. A table 100 high with a header of 20 and rows of 18 gives 80 / 18 = 4,
// and the row cut off at the bottom is left out. Code that must cover that row adds one.
int TCustomGrille::VisibleRowCount() const
{
    return std::max(0, (FTable->height() - FHeaderHeight) / FRowHeight);
}

void TCustomGrille::SetTopRow(int r)
{
    // Values out of range are rejected, not clamped: with 100 rows and 10 visible, 90 is the
    // highest accepted top row.
    if (r < 0 || r > FRowCount - VisibleRowCount() || r == FTopRow)
        return;
    FTopRow = r;
    PlaceEditor();
    Relayout();
}

void TCustomGrille::SetLeftCol(int i)
{
    if (i == FLeftCol)
        return;
    // An index into the data columns, hidden ones included. The next layout takes cfShown from
    // every column before it, while the fixed columns stay in place.
    FLeftCol = i;
    Relayout();
}

// The format must take exactly one int. With "%.3d", 7 becomes "007". Results longer than 31
// characters are cut to fit the buffer.
std::string TCustomGrille::FormatIndex(const std::string& format, int value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, format.c_str(), value);
    return buf;
}

std::string TCustomGrille::IndexText(int row) const { return FormatIndex(FIndexFormat, row + 1); }

bool TCustomGrille::VertBarShown() const { return FVertBar && !FVertBar->isHidden(); }
bool TCustomGrille::HorzBarShown() const { return FHorzBar && !FHorzBar->isHidden(); }

// ---- update lock ------------------------------------------------------------

void TCustomGrille::BeginUpdate()
{
    // The open edit is ended before the lock is taken. Each call needs a matching EndUpdate, and
    // only the outermost pair notifies, captures the picture and releases it.
    if (FEditor)
        EndEdit(true);
    if (FUpdateCount == 0)
        UpdateStateChanged(true);
    ++FUpdateCount;
    if (FUpdateCount == 1 && !FDestroying && isVisible()) {
        FGhost->Capture(!(FOptions & goNoUpdateFreeze));
        update();
        FTable->update();
    }
}

void TCustomGrille::EndUpdate()
{
    // A surplus call is ignored, so the count cannot go below zero. The layout requested at the
    // end covers all changes made under the lock.
    if (FUpdateCount <= 0)
        return;
    if (--FUpdateCount > 0)
        return;
    FGhost->Release();
    UpdateStateChanged(false);
    Relayout();
}

void TCustomGrille::Relayout()
{
    // The mark is set even under an update lock or during teardown. Repeated requests before a
    // paint cost one layout, because LayoutIfPending finds a single flag.
    FLayoutPending = true;
    if (FDestroying)
        return;
    update();
    FTable->update();
}

void TCustomGrille::LayoutIfPending()
{
    if (FLayoutPending && FUpdateCount == 0 && !FInLayout)
        RunLayout();
}

void TCustomGrille::RunLayout()
{
    // Cleared before the passes run, so a Relayout requested during them, for example by an
    // OnColsChange handler, stays pending for the next paint.
    FLayoutPending = false;
    FInLayout = true;
    try {
        // The order matters. The rows set the index format that the columns measure; the columns
        // set the positions the bars test for overflow; the bars fix the table width from which
        // the free width is taken.
        LayoutRows();
        LayoutCols();
        LayoutBars();
        LayoutFreeWidth();
    } catch (const std::exception&) {
        // The grid keeps its previous geometry; the next request tries again.
    }
    FInLayout = false;
    FTable->update();
}

void TCustomGrille::ScrollPendingColIntoView()
{
    if (FUpdateCount == 0 && !FInLayout)
        if (TCol* col = std::exchange(FScrollColPending, nullptr))
            ScrollColIntoView(col);
}

void TCustomGrille::LayoutRows()
{
    // The precision is the digit count of the row count, so all row numbers have equal length:
    // with 250 rows the format is "%.3d" and the first row reads "001".
    FIndexFormat = "%." + std::to_string(DigitCount(FRowCount)) + "d";
    if (FRowCount < FTopRow)
        FTopRow = std::max(0, FRowCount - VisibleRowCount());
    // No rows hidden above while the grid has room for them below.
    const int visible = VisibleRowCount();
    // With 100 rows and 10 visible, a top row of 95 is pulled back to 90. A table too low for even
    // one row leaves the position alone.
    if (visible > 0 && FTopRow > std::max(0, FRowCount - visible))
        FTopRow = std::max(0, FRowCount - visible);
    if (FRowCount < FFocusRow)
        FFocusRow = 0;
}

void TCustomGrille::LayoutCols()
{
    // Fixed columns.
    const bool wantIndex = (FOptions & goIndex) && FRowCount > 0;
    const bool wantTag = (FOptions & goTag) && FRowCount > 0;
    TCol* index = FindFixedColByKind(ckIndex);
    TCol* tag = FindFixedColByKind(ckTag);
    auto drop = [this](TCol* c) {
        ForgetCol(c);
        std::erase_if(FFixedCols, [c](const auto& p) { return p.get() == c; });
    };
    if (!wantIndex && index)
        drop(index);
    if (!wantTag && tag)
        drop(tag);
    if (wantIndex && !index) {
        auto c = std::make_unique<TCol>(this, ckIndex);
        // cfFixed and cfVisible, plus the unnamed bit 0x0004; the tag column below adds
        // cfSortable. Fields are written directly because SetWidth would request another layout
        // and raise a resize event.
        c->Flags = 0x0007;
        c->RightAlign = 1;
        c->ReadOnly = true;
        FFixedCols.insert(FFixedCols.begin(), std::move(c));
    }
    if (wantTag && !tag) {
        auto c = std::make_unique<TCol>(this, ckTag);
        c->Flags = 0x0027;
        c->Width = 20;
        c->DisplayKind = 3;
        c->ReadOnly = true;
        // The index column comes first whichever of the two was created earlier, so the tag column
        // goes right behind it.
        if (FindFixedColByKind(ckIndex))
            FFixedCols.insert(FFixedCols.begin() + 1, std::move(c));
        else
            FFixedCols.push_back(std::move(c));
    }
    // Found afresh on every pass. If several shown columns have cfStretch, the last one wins.
    FStretchCol = nullptr;
    int x = 0;
    FFixedWidth = 0;
    QFontMetrics fm(font());
    for (auto& c : FFixedCols) {
        c->Index = -1;
        c->Left = x;
        // Measures a zero padded to the full number of digits, so the width grows with the row
        // count and does not depend on which rows are on view.
        if (c->Kind == ckIndex)
            c->Width = std::max(45, fm.horizontalAdvance(QString::fromLatin1(FormatIndex(FIndexFormat, 0))) + 10);
        c->Flags = c->GetVisible() ? (c->Flags | cfShown) : (c->Flags & ~cfShown);
        x += c->Width;
        FFixedWidth += c->Width;
    }
    for (int j = 0; j < GetColCount(); ++j) {
        TCol* c = FCols[size_t(j)].get();
        c->Index = j;
        // Drops the share from the previous pass; LayoutFreeWidth hands it out again once the
        // table width is known.
        c->ExtraWidth = 0;
        // Columns scrolled off to the left take no room, and their Left keeps an old value that
        // must not be used.
        if (j < FLeftCol) {
            c->Flags &= ~cfShown;
            continue;
        }
        c->Left = x;
        c->Flags = IsColHidden(c) ? (c->Flags | cfHiddenByView) : (c->Flags & ~cfHiddenByView);
        if (c->CountsAsShown()) {
            c->Flags |= cfShown;
            x += c->Width;
            if (c->Flags & cfStretch)
                FStretchCol = c;
        } else {
            c->Flags &= ~cfShown;
        }
    }
    PlaceEditor();
    FFiller->Left = x;
    // Raised on every pass, not just when the set of columns has changed.
    if (OnColsChange)
        OnColsChange(this);
}

// Returns the left column plus the number of shown columns that end beyond w. It serves both as a
// yes or no for the horizontal bar and as its maximum: with FLeftCol 2 and three columns past the
// edge the result is 5. It relies on the Left values LayoutCols has just set.
int TCustomGrille::OverflowIndex(int w) const
{
    int n = 0;
    for (int j = std::max(0, FLeftCol); j < GetColCount(); ++j) {
        const TCol* c = FCols[size_t(j)].get();
        if (c->CountsAsShown() && c->Left + c->Width > w)
            ++n;
    }
    // Scrolled past the first columns, the bar stays to bring them back.
    return FLeftCol + n;
}

QScrollBar* TCustomGrille::EnsureVertBar()
{
    if (!FVertBar) {
        FVertBar = new QScrollBar(Qt::Vertical, this);
        FVertBar->setFocusPolicy(Qt::NoFocus);
        connect(FVertBar, &QScrollBar::valueChanged, this, [this](int v) {
            // LayoutBars changes the range and value itself, which makes the bar emit this signal.
            // The check keeps those changes from coming back as scroll requests.
            if (!FInLayout)
                SetTopRow(v);
        });
    }
    return FVertBar;
}

QScrollBar* TCustomGrille::EnsureHorzBar()
{
    if (!FHorzBar) {
        FHorzBar = new QScrollBar(Qt::Horizontal, this);
        FHorzBar->setFocusPolicy(Qt::NoFocus);
        connect(FHorzBar, &QScrollBar::valueChanged, this, [this](int v) {
            if (!FInLayout)
                SetLeftCol(v);
        });
    }
    return FHorzBar;
}

void TCustomGrille::PlaceTable(int w, int h)
{
    const QRect cr = ClientRect();
    FTable->setGeometry(cr.left(), cr.top(), std::max(0, w), std::max(0, h));
}

void TCustomGrille::LayoutBars()
{
    const QRect cr = ClientRect();
    const int cw = cr.width(), ch = cr.height();
    int tableW = cw, tableH = ch;
    bool needH = false, needV = false;
    int h = OverflowIndex(cw);
    if (h != 0) {
        needH = true;
        tableH = ch - FHorzBarHeight;
        // Placed early with the reduced height, because VisibleRowCount in the next line reads the
        // table's real height.
        PlaceTable(tableW, tableH);
        needV = !((ch >= TotalHeight() + FHorzBarHeight && FTopRow <= 0) || VisibleRowCount() >= FRowCount);
    } else {
        PlaceTable(tableW, tableH);
        needV = ch < TotalHeight() || FTopRow != 0;
        if (needV) {
            // The vertical bar narrows the table and can make the columns overflow. With a width
            // of 300, a bar of 17 and columns ending at 295, they fit in 300 but not in 283, so
            // the horizontal bar is needed as well.
            h = OverflowIndex(cw - FVertBarWidth);
            needH = h != 0;
            if (needH)
                tableH = ch - FHorzBarHeight;
        }
    }
    if (needV)
        tableW = cw - FVertBarWidth;
    // The final geometry must be in place before the row range below is computed and before
    // LayoutFreeWidth reads the width.
    PlaceTable(tableW, tableH);
    if (needH) {
        QScrollBar* b = EnsureHorzBar();
        b->setGeometry(cr.left(), cr.top() + ch - FHorzBarHeight, cw - (needV ? FVertBarWidth : 0), FHorzBarHeight);
        b->setRange(0, std::max(h, FLeftCol));
        b->setSingleStep(1);
        b->setPageStep(2);
        // The value follows the range because a scroll bar clamps its value to the range in force
        // at that moment.
        b->setValue(FLeftCol);
        b->show();
    } else if (FHorzBar) {
        FHorzBar->hide();
    }
    if (needV) {
        QScrollBar* b = EnsureVertBar();
        const int vis = VisibleRowCount();
        const int max = std::max(0, FRowCount - vis);
        // The bar starts below the header; PaintGridWindow fills the square left above it.
        b->setGeometry(cr.left() + cw - FVertBarWidth, cr.top() + FHeaderHeight, FVertBarWidth,
                       std::max(0, ch - FHeaderHeight - (needH ? FHorzBarHeight : 0)));
        b->setRange(0, max);
        b->setSingleStep(1);
        b->setPageStep(std::max(1, std::min(vis, max)));
        b->setValue(FTopRow);
        b->show();
    } else {
        if (FVertBar)
            FVertBar->hide();
        // Without a vertical bar there would be no way to scroll back up, so the view returns to
        // the first row.
        FTopRow = 0;
    }
}

void TCustomGrille::LayoutFreeWidth()
{
    const int tableW = FTable->width();
    if (FOptions & goAutoColWidth) {
        FFiller->Flags &= ~cfShown;
        int remaining = tableW - 1;
        int x = FFixedWidth;
        const int n = GetColCount();
        for (int i = 0; i < n; ++i) {
            TCol* c = FCols[size_t(i)].get();
            // Dividing what is left by the columns still to come spreads the rounding: 100 over
            // three columns gives 33, then 67 / 2 = 33, then 34, with nothing left over.
            c->Width = remaining / (n - i);
            c->Left = x;
            x += c->Width;
            remaining -= c->Width;
        }
        FFiller->Left = x;
        return;
    }
    // The filler's Left is the end of the last shown column, so this is the room to its right,
    // negative if the columns run past the edge.
    const int free = tableW - FFiller->Left;
    if (free <= 0) {
        FFiller->Flags &= ~cfShown;
        if (FStretchCol)
            FStretchCol->ExtraWidth = 0;
    } else if (FStretchCol) {
        FFiller->Flags &= ~cfShown;
        FFiller->Width = 0;
        // The room goes into ExtraWidth and leaves Width alone, so the column's own width
        // survives. If the columns end at 420 in a table 500 wide, it gains 80 and each shown
        // column after it moves 80 to the right.
        FStretchCol->ExtraWidth = free;
        for (int j = FStretchCol->Index + 1; j < GetColCount(); ++j)
            if (FCols[size_t(j)]->IsShown())
                FCols[size_t(j)]->Left += free;
        FFiller->Left += free;
    } else {
        FFiller->Width = free;
        FFiller->Flags |= cfShown;
    }
}

// ---- painting of the grid window ---------------------------------------------

void TCustomGrille::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    // While frozen the captured picture is drawn and no layout runs. Otherwise the pending layout
    // comes first, since both the scrolling and the painting depend on its geometry.
    if (IsFrozen()) {
        FGhost->PaintGrid(p);
        return;
    }
    LayoutIfPending();
    ScrollPendingColIntoView();
    PaintGridWindow(p);
}

void TCustomGrille::PaintGridWindow(QPainter& p)
{
    const QRect cr = ClientRect();
    if (VertBarShown()) {
        QRect sq(FVertBar->x(), cr.top(), FVertBarWidth, FHeaderHeight);
        p.fillRect(sq, BtnFace);
        // The separator is drawn only when the columns themselves reach the bar, with neither a
        // stretched column nor the filler taking up the free width.
        if (!FStretchCol && !FFiller->IsShown()) {
            p.setPen(Qt::gray);
            p.drawLine(sq.topLeft(), sq.bottomLeft());
        }
        if (HorzBarShown())
            p.fillRect(QRect(FTable->geometry().right() + 1, FVertBar->geometry().bottom() + 1, FVertBarWidth, FHorzBarHeight), BtnFace);
    }
}

void TCustomGrille::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    FLayoutPending = true;
    // Lays out at once instead of waiting for a paint. Under an update lock the ghost is resized
    // instead, and the pending mark keeps the layout for later.
    if (FUpdateCount == 0)
        RunLayout();
    else
        FGhost->Resize();
}

void TCustomGrille::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        AdjustRowHeights();
        Relayout();
    }
}

void TCustomGrille::AdjustRowHeights()
{
    FTable->setFont(font());
    // The sample text has a capital and a descender, so both fit into the row. A new result
    // replaces both heights, including values set through SetRowHeight or SetHeaderHeight.
    const int h = QFontMetrics(font()).boundingRect(QStringLiteral("Xj")).height() + 5;
    if (h > 9 && (FRowHeight != h || FHeaderHeight != h)) {
        FRowHeight = h;
        FHeaderHeight = h;
        Relayout();
    }
}

// ---- rows -------------------------------------------------------------------

void TCustomGrille::RepaintRow(int row)
{
    // The upper bound includes the partly visible row at the bottom. With a header of 20, rows of
    // 18 and top row 5, row 7 starts at 20 + 2 * 18 = 56.
    if (row == -1 || row < FTopRow || row > FTopRow + VisibleRowCount())
        return;
    FTable->update(0, FHeaderHeight + (row - FTopRow) * FRowHeight, FTable->width(), FRowHeight);
}

// Raises the notification and repaints, but does not change FRowCount here.
void TCustomGrille::InsertRow(int row)
{
    RowInserted(row);
    InvalidateTable();
}

void TCustomGrille::InvalidateTable() { FTable->update(); }
void TCustomGrille::InvalidateHeader() { FTable->update(0, 0, FTable->width(), FHeaderHeight); }

// ---- base virtual operations --------------------------------------------------

void TCustomGrille::ToggleRowState(int row, TShiftState shift)
{
    // Stays false if nothing supplies a state, so the row is then toggled to true. Only this row
    // is repainted.
    bool state = false;
    GetRowState(row, state);
    state = !state;
    SetRowState(row, state);
    RepaintRow(row);
}

// Without a handler every cell may be edited.
bool TCustomGrille::CanEdit(int row, TCol* col) { return OnCanEdit ? OnCanEdit(this, col, row) : true; }
void TCustomGrille::SetCellText(TCol* col, int row, const std::string& text)
{
    if (OnSetStringCell) {
        // The event takes a changeable string, so it gets a copy; what a handler writes into it is
        // not passed back to the caller.
        std::string t = text;
        OnSetStringCell(this, col, row, t);
    }
}
void TCustomGrille::GetCellText(TCol* col, int row, std::string& text)
{
    if (OnGetStringCell)
        OnGetStringCell(this, col, row, text);
}
void TCustomGrille::SetBoolCell(TCol* col, int row, bool value)
{
    if (OnSetBoolCell)
        OnSetBoolCell(this, col, row, value);
}
void TCustomGrille::GetBoolCell(TCol* col, int row, bool& value)
{
    if (OnGetBoolCell)
        OnGetBoolCell(this, col, row, value);
}
void TCustomGrille::SetRowState(int row, bool& state)
{
    if (OnSetRowState)
        OnSetRowState(this, row, state);
}
void TCustomGrille::GetRowState(int row, bool& state)
{
    if (OnGetRowState)
        OnGetRowState(this, row, state);
}
// The base class does not know the content width; an override that returns a real width makes
// AutoSizeCol skip measuring the cells.
int TCustomGrille::GetColContentWidth(TCol*) { return -1; }
void TCustomGrille::HeaderClicked(TCol* col, TShiftState shift)
{
    if (OnHeaderClick)
        OnHeaderClick(this, col, shift);
}
void TCustomGrille::CellClicked(TCol* col, int row, TShiftState shift)
{
    if (OnCellClick)
        OnCellClick(this, col, row, shift);
}
// The compare type is unused in this default. The sort images are refreshed even when no column is
// given or no handler is set.
void TCustomGrille::SortCol(TCol* col, TCompareType)
{
    if (col && OnColSort)
        OnColSort(this, col);
    UpdateSortImages();
}
void TCustomGrille::SortCols(const std::vector<TCol*>* cols)
{
    if (cols && onMultiColSort)
        onMultiColSort(this, *cols);
    UpdateSortImages();
}
bool TCustomGrille::DoPaintCell(QPainter& canvas, const QRect& rect, int& image, std::string& text, int row, TCol* col)
{
    return onPaintCell ? onPaintCell(this, canvas, rect, col, row, text, image) : false;
}
bool TCustomGrille::DoPaintCellSecond(QPainter& canvas, const QRect& rect, std::string& text, int row, TCol* col)
{
    return onPaintCellSecond ? onPaintCellSecond(this, canvas, rect, col, row, text) : false;
}
void TCustomGrille::Selected()
{
    if (OnSelected)
        OnSelected(this);
}
void TCustomGrille::ColDeleted(TCol* col)
{
    if (onColDelete)
        onColDelete(this, col);
}
void TCustomGrille::ColInserted(TCol* col)
{
    if (onColInsert)
        onColInsert(this, col);
}
void TCustomGrille::ColMoved(int oldIndex, int newIndex)
{
    if (OnColMove)
        OnColMove(this, oldIndex, newIndex);
}
void TCustomGrille::ColResized(TCol* col)
{
    if (onColResize)
        onColResize(this, col);
}
void TCustomGrille::RowInserted(int row)
{
    if (onRowInsert)
        onRowInsert(this, row);
}
void TCustomGrille::RowDeleted(int row)
{
    if (onRowDelete)
        onRowDelete(this, row);
}
QMenu* TCustomGrille::GetPopupMenu(Qt::MouseButton button, TShiftState shift, int row, TCol* col)
{
    return OnGetPopupMenu ? OnGetPopupMenu(this, button, shift, col, row) : nullptr;
}
void TCustomGrille::HeaderEnter(TCol* col)
{
    if (OnHeaderEnter)
        OnHeaderEnter(this, col);
}
void TCustomGrille::HeaderExit(TCol* col)
{
    if (OnHeaderExit)
        OnHeaderExit(this, col);
}
void TCustomGrille::ListPopup(QListWidget* list)
{
    if (OnListPopup)
        OnListPopup(this, list);
}
void TCustomGrille::ListClick(QListWidget* list)
{
    if (OnListClick)
        OnListClick(this, list);
}
void TCustomGrille::ToggleSelectedRows(TShiftState shift)
{
    // The begin and end calls must stay paired, so an exception from a row closes the bracket
    // before it travels on. Both ends of the range are included, and a start beyond the end
    // toggles nothing.
    BeginRowStates();
    try {
        for (int r = FSelStart; r <= FSelEnd; ++r)
            ToggleRowState(r, shift);
    } catch (...) {
        EndRowStates();
        throw;
    }
    EndRowStates();
}
void TCustomGrille::PrepareEdit(TCol* col, int row)
{
    if (OnPrepareEdit)
        OnPrepareEdit(this, col, row);
}
void TCustomGrille::EditGetSelect(TCol* col, int row, TSelectList& list)
{
    if (OnEditGetSelect)
        OnEditGetSelect(this, col, row, list);
}
void TCustomGrille::EditGetBounds(TCol* col, int row, int& min, int& max, int& inc, int& def)
{
    if (OnEditGetBounds)
        OnEditGetBounds(this, col, row, min, max, inc, def);
}
void TCustomGrille::Clear()
{
    // The outer lock turns the one inside ClearCols into a plain count, so the grid is captured
    // and released once. With no rows left, the next layout removes the index and tag columns too.
    BeginUpdate();
    SetRowCount(0);
    ClearCols();
    EndUpdate();
}
