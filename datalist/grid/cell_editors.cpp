/*
 * Runs the editing of one grid cell from opening to write-back, along with the controls it uses.
 * StartEdit settles the column layout, builds a host over the focused cell and loads the cell's
 * text into the host's inner control; EndEdit reads the control, writes the cell and disposes of
 * the host. The plain edit and the spin edit offer a key to the grid before they use it, by way of
 * FilterKey and EditorKey, while a combo handles its stepping keys first and lets the rest travel
 * up to the host. A combo's text lives in its line edit even when that is hidden, and its popup
 * reports back through OnClosed.
 */
#include "datalist/grid/cell_editors.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "datalist/grid/grid_table.h"
#include "datalist/grid/grille.h"
#include "foundation/util.h"
#include "platform/cp1252.h"

// The search starts at w itself, so a host is its own answer. A control used outside a host gets
// nil and then treats its keys as an ordinary edit does.
TGrilleCellEditor* EditorHostOf(QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (auto* host = qobject_cast<TGrilleCellEditor*>(w))
            return host;
    return nullptr;
}

// ---- grid side ------------------------------------------------------------------

bool TCustomGrille::CanStartEdit() const
{
    // The order matters: the test for a selected column stands before the reads of its members,
    // and CanEdit is asked last, once row and column are known to be set. The cast is needed
    // because CanEdit is not const.
    return FSelectionMode == smCell && FSelectedCol && FFocusRow != -1 && (FOptions & goCellEdit) && !FSelectedCol->ReadOnly
           && const_cast<TCustomGrille*>(this)->CanEdit(FFocusRow, FSelectedCol);
}

void TCustomGrille::StartEdit()
{
    if (!CanStartEdit())
        return;
    TCol* col = FSelectedCol;
    // A column of this kind gets no editor: starting an edit flips its value at once and the
    // selection mode stays smCell.
    if (col->DisplayKind == 3) {
        ToggleBoolCell(col, FFocusRow);
        return;
    }
    // Width and layout must be settled before the host exists, because its constructor places it
    // by the column's Left and width.
    AutoSizeCol(col, false, FFocusRow);
    LayoutIfPending();
    // This must come before the host is built: the constructor copies col->EditorInfo, and a later
    // change to the column would not reach that copy.
    PrepareEdit(col, FFocusRow);
    FEditor = new TGrilleCellEditor(this, FFocusRow, col);
    LoadEditorText();
    // EndEdit acts only when FEditor is set and the mode is smEditing, so an editor left in
    // another mode could not be closed by it.
    SetSelectionMode(smEditing, false);
    FEditor->show();
    FEditor->setFocus();
}

void TCustomGrille::ToggleBoolCell(TCol* col, int row)
{
    if (!col || col->ReadOnly)
        return;
    // The start value counts: if GetBoolCell finds nothing to report, value stays false and the
    // cell is asked to become true.
    bool value = false;
    GetBoolCell(col, row, value);
    SetBoolCell(col, row, !value);
    FTable->update(FTable->CellRect(col, row));
}

// Used both to fill a new editor and, on Escape, to put the cell's stored text back over what was
// typed.
void TCustomGrille::LoadEditorText()
{
    if (FEditor)
        FEditor->SetValue(CellText(FSelectedCol, FFocusRow));
}

void TCustomGrille::EndEdit(bool cancel)
{
    if (FSelectionMode != smEditing || !FEditor)
        return;
    // The local pointer keeps the host reachable after FEditor is cleared. Clearing it before the
    // hide and the focus change means that a nested EndEdit returns at the guard above instead of
    // closing the same host twice.
    TGrilleCellEditor* editor = FEditor;
    if (!cancel) {
        const std::string value = editor->GetValue();
        SetCellText(FSelectedCol, FFocusRow, value);
    }
    FEditor = nullptr;
    // Asked before hide(), since hiding a widget takes the focus away from it and the answer would
    // be lost.
    const bool hadFocus = editor->isAncestorOf(QApplication::focusWidget());
    editor->hide();
    editor->deleteLater();   // the editor may be inside its own key handling
    // The table takes the focus only if the editor had it or nobody has it, so a click into
    // another widget keeps the focus there.
    if (FTable->isVisible() && (hadFocus || !QApplication::focusWidget()))
        FTable->setFocus();
    SetSelectionMode(smCell, true);
    FTable->update();
}

