#include "datalist/grid/grid_table.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "datalist/grid/cell_editors.h"
#include "datalist/grid/ghost_grid.h"
#include "datalist/grid/grille.h"
#include "platform/cp1252.h"


TShiftState ShiftFromQt(Qt::KeyboardModifiers m, Qt::MouseButtons b, bool dbl)
{
    TShiftState s = 0;
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    if (b & Qt::LeftButton)
        s |= ssLeft;
    if (b & Qt::RightButton)
        s |= ssRight;
    if (b & Qt::MiddleButton)
        s |= ssMiddle;
    if (dbl)
        s |= ssDouble;
    return s;
}

Qt::KeyboardModifiers ModifiersFromShift(TShiftState shift)
{
    Qt::KeyboardModifiers mods;
    if (shift & ssCtrl)
        mods |= Qt::ControlModifier;
    if (shift & ssShift)
        mods |= Qt::ShiftModifier;
    if (shift & ssAlt)
        mods |= Qt::AltModifier;
    return mods;
}

void DrawGridButton(QPainter& p, const QRect& r, bool pressed, bool oldStyle)
{
    p.fillRect(r, BtnFace);
    const QRect e = r.adjusted(0, 0, -1, -1);
    if (oldStyle) {
        p.setPen(pressed ? BtnShadow : BtnHighlight);
        p.drawLine(e.topLeft(), e.topRight());
        p.drawLine(e.topLeft(), e.bottomLeft());
        p.setPen(pressed ? BtnHighlight : Qt::black);
        p.drawLine(e.bottomLeft(), e.bottomRight());
        p.drawLine(e.topRight(), e.bottomRight());
        if (!pressed) {
            p.setPen(BtnShadow);
            p.drawLine(e.bottomLeft() + QPoint(1, -1), e.bottomRight() + QPoint(-1, -1));
            p.drawLine(e.topRight() + QPoint(-1, 1), e.bottomRight() + QPoint(-1, -1));
        }
        return;
    }
    p.setPen(pressed ? BtnShadow : BtnHighlight);
    p.drawLine(e.topLeft(), e.topRight());
    p.drawLine(e.topLeft(), e.bottomLeft());
    p.setPen(pressed ? BtnHighlight : BtnShadow);
    p.drawLine(e.bottomLeft(), e.bottomRight());
    p.drawLine(e.topRight(), e.bottomRight());
}

TTable::TTable(TCustomGrille* grid) : QWidget(grid), FGrid(grid)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setAutoFillBackground(false);
}

TTable::~TTable() = default;

// ---- geometry -----------------------------------------------------------------

QRect TTable::HeaderRect(const TCol* col) const
{
    return QRect(col->Left, 0, col->GetWidth(), FGrid->HeaderHeight());
}

QRect TTable::CellRect(const TCol* col, int row) const
{
    if (!col)
        return {};
    return QRect(col->Left, (row - FGrid->TopRow()) * FGrid->RowHeight() + FGrid->HeaderHeight(), col->GetWidth(),
                 FGrid->RowHeight());
}

bool TTable::HitTest(int x, int y, int& row, TCol*& col) const
{
    row = -1;
    col = nullptr;
    if (x < 0 || y < 0)
        return false;
    auto within = [x](const TCol* c) { return c->IsPainted() && c->Left <= x && x < c->Left + c->GetWidth(); };
    for (const auto& c : FGrid->FixedCols())
        if (within(c.get())) {
            col = c.get();
            break;
        }
    if (!col)
        for (int i = 0; i < FGrid->GetColCount(); ++i)
            if (within(FGrid->GetCol(i))) {
                col = FGrid->GetCol(i);
                break;
            }
    if (!col)
        return false;
    if (y >= FGrid->HeaderHeight()) {
        row = (y - FGrid->HeaderHeight()) / FGrid->RowHeight() + FGrid->TopRow();
        if (row < FGrid->RowCount())
            return true;
        row = -2;
        return false;
    }
    row = -1;
    return true;
}

