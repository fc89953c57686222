/*
 * Freezes the look of a grid and paints it from the copy, without asking the grid for its cells
 * again. Capture comes first: it stores the measures, the selection and, if complete, the visible
 * columns and the texts of the rows in view, and disables the scroll bars. PaintGrid then draws
 * the corners beside the vertical bar, PaintTable the headers and cells, and Resize places the
 * table and bars in the grid's current area. Colours, images and widget sizes are still read from
 * the live grid, so it must outlive the painting. Release drops the copied columns and cells and
 * enables the bars again.
 */
#include "datalist/grid/ghost_grid.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>

#include "datalist/grid/grid_table.h"
#include "datalist/grid/grille.h"
#include "platform/cp1252.h"

namespace {

// Copies what fixed, data and filler columns share. Position, Movable, Pressed and
// SelectedInColMode are set by Capture, for data columns alone.
std::unique_ptr<TGhostCol> GhostOf(const TCol* c)
{
    auto g = std::make_unique<TGhostCol>();
    g->Left = c->Left;
    g->Width = c->Width;
    g->Kind = c->Kind;
    g->ExtraWidth = c->ExtraWidth;
    g->DisplayKind = c->DisplayKind;
    g->Caption = c->Caption;
    g->RightAlign = c->RightAlign;
    g->TrueImage = c->TrueImage;
    g->FalseImage = c->FalseImage;
    g->Flags = c->Flags;
    g->HeaderImage = c->HeaderImage;
    return g;
}
}  // namespace

// May be called again without Release, as the earlier copy is cleared first. With complete false
// no columns or cells are kept, and PaintTable draws plain stripes.
void TGhostGrid::Capture(bool complete)
{
    TCustomGrille* g = FGrid;
    FComplete = complete;
    // The painting loops step down by this height, so it must be above zero for them to end.
    FRowHeight = g->RowHeight();
    FHeaderHeight = g->HeaderHeight();
    FGridLineColor = g->GridLineColor;
    FOptions = g->Options();
    FStyles = g->Styles();
    FTopRow = g->TopRow();
    FSelectionMode = g->SelectionMode();
    FFocusRow = g->FocusRow();
    FSelStart = g->SelStart();
    FSelEnd = g->SelEnd();
    FIndexFormat = g->IndexFormat();
    FRowCount = g->RowCount();
    FFont = g->font();
    // The table normally holds the focus, not the grid's own window (whose
    // focus goes to the table): a frozen selection is inactive.
    FFocused = QApplication::focusWidget() == g;
    FFixed.clear();
    FData.clear();
    FRows.clear();
    FFiller.reset();
    // These two point into FData, so they have to be reset whenever it is cleared.
    FSelected = nullptr;
    FStretch = nullptr;
    // Kept apart from FStretch, which stays null in an incomplete capture or when the stretch
    // column is hidden.
    FStretchExisted = g->StretchCol() != nullptr;
    if (FComplete) {
        for (const auto& c : g->FixedCols())
            FFixed.push_back(GhostOf(c.get()));
        if (g->FillerCol()->GetVisible())
            FFiller = GhostOf(g->FillerCol());
        TTable* t = g->Table();
        for (int i = 0; i < g->GetColCount(); ++i) {
            TCol* c = g->GetCol(i);
            if (!c->GetVisible())
                continue;
            auto ghost = GhostOf(c);
            // Counts visible columns only, to match the index in a recorded row. If column 1 of 0
            // to 2 is hidden, column 2 gets Position 1. The cell loop below must therefore skip
            // the same columns.
            ghost->Position = int(FData.size());
            ghost->Movable = c->IsMovable();
            ghost->Pressed = t->PressedCol == c && (c->State & 1);
            ghost->SelectedInColMode = g->SelectionMode() == smColumn && g->SelectedCol() == c;
            // The pointer survives the push_back below: growing the vector moves the unique_ptrs,
            // not the ghosts they own.
            if (c == g->StretchCol())
                FStretch = ghost.get();
            if (c == g->SelectedCol())
                FSelected = ghost.get();
            FData.push_back(std::move(ghost));
        }
        // With fewer than two visible rows no cells are recorded, and the rows are painted without
        // texts.
        if (g->VisibleRowCount() >= 2) {
            // The last row is included, one more than the visible count. From top row 10 with 20
            // visible rows, 10 to 30 are recorded, or 10 to 24 if the grid has 25 rows.
            const int last = std::min(FTopRow + g->VisibleRowCount(), FRowCount - 1);
            for (int row = FTopRow; row <= last; ++row) {
                bool state = false;
                g->GetRowState(row, state);
                std::vector<TGhostCell> cells;
                cells.reserve(FData.size());
                for (int i = 0; i < g->GetColCount(); ++i) {
                    TCol* c = g->GetCol(i);
                    if (!c->GetVisible())
                        continue;
                    TGhostCell cell;
                    g->GetCellText(c, row, cell.Text);
                    // Bit 0 holds the state of the row, repeated in each of its cells; bit 1 the
                    // value of a DisplayKind 3 cell. A true cell in a row whose state is set gives
                    // 3.
                    cell.State = state ? 1 : 0;
                    if (c->DisplayKind == 3) {
                        bool v = false;
                        g->GetBoolCell(c, row, v);
                        if (v)
                            cell.State |= 2;
                    }
                    cells.push_back(std::move(cell));
                }
                FRows.push_back(std::move(cells));
            }
        }
    }
    // Done for an incomplete capture too: the copy keeps its top row, so scrolling would not move
    // the picture.
    if (g->VertBar())
        g->VertBar()->setEnabled(false);
    if (g->HorzBar())
        g->HorzBar()->setEnabled(false);
}