void TCustomGrille::PlaceEditor()
{
    if (FEditor)
        FEditor->PlaceOnCell();
}

// key works both ways: a value of 0 on return tells FilterKey that the grid consumed the key, and
// any other value lets the control go on with it.
void TCustomGrille::EditorKey(int& key, TShiftState shift)
{
    // The close waits for the next turn of the event loop, so that the control's key handler has
    // returned before its host is hidden. With the grid as the timer's context, the call is
    // dropped if the grid is destroyed first.
    auto post = [this](bool cancel) {
        QTimer::singleShot(0, this, [this, cancel] { EndEdit(cancel); });
    };
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Qt reports Shift+Tab as Key_Backtab. Both forms are brought to Key_Tab with ssShift set,
        // so the navigation sees one backward case.
        if (key == Qt::Key_Backtab || (shift & ssShift)) {
            key = Qt::Key_Tab;
            NavigateShiftKey(key, shift | ssShift);
        } else {
            NavigateKey(key, shift);
        }
        key = 0;
        // StartEdit refuses unless the mode is smCell, so the next cell opens only if the
        // navigation has ended the present edit.
        StartEdit();
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The key is not set to 0 here: whether the control still sees it depends on what
        // NavigateKey leaves in it.
        NavigateKey(key, shift);
        StartEdit();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        post(false);
        key = 0;
        break;
    case Qt::Key_Escape:
        // The old text is restored at once, because the posted close comes later; that close
        // cancels, so the cell is not written.
        LoadEditorText();
        post(true);
        key = 0;
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        NavigateKey(key, shift);
        break;
    default:
        break;
    }
}

// ---- host ------------------------------------------------------------------------

TGrilleCellEditor::TGrilleCellEditor(TCustomGrille* grid, int row, TCol* col)
    : QWidget(grid->Table()), FGrid(grid), FInfo(col->EditorInfo), FCol(col), FRow(row)
{
    // Builds the host hidden, so that nothing shows at a wrong place before StartEdit calls
    // show().
    setFont(grid->font());
    hide();
    // A virtual call inside a constructor runs this class's own CreateControl; an override in a
    // derived class is not reached from here.
    FControl = CreateControl();
    FControl->setFont(font());
    FControl->setParent(this);
    // StartEdit gives the focus to the host, and the proxy passes it on to the control that takes
    // the typing.
    setFocusProxy(FControl);
    PlaceOnCell();
    FControl->show();
}

TGrilleCellEditor::~TGrilleCellEditor() = default;

QWidget* TGrilleCellEditor::CreateControl()
{
    // SetValue and GetValue cast FControl by the same ControlType without a check at run time, so
    // a new kind needs matching cases in all three methods.
    switch (FInfo.ControlType) {
    case ccComboEdit:
    case ccComboSelect:
    case ccComboSet: {
        auto* combo = new TDataGridCombobox(this, FInfo.ControlType == ccComboSet ? lkCheck : lkPlain);
        FGrid->EditGetSelect(FCol, FRow, FChoices);
        // Only ccComboEdit lets the user type. The other two hide the line edit, and the combo
        // paints the text itself.
        combo->SetStyle(FInfo.ControlType == ccComboEdit ? csDropDown : csDropDownList);
        combo->SetItems(FChoices);
        return combo;
    }
    case ccSpinEdit: {
        auto* spin = new TCellSpinEdit(this);
        // These limits hold for whatever EditGetBounds leaves unchanged.
        int min = 0, max = 9999, inc = 1, def = 0;
        FGrid->EditGetBounds(FCol, FRow, min, max, inc, def);
        spin->MinValue = min;
        spin->MaxValue = max;
        spin->Increment = inc;
        // The bounds must be set first, because SetValue clamps: with 10 to 20 set, a default of 5
        // shows as 10.
        spin->SetValue(def);
        return spin;
    }
    case ccContentTree:
        // With lkNone no popup is created, so DropDown does nothing, but the line edit stays
        // visible.
        return new TDataGridCombobox(this, lkNone);
    default: {
        auto* edit = new TCellEdit(this);
        return edit;
    }
    }
}