TCol* TTable::SizingBorderAt(int x) const
{
    for (int i = 0; i < FGrid->GetColCount(); ++i) {
        TCol* c = FGrid->GetCol(i);
        const int r = c->Left + c->GetWidth();
        if (c->IsPainted() && c->IsSizable() && r - 5 <= x && x <= r + 4)
            return c;
    }
    return nullptr;
}

bool TTable::OnMoveHandle(const TCol* col, int x, int y) const
{
    if (!col || col != FGrid->SelectedCol() || FGrid->SelectionMode() != smColumn || !col->IsMovable())
        return false;
    int r = col->Left + col->GetWidth();
    if (col->Flags & cfDropDown)
        r -= 14;
    return x >= r - 13 && x <= r - 5 && y >= 2 && y <= 10;
}

bool TTable::OnDropButton(const TCol* col, int x, int y) const
{
    if (!col || !(col->Flags & cfDropDown))
        return false;
    const int r = col->Left + col->GetWidth();
    return x >= r - 17 && x <= r && y >= 0 && y <= FGrid->HeaderHeight() - 1;
}

void TTable::RepaintHeaderOf(const TCol* col)
{
    if (col)
        update(HeaderRect(col));
}

void TTable::RepaintCol(const TCol* col)
{
    if (col)
        update(QRect(col->Left, 0, col->GetWidth(), height()));
}

// ---- painting -------------------------------------------------------------------

void TTable::paintEvent(QPaintEvent* event)
{
    if (!FGrid)
        return;
    QPainter p(this);
    p.setFont(FGrid->font());
    const QRect clip = event->rect();
    if (FGrid->IsFrozen()) {
        FGrid->FGhost->PaintTable(p, clip);
        return;
    }
    FGrid->LayoutIfPending();
    FGrid->ScrollPendingColIntoView();
    p.fillRect(clip, Qt::white);
    auto forEachCol = [this](auto fn) {
        for (const auto& c : FGrid->FixedCols())
            fn(c.get());
        for (int i = 0; i < FGrid->GetColCount(); ++i)
            fn(FGrid->GetCol(i));
        fn(FGrid->FillerCol());
    };
    forEachCol([&](TCol* c) {
        if (!c->IsPainted())
            return;
        QRect r = HeaderRect(c);
        if (r.intersects(clip))
            PaintHeader(p, c, r);
    });
    const int top = FGrid->TopRow();
    const int last = top + FGrid->VisibleRowCount();
    TGrilleCellEditor* editor = FGrid->CellEditor();
    for (int row = top; row <= last; ++row) {
        forEachCol([&](TCol* c) {
            if (!c->IsPainted())
                return;
            QRect r = CellRect(c, row);
            if (!r.intersects(clip))
                return;
            if (!(FGrid->SelectionMode() == smEditing && editor && editor->Col() == c && editor->Row() == row))
                PaintCell(p, c, r, row);
            else
                p.fillRect(r, Qt::white);
            PaintGridLines(p, c, r);
        });
    }
}

void TTable::DrawCellText(QPainter& p, const QRect& rect, const std::string& text, bool right)
{
    const QRect tr = right ? rect.adjusted(0, 0, -4, 0) : rect.adjusted(2, 0, 0, 0);
    const QString s = cp1252::ToQString(text);
    const QString e = p.fontMetrics().elidedText(s, Qt::ElideRight, std::max(0, tr.width()));
    p.drawText(tr, Qt::AlignVCenter | Qt::TextSingleLine | (right ? Qt::AlignRight : Qt::AlignLeft), e);
}