// Ends the frozen state. The measures and FStretchExisted keep their last values until the next
// Capture.
void TGhostGrid::Release()
{
    FFixed.clear();
    FData.clear();
    FRows.clear();
    FFiller.reset();
    FSelected = nullptr;
    FStretch = nullptr;
    if (FGrid->VertBar())
        FGrid->VertBar()->setEnabled(true);
    if (FGrid->HorzBar())
        FGrid->HorzBar()->setEnabled(true);
}

void TGhostGrid::PaintGrid(QPainter& p)
{
    QScrollBar* v = FGrid->VertBar();
    // isHidden tells whether the bar itself was hidden; isVisible would also be false while a
    // parent is not shown.
    if (v && !v->isHidden()) {
        QRect sq(v->x(), FGrid->contentsRect().top(), v->width(), FHeaderHeight);
        p.fillRect(sq, BtnFace);
        if (!FStretchExisted && !(FFiller && FFiller->IsPainted())) {
            p.setPen(Qt::gray);
            p.drawLine(sq.topLeft(), sq.bottomLeft());
        }
        QScrollBar* h = FGrid->HorzBar();
        if (h && !h->isHidden())
            p.fillRect(QRect(v->x(), v->geometry().bottom() + 1, v->width(), h->height()), BtnFace);
    }
}