void TGrilleCellEditor::PlaceOnCell()
{
    // Example: row 12 with top row 10, row height 20 and header height 24 gives a top of 2 * 20 +
    // 24 = 64. Width and height are one less than the cell's, which leaves its last pixel column
    // and row uncovered.
    const QRect r(FCol->Left, (FRow - FGrid->TopRow()) * FGrid->RowHeight() + FGrid->HeaderHeight(), FCol->GetWidth() - 1,
                  FGrid->RowHeight() - 1);
    if (geometry() != r)
        setGeometry(r);
}

void TGrilleCellEditor::resizeEvent(QResizeEvent*)
{
    // FControl is nil until the constructor has run CreateControl.
    if (!FControl)
        return;
    // A frameless line edit is centred by its font height: a host 24 high with a font 16 high puts
    // it at y = 4 with height 20. When the font is taller than the row, y stays 0. Combos fill the
    // host and centre their edit in PlaceParts.
    if (FInfo.ControlType == ccEdit || FInfo.ControlType == ccSpinEdit) {
        const int th = FControl->fontMetrics().height();
        const int y = std::max(0, (height() - th) / 2);
        FControl->setGeometry(0, y, width(), height() - y);
    } else {
        FControl->setGeometry(0, 0, width(), height());
    }
}

void TGrilleCellEditor::SetValue(const std::string& text)
{
    const QString q = cp1252::ToQString(text);
    switch (FInfo.ControlType) {
    case ccEdit: {
        auto* e = static_cast<TCellEdit*>(FControl);
        e->setText(q);
        e->selectAll();
        break;
    }
    case ccSpinEdit: {
        auto* s = static_cast<TCellSpinEdit*>(FControl);
        bool ok = false;
        // Text that is no whole number counts as 0 and is then clamped, so an empty cell with
        // bounds 1 to 9 shows 1. This replaces the default that CreateControl set.
        int v = q.trimmed().toInt(&ok);
        s->SetValue(ok ? v : 0);
        s->selectAll();
        break;
    }
    default: {
        auto* c = static_cast<TDataGridCombobox*>(FControl);
        c->SetText(q);
        if (FInfo.ControlType == ccComboEdit)
            c->SelectAllText();
        break;
    }
    }
}

std::string TGrilleCellEditor::GetValue() const
{
    QString v;
    switch (FInfo.ControlType) {
    case ccEdit: v = static_cast<TCellEdit*>(FControl)->text(); break;
    case ccSpinEdit: v = QString::number(static_cast<TCellSpinEdit*>(FControl)->Value()); break;
    // The current list item counts here, not the line edit's text; without a current item the
    // result is empty.
    case ccComboSelect: v = static_cast<TDataGridCombobox*>(FControl)->SelectedItemText(); break;
    default: v = static_cast<TDataGridCombobox*>(FControl)->Text(); break;
    }
    return cp1252::FromQString(v);
}

// The grid gets a copy of the key code, so the event itself is unchanged when the control goes on
// with it. On true the caller must return at once, as the grid may have closed this editor
// already. The host is still alive then, because EndEdit uses deleteLater.
bool TGrilleCellEditor::FilterKey(QKeyEvent* event)
{
    int key = event->key();
    FGrid->EditorKey(key, ShiftFromQt(event->modifiers()));
    if (key == 0) {
        FKeyConsumed = true;
        event->accept();
        return true;
    }
    return false;
}

void TGrilleCellEditor::keyPressEvent(QKeyEvent* event)
{
    // Keys the inner control ignored arrive here, such as Return from a combo. Those the grid does
    // not consume either are ignored again and travel on to the table.
    if (!FilterKey(event))
        event->ignore();
}

// ---- plain edit ---------------------------------------------------------------------

TCellEdit::TCellEdit(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setFocusPolicy(Qt::StrongFocus);
    setTextMargins(1, 0, 0, 0);
}

void TCellEdit::keyPressEvent(QKeyEvent* event)
{
    // The grid is asked before the line edit, or Return and Escape would be used up here. Tab
    // arrives as a key press because focusNextPrevChild returns false.
    if (TGrilleCellEditor* host = EditorHostOf(this))
        if (host->FilterKey(event))
            return;
    QLineEdit::keyPressEvent(event);
}

// ---- combo ---------------------------------------------------------------------------