void TTable::PaintCell(QPainter& p, TCol* col, const QRect& rect, int row)
{
    if (col->Kind == ckIndex && (FGrid->Styles() & gsButtonIndex)) {
        PaintIndexButton(p, col, rect, row);
        return;
    }
    const TColors* colors;
    if (FGrid->IsCellSelected(col, row) && col->Kind != ckFiller && row < FGrid->RowCount()) {
        if (FGrid->Focused())
            colors = (row == FGrid->FocusRow() && FGrid->SelectionMode() != smColumn) ? &FGrid->FocusColors : &FGrid->SelectedColors;
        else
            colors = &FGrid->InactiveSelectedColors;
    } else {
        colors = (row & 1) ? &FGrid->OddColors : &FGrid->EvenColors;
    }
    p.setPen(colors->TextColor);
    if (row >= FGrid->RowCount() || col->Kind == ckFiller) {
        p.fillRect(rect, colors->BgColor);
        return;
    }
    std::string text;
    int image = -1;
    if (col->Kind == ckIndex) {
        text = FGrid->IndexText(row);
    } else if (col->Kind == ckTag) {
        bool state = false;
        FGrid->GetRowState(row, state);
        image = state ? FGrid->TagTrueImg : FGrid->TagFalseImg;
    } else {
        FGrid->GetCellText(col, row, text);
        if (col->DisplayKind == 3) {
            bool value = false;
            FGrid->GetBoolCell(col, row, value);
            image = value ? col->TrueImage : col->FalseImage;
        } else if (FGrid->IsKeyView()) {
            image = FGrid->KeyTextImage(col, row, text);
        }
        if (FGrid->DoPaintCell(p, rect, image, text, row, col))
            return;
    }
    p.fillRect(rect, colors->BgColor);
    p.setPen(colors->TextColor);
    if (image != -1) {
        const auto& imgs = FGrid->CellImages();
        if (image >= 0 && size_t(image) < imgs.size()) {
            const int x = FGrid->IsKeyView() ? rect.left() + 2 : rect.left() + (rect.width() - 16) / 2;
            p.drawPixmap(x, rect.top() + (rect.height() - 16) / 2, imgs[size_t(image)]);
        }
        return;
    }
    const bool right = col->RightAlign & 1;
    DrawCellText(p, rect, text, right);
    const int textW = p.fontMetrics().horizontalAdvance(cp1252::ToQString(text));
    const int end = (right ? rect.right() - 4 : rect.left() + 2 + textW);
    if (!right && end < rect.right() && (FGrid->onPaintCellSecond)) {
        QRect rest(end + 6, rect.top(), rect.right() - end - 6, rect.height());
        std::string second;
        QPen old = p.pen();
        p.setPen(Qt::blue);
        if (rest.width() > 0 && FGrid->DoPaintCellSecond(p, rest, second, row, col) && !second.empty())
            DrawCellText(p, rest.adjusted(-2, 0, 0, 0), second, false);
        p.setPen(old);
    }
}

void TTable::PaintIndexButton(QPainter& p, TCol* col, const QRect& rect, int row)
{
    std::string text = FGrid->IndexText(row);
    if (FGrid->OnGetText)
        FGrid->OnGetText(FGrid, text, 1, row, row + 1);
    const bool pressed = FGrid->IsCellSelected(col, row) && row < FGrid->RowCount()
                         && FGrid->SelectionMode() == smRows;
    DrawGridButton(p, rect, pressed, FGrid->Styles() & gsOldButtonStyle);
    int image = -1;
    FGrid->DoPaintCell(p, rect, image, text, row, col);
    p.setPen(Qt::black);
    if (image == -1) {
        if (row < FGrid->RowCount())
            DrawCellText(p, rect, text, true);
    } else {
        const auto& imgs = FGrid->CellImages();
        if (image >= 0 && size_t(image) < imgs.size()) {
            const int x = FGrid->IsKeyView() ? rect.left() + 2 : rect.left() + (rect.width() - 16) / 2;
            p.drawPixmap(x, rect.top() + (rect.height() - 16) / 2, imgs[size_t(image)]);
        }
    }
}

void TTable::PaintGridLines(QPainter& p, TCol* col, const QRect& rect)
{
    if (col->Kind == ckIndex && (FGrid->Styles() & gsButtonIndex))
        return;
    p.setPen(FGrid->GridLineColor);
    if (FGrid->Options() & goHorzLine)
        p.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    if (FGrid->Options() & goVertLine)
        p.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
}