void TGhostGrid::PaintTable(QPainter& p, const QRect& clip)
{
    TTable* t = FGrid->Table();
    const int tw = t->width(), th = t->height();
    // The stripes start at the top edge with no room for a header, and k counts stripes, not rows
    // of the list.
    if (!FComplete) {
        int k = 0;
        for (int y = 0; y < th; y += FRowHeight, ++k)
            p.fillRect(QRect(0, y, tw, FRowHeight), (k & 1) ? FGrid->EvenColors.BgColor : FGrid->OddColors.BgColor);
        return;
    }
    p.fillRect(clip, Qt::white);
    p.setFont(FFont);
    const auto& himgs = FGrid->HeaderImages();
    const auto& cimgs = FGrid->CellImages();
    const bool oldStyle = FStyles & gsOldButtonStyle;
    auto paintHeader = [&](const TGhostCol* g) {
        if (!g->IsPainted())
            return;
        QRect r(g->Left, 0, g->Width + g->ExtraWidth, FHeaderHeight);
        // QRect::right is the last pixel inside the rectangle, so tw - 1 makes the filler reach
        // the table's current edge, even after a resize.
        if (g->Kind == ckFiller)
            r.setRight(tw - 1);
        if (!r.intersects(clip))
            return;
        if (g->Kind == ckFiller) {
            p.fillRect(r, BtnFace);
            p.setPen(QColor(160, 160, 160));
            p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            return;
        }
        DrawGridButton(p, r, false, oldStyle);
        // Shifts the caption and images by a pixel after the button is drawn, so they look pressed
        // in while the button stays put.
        if (g->Pressed)
            r.translate(1, 1);
        if (g->SelectedInColMode && g->Movable)
            p.drawPixmap(r.right() + 1 - 18, r.top() + 1, himgs[0]);
        // Keeps 16 pixels free at the right, and 10 more with a header image. A header at 100, 80
        // wide, leaves 62 pixels for the text, or 52 with an image. The maximum keeps the width
        // from going below 0 in narrow columns.
        int right = std::max(r.left() + 2, r.right() + 1 - 16 - (g->HeaderImage != -1 ? 10 : 0));
        QRect tr(r.left() + 2, r.top(), right - r.left() - 2, r.height());
        p.setPen(Qt::black);
        const QString s = p.fontMetrics().elidedText(cp1252::ToQString(g->Caption), Qt::ElideRight, tr.width());
        p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, s);
        // The image follows the shortened text directly; -1 and indexes outside the image list
        // draw nothing.
        if (g->HeaderImage >= 0 && size_t(g->HeaderImage) < himgs.size())
            p.drawPixmap(tr.left() + p.fontMetrics().horizontalAdvance(s) + 1, r.top() + (r.height() - 16) / 2,
                         himgs[size_t(g->HeaderImage)]);
    };
    for (const auto& g : FFixed)
        paintHeader(g.get());
    for (const auto& g : FData)
        paintHeader(g.get());
    if (FFiller)
        paintHeader(FFiller.get());

    // Outside row mode only a data column can match, since FSelected points into FData. It is null
    // when the selected column was hidden, and then no cell is selected.
    auto selected = [&](const TGhostCol* g, int row) {
        switch (FSelectionMode) {
        case smRows: return row >= FSelStart && row <= FSelEnd && row >= 0;
        case smColumn: return g == FSelected && g;
        default: return g == FSelected && row == FFocusRow;
        }
    };
    // Runs to the bottom of the table, past the recorded rows if need be. Entry k of FRows belongs
    // to row FTopRow + k: with top row 10, entry 3 is row 13.
    for (int k = 0; FHeaderHeight + k * FRowHeight < th; ++k) {
        const int row = FTopRow + k;
        const bool recorded = k < int(FRows.size());
        auto paintCell = [&](const TGhostCol* g) {
            if (!g->IsPainted())
                return;
            QRect r(g->Left, FHeaderHeight + k * FRowHeight, g->Width + g->ExtraWidth, FRowHeight);
            if (g->Kind == ckFiller)
                r.setRight(tw - 1);
            if (!r.intersects(clip))
                return;
            if (g->Kind == ckIndex && (FStyles & gsButtonIndex)) {
                std::string text = recorded ? TCustomGrille::FormatIndex(FIndexFormat, row + 1) : std::string();
                // The handler runs during painting, and also for rows below the recorded ones,
                // where the text passed in is empty.
                if (FGrid->OnGetText)
                    FGrid->OnGetText(FGrid, text, 1, row, row + 1);
                DrawGridButton(p, r, FSelectionMode == smRows && selected(g, row) && row < FRowCount, oldStyle);
                p.setPen(Qt::black);
                p.drawText(r.adjusted(0, 0, -4, 0), Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
                           cp1252::ToQString(text));
                return;
            }
            const TColors* colors;
            // The row count test keeps the selection colours off the empty rows below the last
            // one. With the focus, the focused row stands out from the rest of the selection,
            // except in column mode.
            if (selected(g, row) && g->Kind != ckFiller && row < FRowCount) {
                if (FFocused)
                    colors = (row == FFocusRow && FSelectionMode != smColumn) ? &FGrid->FocusColors : &FGrid->SelectedColors;
                else
                    colors = &FGrid->InactiveSelectedColors;
            } else {
                // Goes by the row number, not the place on screen, so a row has the same stripe
                // whatever the top row was.
                colors = (row & 1) ? &FGrid->OddColors : &FGrid->EvenColors;
            }
            p.fillRect(r, colors->BgColor);
            p.setPen(colors->TextColor);
            if (recorded && g->Kind != ckFiller) {
                std::string text;
                int image = -1;
                const auto& cells = FRows[size_t(k)];
                if (g->Kind == ckData && g->Position >= 0 && size_t(g->Position) < cells.size()) {
                    const TGhostCell& cell = cells[size_t(g->Position)];
                    text = cell.Text;
                    if (g->DisplayKind == 3)
                        image = (cell.State & 2) ? g->TrueImage : g->FalseImage;
                } else if (g->Kind == ckIndex) {
                    text = TCustomGrille::FormatIndex(FIndexFormat, row + 1);
                } else if (g->Kind == ckTag) {
                    // The row state is read from the first data cell, so without a visible data
                    // column the tag is drawn as not set.
                    const bool state = !cells.empty() && (cells[0].State & 1);
                    image = state ? FGrid->TagTrueImg : FGrid->TagFalseImg;
                }
                // An image takes the place of the text. With -1 the text is drawn; another index
                // outside the list leaves the cell without either.
                if (image != -1) {
                    if (image >= 0 && size_t(image) < cimgs.size())
                        p.drawPixmap(r.left() + (r.width() - 16) / 2, r.top() + (r.height() - 16) / 2, cimgs[size_t(image)]);
                } else {
                    const bool right = g->RightAlign & 1;
                    const QRect tr = right ? r.adjusted(0, 0, -4, 0) : r.adjusted(2, 0, 0, 0);
                    const QString s = p.fontMetrics().elidedText(cp1252::ToQString(text), Qt::ElideRight, std::max(0, tr.width()));
                    p.drawText(tr, Qt::AlignVCenter | Qt::TextSingleLine | (right ? Qt::AlignRight : Qt::AlignLeft), s);
                }
            }
            // Drawn last, on the cell's own last pixels, so the background does not cover the
            // lines and the next cell starts beyond them.
            p.setPen(FGridLineColor);
            if (FOptions & goHorzLine)
                p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            if (FOptions & goVertLine)
                p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        };
        for (const auto& g : FFixed)
            paintCell(g.get());
        for (const auto& g : FData)
            paintCell(g.get());
        if (FFiller)
            paintCell(FFiller.get());
    }
}

// Places the widgets but leaves the captured columns where they are. In a 400 by 300 area at 0,0
// with both bars 17 thick and a header of 20, the vertical bar is at 383,20 and 263 high, the
// horizontal one at 0,283 and 383 wide, and the table 383 by 283.
void TGhostGrid::Resize()
{
    const QRect cr = FGrid->contentsRect();
    QScrollBar* v = FGrid->VertBar();
    QScrollBar* h = FGrid->HorzBar();
    const bool vs = v && !v->isHidden(), hs = h && !h->isHidden();
    const int vw = vs ? v->width() : 0, hh = hs ? h->height() : 0;
    if (vs)
        v->setGeometry(cr.left() + cr.width() - vw, cr.top() + FHeaderHeight, vw, std::max(0, cr.height() - FHeaderHeight - hh));
    if (hs)
        h->setGeometry(cr.left(), cr.top() + cr.height() - hh, cr.width() - vw, hh);
    FGrid->Table()->setGeometry(cr.left(), cr.top(), cr.width() - vw, cr.height() - hh);
}