TcomboEdit::TcomboEdit(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
}

void TcomboEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // These keys step the list or end the edit. Left and Right are not among them, so they move
    // the caret in the text.
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Escape: case Qt::Key_PageUp: case Qt::Key_PageDown:
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_F2:
        event->ignore();   // on to the combo
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

TPopupListForm::TPopupListForm(QWidget* combo, bool checkList) : QListWidget(combo), FCheckList(checkList)
{
    setWindowFlags(Qt::Popup);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    // Moves without a pressed button then reach mouseMoveEvent, which makes the item under the
    // pointer the current one.
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("PopupListForm"));
}

void TPopupListForm::CloseWith(bool accept)
{
    // The guard stops a second report for a list that is hidden already or is just closing.
    if (FClosing || isHidden())
        return;
    // hide() runs hideEvent before it returns, so both flags must be set first; hideEvent reads
    // them to tell a deliberate close from an outside one.
    FClosing = true;
    FAccept = accept;
    hide();
    FClosing = false;
}

void TPopupListForm::hideEvent(QHideEvent* event)
{
    QListWidget::hideEvent(event);
    const bool accept = FClosing ? FAccept : true;   // an outside click takes the choice
    if (OnClosed)
        OnClosed(accept);
}

void TPopupListForm::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        QWidget* combo = parentWidget();
        // Closing first lets OnClosed take the choice into the combo's text before the key travels
        // on. The combo ignores Return and Escape, so they reach the host: one Return takes the
        // item and ends the edit, one Escape drops both.
        CloseWith(key != Qt::Key_Escape);
        // The key goes on to the combo (and so to the grid) once the list closed.
        QKeyEvent copy(QEvent::KeyPress, key, event->modifiers());
        QApplication::sendEvent(combo, &copy);
        return;
    }
    // Space flips the current item's check and leaves the list open for more.
    if (key == Qt::Key_Space && FCheckList && currentItem()) {
        QListWidgetItem* it = currentItem();
        it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TPopupListForm::mouseMoveEvent(QMouseEvent* event)
{
    if (QListWidgetItem* it = itemAt(event->position().toPoint()))
        setCurrentItem(it);
    QListWidget::mouseMoveEvent(event);
}

void TPopupListForm::mouseReleaseEvent(QMouseEvent* event)
{
    // On an item the base class is not called, since its own handling could flip a check box a
    // second time. A check list stays open after a click; a plain list closes.
    QListWidgetItem* it = itemAt(event->position().toPoint());
    if (!it) {
        QListWidget::mouseReleaseEvent(event);
        return;
    }
    setCurrentItem(it);
    if (FCheckList)
        it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    else if (OnListClick)
        OnListClick();
    else
        CloseWith(true);
}

TCustomDataGridCombobox::TCustomDataGridCombobox(QWidget* parent, uint8_t listKind) : QFrame(parent), FListKind(listKind)
{
    setFocusPolicy(Qt::StrongFocus);
    FEdit = new TcomboEdit(this);
    // The filter lets the combo see wheel turns and mouse presses that land on the line edit.
    FEdit->installEventFilter(this);
    FButton = new QToolButton(this);
    FButton->setArrowType(Qt::DownArrow);
    FButton->setAutoRaise(true);
    FButton->setFocusPolicy(Qt::NoFocus);
    connect(FButton, &QToolButton::clicked, this, [this] {
        if (IsDroppedDown())
            CloseUp(false);
        else
            DropDown();
    });
    // For lkNone FForm stays nil, which is why the methods below test it before use.
    if (FListKind != lkNone) {
        FForm = new TPopupListForm(this, FListKind == lkCheck);
        FForm->hide();
        // Runs at each close of the list. A cancelled close leaves the text as it was, and in both
        // cases the focus comes back from the popup.
        FForm->OnClosed = [this](bool accept) {
            if (accept)
                TakeChoice();
            setFocus();
            update();
        };
        if (FListKind == lkPlain)
            FForm->OnListClick = [this] { ListClick(); };
    }
    // Must come last: SetStyle touches the edit, the button and the form, and places the parts.
    SetStyle(csDropDown);
}

TCustomDataGridCombobox::~TCustomDataGridCombobox()
{
    // The form is a child and is destroyed only by the base class, after this body. Its callbacks
    // capture this combo, so they are cleared before they could run on a partly destroyed object.
    if (FForm) {
        FForm->OnClosed = nullptr;
        FForm->OnListClick = nullptr;
    }
}

bool TCustomDataGridCombobox::EditShown() const { return (FStyle == csDropDown || FStyle == csSimple) && FListKind == lkPlain; }
bool TCustomDataGridCombobox::IsDroppedDown() const { return FForm && FForm->isVisible(); }

void TCustomDataGridCombobox::SetStyle(TComboStyle style)
{
    FStyle = style;
    FEdit->setVisible(EditShown() || FListKind == lkNone);
    // isVisibleTo also answers rightly while the combo itself is not yet on screen. With no proxy
    // the combo keeps the focus, receives the keys and paints the highlight.
    setFocusProxy(FEdit->isVisibleTo(this) ? FEdit : nullptr);
    if (FForm)
        FForm->hide();
    PlaceParts();
    update();
}

void TCustomDataGridCombobox::SetItems(const QStringList& items)
{
    if (!FForm)
        return;
    FForm->clear();
    for (const QString& s : items) {
        auto* it = new QListWidgetItem(s, FForm);
        if (FListKind == lkCheck) {
            // Check items start unticked; SetText ticks them, so the items must be set before the
            // text.
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(Qt::Unchecked);
        }
    }
}

QStringList TCustomDataGridCombobox::Items() const
{
    QStringList out;
    if (FForm)
        for (int i = 0; i < FForm->count(); ++i)
            out << FForm->item(i)->text();
    return out;
}

int TCustomDataGridCombobox::ItemIndex() const { return FForm ? FForm->currentRow() : -1; }

void TCustomDataGridCombobox::SetItemIndex(int i)
{
    // -1 is allowed and clears the current item; an index outside the list is ignored.
    if (FForm && i >= -1 && i < FForm->count())
        FForm->setCurrentRow(i);
}

QString TCustomDataGridCombobox::SelectedItemText() const
{
    return FForm && FForm->currentItem() ? FForm->currentItem()->text() : QString();
}

void TCustomDataGridCombobox::SetText(const QString& value)
{
    // The edit holds the text in every style, as Text and paintEvent read it from there.
    FEdit->setText(value);
    if (FForm && FListKind == lkPlain && !EditShown()) {
        int found = 0;
        for (int i = 0; i < FForm->count(); ++i)
            if (FForm->item(i)->text().compare(value, Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
        // Example: for items Open and Closed, "closed" selects row 1. A value not in the list
        // selects row 0 while the edit keeps the value; an empty list gives -1.
        FForm->setCurrentRow(FForm->count() ? found : -1);
    } else if (FForm && FListKind == lkCheck) {
        std::vector<std::string> pieces;
        SplitQuotedFields(cp1252::FromQString(value), pieces, ",", false);
        // Every item is set anew, so ticks from an earlier value do not linger. Example: "Red,
        // blue" ticks Blue and Red and unticks Green, as pieces are trimmed and compared without
        // regard to case.
        for (int i = 0; i < FForm->count(); ++i) {
            QListWidgetItem* it = FForm->item(i);
            bool on = false;
            for (const std::string& p : pieces)
                if (cp1252::ToQString(TrimText(p)).compare(it->text(), Qt::CaseInsensitive) == 0)
                    on = true;
            it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }
    update();
}

QString TCustomDataGridCombobox::Text() const { return FEdit->text(); }

void TCustomDataGridCombobox::SelectAllText() { FEdit->selectAll(); }

void TCustomDataGridCombobox::DropDown()
{
    if (IsDroppedDown() || !isEnabled() || !FForm)
        return;
    // A popup is a window of its own and needs screen coordinates. It opens two pixels below the
    // combo.
    const QPoint bottomLeft = mapToGlobal(QPoint(0, height() + 2));
    FForm->setGeometry(QRect(bottomLeft, QSize(width(), 150)));
    FForm->show();
    FForm->raise();
    FForm->setFocus();
}

void TCustomDataGridCombobox::EnableParts()
{
    FEdit->setEnabled(true);
    FButton->setEnabled(true);
}

QWidget* TCustomDataGridCombobox::Button() const { return FButton; }

void TCustomDataGridCombobox::ListClick()
{
    CloseUp(true);  // takes the choice
    EnableParts();
    update();
}

void TCustomDataGridCombobox::CloseUp(bool accept)
{
    if (FForm)
        FForm->CloseWith(accept);
}

void TCustomDataGridCombobox::TakeChoice()
{
    if (!FForm)
        return;
    if (FListKind == lkCheck) {
        QStringList on;
        for (int i = 0; i < FForm->count(); ++i)
            if (FForm->item(i)->checkState() == Qt::Checked)
                on << FForm->item(i)->text();
        // The order is that of the list, not the order of ticking: Red ticked before Blue still
        // gives "Blue,Red" if Blue stands first.
        FEdit->setText(on.join(QLatin1Char(',')));
    } else {
        FEdit->setText(SelectedItemText());
    }
    update();
}

void TCustomDataGridCombobox::Step(int key)
{
    if (!FForm || FForm->count() == 0)
        return;
    // Without a current item cur is -1, and both Up and Down lead to row 0. At either end next
    // equals cur, so the text in the edit is left alone.
    const int cur = FForm->currentRow();
    int next = cur;
    switch (key) {
    case Qt::Key_PageUp: next = 0; break;
    case Qt::Key_PageDown: next = FForm->count() - 1; break;
    case Qt::Key_Left: case Qt::Key_Up: next = std::max(0, cur - 1); break;
    default: next = std::min(FForm->count() - 1, cur + 1); break;
    }
    if (next != cur) {
        FForm->setCurrentRow(next);
        FEdit->setText(FForm->item(next)->text());
        FEdit->selectAll();
        update();
    }
}

void TCustomDataGridCombobox::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    switch (key) {
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            if (EditShown()) {
                event->ignore();
                return;
            }
        }
        // A check list opens instead of stepping, since Step would replace the joined text with
        // that of a single item.
        if (FListKind == lkCheck)
            DropDown();
        else
            Step(key);
        // Accepting keeps Up and Down from the host, where EditorKey would move to another row.
        event->accept();
        return;
    default:
        event->ignore();   // Return, Escape, Tab ... go on to the host
        return;
    }
}

bool TCustomDataGridCombobox::eventFilter(QObject* watched, QEvent* event)
{
    // A press in the edit while the list is open closes it without taking the choice.
    if (watched == FEdit && event->type() == QEvent::MouseButtonPress && IsDroppedDown())
        CloseUp(false);
    if (watched == FEdit && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TCustomDataGridCombobox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !IsDroppedDown())
        DropDown();
    setFocus();
}

void TCustomDataGridCombobox::wheelEvent(QWheelEvent* event)
{
    // Accepted even when nothing happens, so that a wheel turn over the combo does not go on to
    // the widgets beneath it.
    event->accept();
    if (IsDroppedDown() || !FForm)
        return;
    if (FListKind == lkCheck)
        DropDown();
    else
        Step(event->angleDelta().y() < 0 ? Qt::Key_Down : Qt::Key_Up);
}

void TCustomDataGridCombobox::resizeEvent(QResizeEvent*) { PlaceParts(); }

void TCustomDataGridCombobox::PlaceParts()
{
    const QRect cr = contentsRect();
    const int bw = std::min(16, cr.height());
    // QRect::right() is the last pixel inside, hence the + 1. A contents area 100 wide and 20 high
    // puts a 16 wide button at x = 84 and leaves 84 pixels for the edit.
    FButton->setGeometry(cr.right() + 1 - bw, cr.top(), bw, cr.height());
    const int th = FEdit->fontMetrics().height() + 2;
    FEdit->setGeometry(cr.left(), cr.top() + std::max(0, (cr.height() - th) / 2), std::max(0, cr.width() - bw), std::min(th, cr.height()));
}

void TCustomDataGridCombobox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (FEdit->isVisibleTo(this))
        return;
    QPainter p(this);
    QRect area = contentsRect();
    p.fillRect(area, palette().color(QPalette::Base));
    area.setRight(area.right() - FButton->width());
    QColor text = palette().color(QPalette::Text);
    // The combo itself can hold the focus here, because SetStyle sets no proxy while the edit is
    // hidden.
    if (hasFocus()) {
        area.adjust(1, 1, -1, -1);
        p.fillRect(area, palette().color(QPalette::Highlight));
        text = palette().color(QPalette::HighlightedText);
    }
    p.setPen(text);
    const QString s = fontMetrics().elidedText(FEdit->text(), Qt::ElideRight, std::max(0, area.width() - 2));
    p.drawText(area.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, s);
}

// ---- spin edit -------------------------------------------------------------------------

TCellSpinEdit::TCellSpinEdit(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setText(QStringLiteral("0"));
    FButtons = new QWidget(this);
    auto* layout = new QVBoxLayout(FButtons);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* up = new QToolButton(FButtons);
    auto* down = new QToolButton(FButtons);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        // Without this a click on a button would take the focus from the edit and run
        // focusOutEvent before the step.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
    }
    connect(up, &QToolButton::clicked, this, [this] { StepUp(); });
    connect(down, &QToolButton::clicked, this, [this] { StepDown(); });
}