void TTable::PaintHeader(QPainter& p, TCol* col, const QRect& rect)
{
    if (col->Kind == ckFiller) {
        p.fillRect(rect, BtnFace);
        p.setPen(BtnShadow);
        p.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
        return;
    }
    const bool pressed = col == PressedCol && (col->State & 1);
    DrawGridButton(p, rect, pressed, FGrid->Styles() & gsOldButtonStyle);
    if (col == HotCol && !pressed)
        p.fillRect(rect.adjusted(1, 1, -2, -2), QColor(250, 250, 250));
    QRect r = pressed ? rect.translated(1, 1) : rect;
    const auto& imgs = FGrid->HeaderImages();
    if (FGrid->SelectionMode() == smColumn && col == FGrid->SelectedCol() && col->IsMovable() && !DraggedCol)
        p.drawPixmap(r.right() + 1 - 18, r.top() + 1, imgs[0]);
    int textLeft = r.left();
    if (DraggedCol) {
        if (col == DropLeft)
            p.drawPixmap(r.right() + 1 - 20, r.top() + (r.height() - 16) / 2, imgs[8]);
        if (col == DropRight) {
            p.drawPixmap(r.left(), r.top() + (r.height() - 16) / 2, imgs[9]);
            textLeft += 10;
        }
    }
    std::string text = col->Caption;
    bool drawTheText = true;
    int offset = textLeft;
    if (FGrid->OnPaintColHeader)
        FGrid->OnPaintColHeader(FGrid, col, p, r, offset, drawTheText, text);
    int x = offset + 2;
    if (!text.empty() && drawTheText) {
        int right = r.right() + 1 - 16 - (FGrid->IsColSelected(col) ? 10 : 0);
        right = std::max(right, offset + 2);
        QRect tr(offset + 2, r.top(), right - offset - 2, r.height());
        p.setPen(FGrid->palette().color(QPalette::WindowText));
        const QString s = p.fontMetrics().elidedText(cp1252::ToQString(text), Qt::ElideRight, tr.width());
        p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, s);
        x = tr.left() + p.fontMetrics().horizontalAdvance(s);
    }
    if (col->HeaderImage >= 0 && size_t(col->HeaderImage) < imgs.size())
        p.drawPixmap(x + 1, r.top() + (r.height() - 16) / 2, imgs[size_t(col->HeaderImage)]);
    if (col->Flags & cfDropDown) {
        QRect b(rect.right() + 1 - 17, rect.top() + 1, 16, rect.height() - 3);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const QPoint c = b.center();
        p.drawPolygon(QPolygon({QPoint(c.x() - 4, c.y() - 2), QPoint(c.x() + 4, c.y() - 2), QPoint(c.x(), c.y() + 2)}));
        p.setBrush(Qt::NoBrush);
    }
}

// ---- mouse --------------------------------------------------------------------

void TTable::mousePressEvent(QMouseEvent* event)
{
    if (!FGrid)
        return;
    const QPoint pos = event->position().toPoint();
    MouseDown(event->button(), ShiftFromQt(event->modifiers(), event->buttons()), pos.x(), pos.y(),
              event->globalPosition().toPoint());
}

void TTable::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!FGrid)
        return;
    const QPoint pos = event->position().toPoint();
    MouseDown(event->button(), ShiftFromQt(event->modifiers(), event->buttons(), true), pos.x(), pos.y(),
              event->globalPosition().toPoint());
}

void TTable::MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y, const QPoint& global)
{
    if (FGrid->IsFrozen())
        return;
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (!hasFocus())
        FGrid->SetFocused(true);
    if (button == Qt::LeftButton) {
        // Borders are taken in the header row only, so cells stay clickable
        // up to their edges.
        if (TCol* c = y < FGrid->HeaderHeight() ? SizingBorderAt(x) : nullptr) {
            if ((shift & ssDouble) && (FGrid->Options() & goMainDblClick)) {
                FGrid->AutoSizeCol(c, true);
            } else {
                SizingCol = c;
                SizingAnchor = x;
            }
            return;
        }
    }
    int row;
    TCol* col;
    HitTest(x, y, row, col);
    if (!col || row == -2)
        return;
    if (row == -1) {
        HeaderMouseDown(col, button, shift, x, y);
    } else {
        if (button == Qt::RightButton) {
            QMenu* popup = (FGrid->SelectionMode() == smRows && FGrid->RowPopupMenu) ? FGrid->RowPopupMenu : FGrid->PopupMenu;
            if (popup) {
                popup->setProperty("PopupComponent", QVariant::fromValue<void*>(col));
                popup->popup(global);
            }
            return;
        }
        CellMouseDown(col, row, shift);
    }
    if (row == -1)
        FGrid->HeaderClicked(col, shift);
    else
        FGrid->CellClicked(col, row, shift);
}

void TTable::CellMouseDown(TCol* col, int row, TShiftState shift)
{
    if (FGrid->CellEditor())
        FGrid->EndEdit(false);
    if (col->Kind == ckIndex || (col->Flags & cfRowSelector)) {
        if ((shift & (ssCtrl | ssShift | ssAlt)) == ssCtrl && FGrid->SelectionMode() == smRows) {
            FGrid->SelectCell(col, row, false);
        } else {
            FGrid->SetSelectionMode(smRows, false);
            FGrid->SelectCell(col, row, true);
        }
    } else if (col->Kind == ckData) {
        FGrid->SetSelectionMode(smCell, false);
        FGrid->SelectCell(col, row, true);
        if ((shift & ssDouble) || (col->EditorInfo.Flags & cfSingleClickActivate))
            FGrid->StartEdit();
    } else if (col->Kind == ckTag) {
        FGrid->SelectRow(row);
        FGrid->ToggleRowState(row, shift);
    }
}

void TTable::HeaderMouseDown(TCol* col, Qt::MouseButton button, TShiftState shift, int x, int y)
{
    QMenu* popup = FGrid->GetPopupMenu(button, shift, -1, col);
    if (!popup && button == Qt::RightButton) {
        if (col->IsFixed()) {
            PressedCol = col;
            col->State |= 1;
            RepaintHeaderOf(col);
        } else if (FGrid->HeaderPopupMenu) {
            popup = FGrid->HeaderPopupMenu;
        } else {
            PressedCol = col;
            col->State |= 1;
            RepaintHeaderOf(col);
        }
    }
    if (button == Qt::LeftButton) {
        if (FGrid->CellEditor())
            FGrid->EndEdit(false);
        if (OnMoveHandle(col, x, y)) {
            FGrid->StartColDrag(col);
            return;
        }
        if ((shift & ssAlt) && (FGrid->Options() & goAltIndex) && (col->Flags & cfAltClick))
            FGrid->ColAction(11, col);
        else if (shift & (ssShift | ssCtrl))
            FGrid->HeaderSortClick(col, shift);
        if (OnDropButton(col, x, y)) {
            OpenDropDown(col);
        } else {
            PressedCol = col;
            col->State |= 1;
            RepaintHeaderOf(col);
        }
    }
    if (popup) {
        if (!col->IsFixed()) {
            FGrid->SetSelectionMode(smColumn, false);
            FGrid->SelectCell(col, FGrid->FocusRow(), true);
        }
        popup->setProperty("PopupComponent", QVariant::fromValue<void*>(col));
        popup->popup(mapToGlobal(QPoint(col->Left, FGrid->HeaderHeight())));
    }
}