int TCellSpinEdit::Clamp(int v) const
{
    // Equal bounds, as the defaults 0 and 0, mean no limit. Otherwise, with 1 to 9, 12 becomes 9
    // and 0 becomes 1.
    if (MinValue == MaxValue)
        return v;
    return std::min(std::max(v, MinValue), MaxValue);
}

int TCellSpinEdit::Value() const
{
    bool ok = false;
    const int v = text().trimmed().toInt(&ok);
    // Text that does not parse counts as MinValue. A number outside the bounds is returned as
    // typed; SetValue and focusOutEvent do the clamping.
    return ok ? v : MinValue;
}

void TCellSpinEdit::SetValue(int v) { setText(QString::number(Clamp(v))); }

bool TCellSpinEdit::AcceptsChar(QChar c) const
{
    const ushort u = c.unicode();
    // With EditorEnabled off, typing and Backspace (8) are refused, and the value changes through
    // the buttons and the stepping keys.
    if (!EditorEnabled && (u == 8 || (u >= 32 && u <= 255)))
        return false;
    if (u < 32)
        return u != 13;
    return c == QLatin1Char('+') || c == QLatin1Char('-') || c.isDigit() || c == QLocale().decimalPoint().front();
}

void TCellSpinEdit::Beep()
{
    ++Beeps;
    QApplication::beep();
}