void TTable::mouseMoveEvent(QMouseEvent* event)
{
    if (!FGrid)
        return;
    if (FGrid->IsFrozen())
        return;
    const QPoint pos = event->position().toPoint();
    const int x = pos.x(), y = pos.y();
    const TShiftState shift = ShiftFromQt(event->modifiers(), event->buttons());
    if (DraggedCol) {
        DragMove(event->globalPosition().toPoint());
        return;
    }
    if (SizingCol) {
        TCol* c = SizingCol;
        const int w = x + c->Width - SizingAnchor;
        if (c->MinWidth > 0 && w < c->MinWidth)
            SizingAnchor = x + c->MinWidth - w;
        else if (c->MaxWidth > 0 && w > c->MaxWidth)
            SizingAnchor = x + c->MaxWidth - w;
        else {
            c->SetWidth(w);
            SizingAnchor = x;
        }
        return;
    }
    int row;
    TCol* col;
    HitTest(x, y, row, col);
    if (FGrid->OnMouseOverCell)
        FGrid->OnMouseOverCell(FGrid, x, y, shift, col, row);
    if (!col || row != -1) {
        if (HotCol) {
            FGrid->HeaderExit(HotCol);
            TCol* old = HotCol;
            HotCol = nullptr;
            RepaintHeaderOf(old);
        }
    } else if (col != HotCol) {
        if (HotCol) {
            FGrid->HeaderExit(HotCol);
            RepaintHeaderOf(HotCol);
        }
        HotCol = col;
        FGrid->HeaderEnter(col);
        RepaintHeaderOf(col);
    }
    if (shift & ssLeft) {
        if (PressedCol) {
            const bool on = col == PressedCol && row == -1;
            const uint8_t before = PressedCol->State;
            PressedCol->State = on ? (before | 1) : (before & ~1);
            if (before != PressedCol->State)
                RepaintHeaderOf(PressedCol);
        } else if (FGrid->SelectionMode() == smRows && (FGrid->Options() & goMultiSelect) && col) {
            // Below the last row the range runs to the last row.
            FGrid->SelectCell(col, row == -2 ? FGrid->RowCount() - 1 : row, false);
        }
    }
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (row == -1 && SizingBorderAt(x))
        shape = Qt::SplitHCursor;
    else if (row == -1 && OnMoveHandle(col, x, y))
        shape = Qt::OpenHandCursor;
    setCursor(shape);
}

void TTable::leaveEvent(QEvent* event)
{
    if (FGrid && HotCol) {
        FGrid->HeaderExit(HotCol);
        TCol* old = HotCol;
        HotCol = nullptr;
        RepaintHeaderOf(old);
    }
    QWidget::leaveEvent(event);
}

void TTable::mouseReleaseEvent(QMouseEvent* event)
{
    if (!FGrid)
        return;
    const QPoint pos = event->position().toPoint();
    if (DraggedCol) {
        const QPoint global = event->globalPosition().toPoint();
        if (ForeignTarget) {
            if (auto* t = dynamic_cast<TColDropTarget*>(ForeignTarget))
                t->ColDropped(DraggedCol);
            ForeignTarget = nullptr;
            EndDrag(false);
        } else if (rect().contains(mapFromGlobal(global))) {
            DropAt(pos.x(), pos.y());
            EndDrag(true);
        } else {
            EndDrag(false);
        }
        return;
    }
    if (SizingCol) {
        SizingCol = nullptr;
        unsetCursor();
        FGrid->InvalidateSelection();
        return;
    }
    const TShiftState shift = ShiftFromQt(event->modifiers());
    int row;
    TCol* col;
    HitTest(pos.x(), pos.y(), row, col);
    if (PressedCol && col == PressedCol && row == -1 && (PressedCol->State & 1) && !(shift & (ssShift | ssCtrl))
        && !PressedCol->IsFixed()) {
        const int oldLeft = col->Left;
        FGrid->ScrollColIntoView(col);
        if (col->Left != oldLeft)
            QCursor::setPos(QCursor::pos() + QPoint(col->Left - oldLeft, 0));
        FGrid->SetSelectionMode(smColumn, false);
        FGrid->SelectCell(col, FGrid->FocusRow(), true);
    }
    if (PressedCol) {
        PressedCol->State &= ~1;
        RepaintHeaderOf(PressedCol);
        PressedCol = nullptr;
    }
}

void TTable::wheelEvent(QWheelEvent* event)
{
    if (!FGrid)
        return;
    if (FGrid->CellEditor() || FGrid->IsFrozen()) {
        event->accept();
        return;
    }
    const int dy = event->angleDelta().y();
    if (dy < 0)
        FGrid->SetTopRow(std::min(FGrid->TopRow() + 5, FGrid->RowCount() - FGrid->VisibleRowCount()));
    else if (dy > 0)
        FGrid->SetTopRow(std::max(FGrid->TopRow() - 5, 0));
    event->accept();
}

// ---- keys and focus -------------------------------------------------------------

void TTable::keyPressEvent(QKeyEvent* event)
{
    if (!FGrid)
        return;
    int key = event->key();
    const TShiftState shift = ShiftFromQt(event->modifiers());
    FGrid->KeyDown(key, shift);
    if (key == 0) {
        event->accept();
        return;
    }
    char c = 0;
    if (key == Qt::Key_A && (shift & ssCtrl))
        c = 1;
    else if (!event->text().isEmpty() && !(shift & (ssCtrl | ssAlt))) {
        std::string t = cp1252::FromQString(event->text().left(1));
        c = t.empty() ? 0 : t[0];
    }
    if (c) {
        FGrid->KeyPress(c);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TTable::focusInEvent(QFocusEvent* event)
{
    if (FGrid)
        FGrid->SetFocused(true);
    QWidget::focusInEvent(event);
}

void TTable::focusOutEvent(QFocusEvent* event)
{
    if (FGrid)
        FGrid->SetFocused(false);
    QWidget::focusOutEvent(event);
}

bool TTable::focusNextPrevChild(bool next)
{
    if (!FGrid)
        return QWidget::focusNextPrevChild(next);
    // Tab moves between columns, except in rows mode where it leaves the grid.
    if (FGrid->SelectionMode() == smRows)
        return QWidget::focusNextPrevChild(next);
    return false;
}

bool TTable::event(QEvent* event)
{
    if (FGrid && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if ((ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) && FGrid->SelectionMode() != smRows) {
            keyPressEvent(ke);
            return true;
        }
    }
    return QWidget::event(event);
}

// ---- column drag ------------------------------------------------------------------

TCol* TCustomGrille::DraggedCol() const { return FTable->DraggedCol; }

void TTable::BuildDragCursors(TCol* col)
{
    const int w = std::max(2, std::min(col->GetWidth(), 100));
    const int h = FGrid->HeaderHeight() + 10 * FGrid->RowHeight();
    QPixmap shot = grab(QRect(col->Left, 0, w, h));
    QPixmap image(w, h);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        p.drawPixmap(1, 1, shot, 0, 0, w - 2, h - 2);
    }
    QPixmap header = image.copy(0, 0, w, FGrid->HeaderHeight());
    setProperty("DragCursor200", QVariant::fromValue(QCursor(image, w / 2, 0)));
    setProperty("DragCursor201", QVariant::fromValue(QCursor(header, w / 2, 0)));
}

void TCustomGrille::StartColDrag(TCol* col)
{
    if (!col || col->Kind != ckData || FTable->DraggedCol || !HasCol(col))
        return;
    TTable* t = FTable;
    t->PressedCol = nullptr;
    col->State &= ~1;
    t->BuildDragCursors(col);
    t->DraggedCol = col;
    t->DropTarget = NextCol(col);
    const int index = col->Index;
    t->DraggedOwned = std::move(FCols[size_t(index)]);
    FCols.erase(FCols.begin() + index);
    for (int j = 0; j < GetColCount(); ++j)
        FCols[size_t(j)]->Index = j;
    col->Index = index;
    Relayout();
    t->setCursor(t->property("DragCursor200").value<QCursor>());
    t->grabMouse();
    QCursor::setPos(t->mapToGlobal(QPoint(col->Left, HeaderHeight())));
}

void TTable::DragMove(const QPoint& global)
{
    QWidget* w = QApplication::widgetAt(global);
    TColDropTarget* foreign = nullptr;
    QWidget* foreignWidget = nullptr;
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (p == this || p == FGrid)
            break;
        if (auto* t = dynamic_cast<TColDropTarget*>(p)) {
            foreign = t;
            foreignWidget = p;
            break;
        }
    }
    if (ForeignTarget && ForeignTarget != foreignWidget) {
        if (auto* t = dynamic_cast<TColDropTarget*>(ForeignTarget))
            t->ColDragOver(DraggedCol, true);
        ForeignTarget = nullptr;
        setCursor(property("DragCursor200").value<QCursor>());
    }
    if (foreign) {
        if (foreign->ColDragOver(DraggedCol, false)) {
            ForeignTarget = foreignWidget;
            setCursor(property("DragCursor201").value<QCursor>());
        }
        DragLeave();
        return;
    }
    const QPoint local = mapFromGlobal(global);
    if (rect().contains(local))
        DragOverAt(local.x(), local.y());
    else
        DragLeave();
}