void TCellSpinEdit::StepUp()
{
    if (isReadOnly())
        Beep();
    else
        SetValue(Value() + Increment);
}

void TCellSpinEdit::StepDown()
{
    if (isReadOnly())
        Beep();
    else
        SetValue(Value() - Increment);
}

void TCellSpinEdit::keyPressEvent(QKeyEvent* event)
{
    if (TGrilleCellEditor* host = EditorHostOf(this))
        if (host->FilterKey(event))
            return;
    // Up and Down get here only if the grid did not consume them or the edit stands outside a
    // host.
    if (event->key() == Qt::Key_Up)
        StepUp();
    else if (event->key() == Qt::Key_Down)
        StepDown();
    const QString t = event->text();
    // Only the first character is tested. Keys without text, such as the arrows, pass.
    if (!t.isEmpty() && !AcceptsChar(t.front())) {
        Beep();
        event->accept();
        return;
    }
    // Cut and paste need their own test, as their shortcuts do not carry a printable character
    // that AcceptsChar would refuse.
    if ((event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) && (!EditorEnabled || isReadOnly()))
        return;
    QLineEdit::keyPressEvent(event);
}

void TCellSpinEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // With the left button down the caret stays where the click puts it; focus gained in another
    // way selects the whole number.
    if (!(QApplication::mouseButtons() & Qt::LeftButton))
        selectAll();
}

void TCellSpinEdit::focusOutEvent(QFocusEvent* event)
{
    // Brings the text into its final form: "007" becomes "7", and unreadable text becomes the
    // minimum. This is done before the base call, which emits editingFinished, so listeners see
    // the corrected text.
    const int v = Clamp(Value());
    if (QString::number(v) != text())
        setText(QString::number(v));
    QLineEdit::focusOutEvent(event);
}

void TCellSpinEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    const int w = 15;
    FButtons->setGeometry(width() - w, 0, w, height());
    // The right margin, two pixels wider than the buttons, keeps the text from running under them.
    setTextMargins(0, 0, w + 2, 0);
}