void TTable::DragOverAt(int x, int y)
{
    int row;
    TCol* col;
    HitTest(x, std::max(y, 0), row, col);
    TCol* l = nullptr;
    TCol* r = nullptr;
    if (col && col->Kind == ckData) {
        if (x < col->Left + col->GetWidth() / 2) {
            l = FGrid->PrevCol(col);
            r = col;
        } else {
            l = col;
            r = FGrid->NextCol(col);
        }
    }
    if (l != DropLeft || r != DropRight) {
        DropLeft = l;
        DropRight = r;
        FGrid->InvalidateHeader();
    }
}

void TTable::DragLeave()
{
    if (DropLeft || DropRight) {
        DropLeft = DropRight = nullptr;
        FGrid->InvalidateHeader();
    }
}

void TTable::DropAt(int x, int y)
{
    int row;
    TCol* col;
    HitTest(x, std::max(y, 0), row, col);
    if (col && col->Kind != ckData)
        col = FGrid->FirstCol();
    else if (col && x >= col->Left + col->GetWidth() / 2)
        col = FGrid->NextCol(col);
    DropTarget = col;
    DropLeft = DropRight = nullptr;
}

void TTable::EndDrag(bool dropped)
{
    TCol* col = DraggedCol;
    if (!col || !DraggedOwned)
        return;
    releaseMouse();
    unsetCursor();
    FGrid->BeginUpdate();
    const int back = std::min(col->Index, FGrid->GetColCount());
    FGrid->FCols.insert(FGrid->FCols.begin() + back, std::move(DraggedOwned));
    // The others were renumbered while this one was out: the target's index
    // counts without it, so the column lands before the target.
    const int to = DropTarget ? DropTarget->Index : FGrid->GetColCount() - 1;
    DraggedCol = nullptr;
    DropTarget = nullptr;
    DropLeft = DropRight = nullptr;
    if (to == col->Index) {
        for (int j = 0; j < FGrid->GetColCount(); ++j)
            FGrid->FCols[size_t(j)]->Index = j;
    } else {
        FGrid->MoveCol(col, to);
    }
    FGrid->Relayout();
    FGrid->EndUpdate();
}

// ---- header drop-down list ----------------------------------------------------------

void TTable::OpenDropDown(TCol* col)
{
    if (FList)
        return;
    FList = new QListWidget(this);
    FList->setWindowFlags(Qt::Popup);
    FList->setFrameStyle(QFrame::Box | QFrame::Plain);
    ListCol = col;
    RepaintHeaderOf(col);
    FGrid->ListPopup(FList);
    if (FList->count() == 0) {
        CloseDropDown(false);
        return;
    }
    const int itemH = std::max(1, FList->sizeHintForRow(0));
    FList->setGeometry(QRect(mapToGlobal(QPoint(col->Left, FGrid->HeaderHeight())),
                             QSize(col->GetWidth(), std::min(10, FList->count()) * itemH + 4)));
    QListWidget* list = FList;
    connect(list, &QListWidget::itemClicked, this, [this] { CloseDropDown(true); });
    list->setMouseTracking(true);
    connect(list, &QListWidget::itemEntered, list, [list](QListWidgetItem* item) { list->setCurrentItem(item); });
    list->installEventFilter(this);
    list->show();
    list->setFocus();
}

void TTable::CloseDropDown(bool accept)
{
    if (!FList)
        return;
    QListWidget* list = FList;
    FList = nullptr;
    list->removeEventFilter(this);
    if (accept && list->currentRow() >= 0)
        FGrid->ListClick(list);
    list->hide();
    list->deleteLater();
    TCol* c = ListCol;
    ListCol = nullptr;
    RepaintHeaderOf(c);
}

bool TTable::eventFilter(QObject* watched, QEvent* event)
{
    if (FGrid && FList && watched == FList) {
        if (event->type() == QEvent::Hide) {
            CloseDropDown(false);
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                CloseDropDown(true);
                return true;
            }
            if (key == Qt::Key_Escape) {
                CloseDropDown(false);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
