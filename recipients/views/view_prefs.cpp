/*
 * Sorts the columns of a shared grid by a chosen kind, and saves and puts back what one page
 * showed in that grid. Sort kinds live in a property map on the grid, so header clicks, the sort
 * menu, Capture and Restore work on the same record. Capture resets the holder and copies grid,
 * key, selection, marks and seek bar into it. Restore replays them in a fixed order, sort and key
 * filter before selection, because row positions depend on both. The seek bar turns edits and
 * choices into OnSearch calls, which its Tag holds back while Restore fills it in.
 */
#include "recipients/views/view_prefs.h"

#include "foundation/busy_cursor.h"

#include "datalist/column_actions.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>


namespace {

const char kSortKinds[] = "kestrapSortKinds";
const char kKeyViewTag[] = "kestrapKeyViewTag";

// The map is keyed by field number, not by column position, so a kind stays with its column when
// columns move. Field 12 gives the key "12", since a QVariantMap takes strings.
QString FieldKey(const TCol* col) { return QString::number(col->Field); }

// A missing key view and a key view without the property both give 0, the value Reset stores.
int KeyViewTag(TKeyView* keyView) { return keyView ? keyView->property(kKeyViewTag).toInt() : 0; }

// Ends a restore step whatever happens inside it: the grid is unlocked and
// false is returned when it failed.
template <class Step>
bool GuardedStep(TDataView* view, Step step)
{
    // What the step did before it threw stays done; just the update lock is undone, so each
    // BeginUpdate meets one EndUpdate on either path.
    view->BeginUpdate();
    try {
        step();
    } catch (...) {
        view->EndUpdate();
        return false;
    }
    view->EndUpdate();
    return true;
}

}  // namespace

uint8_t ColSortKind(const TCol* col)
{
    // No column, a column outside a grid and a field absent from the map all read as 0, which is
    // skNone.
    if (!col || !col->Grid()) return 0;
    return uint8_t(col->Grid()->property(kSortKinds).toMap().value(FieldKey(col)).toInt());
}

static void SetColSortKind(TCol* col, uint8_t kind)
{
    // The property holds the map by value, so it is read, changed and written back whole. The
    // column must belong to a grid, which is not tested here. Restore and DataViewHeaderClick set
    // the same property on the view, so the scheme relies on the column's grid being that view.
    QVariantMap kinds = col->Grid()->property(kSortKinds).toMap();
    // Kind none removes the entry instead of storing 0, so the map lists just the columns that
    // hold a sort kind.
    if (kind) kinds[FieldKey(col)] = kind;
    else kinds.remove(FieldKey(col));
    col->Grid()->setProperty(kSortKinds, kinds);
}

void DataViewHeaderClick(TDataView* view, TCol* col, Qt::KeyboardModifiers modifiers, bool doubleClick)
{
    if (!view || !col || col->Kind != ckData) return;
    if (doubleClick) {
        view->AutoSizeCol(col, true);
        return;
    }
    if (!col->IsSortable()) return;
    // The grid's click has already set the sort list and asked for the sort;
    // the sort kinds follow the list it made.
    const std::vector<TCol*>& sorted = view->GetSelectedCols();
    // Looked up after the grid has dealt with the click: a Ctrl click that took the column out of
    // the sort finds it absent here, and its kind becomes none.
    const bool present = std::find(sorted.begin(), sorted.end(), col) != sorted.end();
    if ((modifiers & Qt::ControlModifier) && col->IsMultiSortable()) {
        SetColSortKind(col, present ? skValue : skNone);
    } else if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) {
        // Shift leaves one sorted column, so the whole map is emptied before this column gets its
        // kind. A Ctrl click on a column that cannot join a multiple sort ends here too.
        view->setProperty(kSortKinds, QVariantMap());
        SetColSortKind(col, skValue);
    }
}

void ApplySortKind(TDataView* view, TCol* col, bool descending, uint8_t kind)
{
    if (!view || !col) return;
    // Set before the switch, so that the sort calls below find the wanted direction already on the
    // column.
    col->SortDescending = descending;
    TDataList* list = view->DataList();
    switch (kind) {
    case skNone: view->SortOnCol(nullptr); break;
    case skValue: view->SortCol(col, ctAuto); break;
    case skLength: view->SortCol(col, ctLength); break;
    case skReverse: view->SortCol(col, ctReverse); break;
    case skRandom:
        // The shuffle works on the list, not through the view, so the view has to be told to read
        // its rows again.
        list->Shuffle(nullptr);
        view->RefreshRows();
        break;
    case skFrequency: {
        // The rows shown, by how often their value occurs among them (a key
        // filter leaves the hidden rows out of the count).
        const TBusyCursor busy;
        view->ColAction(caOrderByFrequency, col);
        break;
    }
    // An unknown kind leaves before the bookkeeping: no kind is recorded and the list is not
    // marked modified, though the direction set above remains.
    default: return;
    }
    SetColSortKind(col, kind);
    // Image 3 stands for descending and is used just for value, length and reverse; other sorts
    // show 2, and none shows -1. Descending by length (2) gives 3, while frequency (5) gives 2
    // whatever the direction.
    col->HeaderImage = kind == skNone ? -1 : (descending && kind <= skReverse ? 3 : 2);
    view->InvalidateHeader();
    list->SetModified(true);
}

TSortMenuState SortMenuState(const TCol* col)
{
    // Without a column the defaults hold: every kind item visible, kind none, direction disabled
    // and not descending.
    TSortMenuState s;
    if (col && col->DisplayKind == 3)
        s.KindVisible[skLength] = s.KindVisible[skFrequency] = false;
    s.Kind = ColSortKind(col);
    // Relies on the numbering of the kinds: 1 to 3 have a direction, while 0, 4 and 5 do not.
    s.DirectionEnabled = s.Kind >= skValue && s.Kind <= skReverse;
    s.Descending = col && col->SortDescending;
    return s;
}

void ChooseSortKind(TDataView* view, TCol* col, uint8_t kind, bool descending)
{
    if (!view) return;
    for (int i = 0; i < view->GetColCount(); ++i) {
        TCol* other = view->GetCol(i);
        // The chosen column is left alone because ApplySortKind rewrites its direction, kind and
        // image. With no column given, nothing is skipped, every mark is cleared and no sort is
        // run, so the rows keep their order.
        if (other == col) continue;
        SetColSortKind(other, skNone);
        other->SortDescending = false;
        other->HeaderImage = -1;
    }
    view->InvalidateHeader();
    if (col) ApplySortKind(view, col, descending, kind);
}

// ---- seek bar -----------------------------------------------------------------------

TRecipientSeekBar::TRecipientSeekBar(QWidget* parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("SeekBar"));
    FText = new QLineEdit(this);
    FText->setObjectName(QStringLiteral("EditSeekText"));
    FSpace = new QComboBox(this);
    FSpace->setObjectName(QStringLiteral("cbSeekSpace"));
    FKind = new QComboBox(this);
    FKind->setObjectName(QStringLiteral("cbSeekKind"));
    FKind->addItems({QStringLiteral("Contient"), QStringLiteral("Exacte"), QStringLiteral("Commence par"),
                     QStringLiteral("Se termine par"), QStringLiteral("Expression")});
    FAction = new QComboBox(this);
    FAction->setObjectName(QStringLiteral("cbSeekAction"));
    FAction->addItems({QString::fromUtf8("Sélectionne"), QStringLiteral("Marque"), QStringLiteral("Ajoute une marque")});
    addWidget(FText);
    addWidget(FSpace);
    addWidget(FKind);
    addWidget(FAction);
    FGo = addAction(QStringLiteral("Go"), this, [this] {
        if (OnSearch) OnSearch(FText->text(), true);
        // Searching on makes sense once a first search has run, so the next button opens here and
        // closes again in UpdateButtons at the following edit.
        FNext->setEnabled(true);
    });
    FGo->setObjectName(QStringLiteral("BtnStartSeek"));
    FNext = addAction(QStringLiteral(">>"), this, [this] {
        if (OnSearch) OnSearch(FText->text(), false);
    });
    FNext->setObjectName(QStringLiteral("BtnNextSeek"));
    connect(FText, &QLineEdit::textChanged, this, [this] { Changed(false); });
    // Return in the text searches: on from the current match once a search
    // ran, else from the first row.
    connect(FText, &QLineEdit::returnPressed, this, [this] {
        if (FNext->isEnabled())
            FNext->trigger();
        else if (FGo->isEnabled())
            FGo->trigger();
    });
    // Connected after the kind and action lists are filled, because adding the first item moves
    // the index from -1 to 0 and would otherwise call Changed during construction.
    for (QComboBox* c : {FSpace, FKind, FAction})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { Changed(true); });
    UpdateButtons();
}

void TRecipientSeekBar::UpdateButtons()
{
    // Any change makes the last match out of date, so the user must start again from the first
    // row. A text of blanks alone counts as empty and keeps Go disabled.
    FNext->setEnabled(false);
    FGo->setEnabled(!FText->text().trimmed().isEmpty());
}

void TRecipientSeekBar::Changed(bool comboChanged)
{
    // Done before the Tag test, so the buttons follow the text during a restore as well.
    UpdateButtons();
    if (Tag || FText->text().trimmed().isEmpty()) return;
    // Typing searches at once just under the first action, which selects. Under the two marking
    // actions a half-typed text would leave marks, so typing "ab" there waits for Go or Return. A
    // changed choice searches in each case.
    if (comboChanged || FAction->currentIndex() == 0) {
        if (OnSearch) OnSearch(FText->text(), true);
        FNext->setEnabled(true);
    }
}

QWidget* FindToolbarItem(QWidget* toolbar, const QString& name)
{
    if (!toolbar) return nullptr;
    // The search covers nested children too, and the first match wins. Null comes back for a
    // missing bar or name, and callers then skip that field.
    for (QWidget* w : toolbar->findChildren<QWidget*>())
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0) return w;
    return nullptr;
}

// ---- the state holder ---------------------------------------------------------------

void TMemDataviewPrefs::Reset()
{
    // Also called by the constructor, since these fields have no initial values of their own. The
    // page callbacks are not touched, so a holder can be reset and used again without wiring it
    // anew.
    KeyViewTag = 0;
    KeyField = -1;
    KeySpec = KeySpecValue;
    KeyText.clear();
    KeySortColumn = 1;
    KeySortReverse = 0;
    SortCols.clear();
    ColStates.clear();
    CurrentRow = SelStart = SelEnd = -1;
    CurrentRowRef = nullptr;
    SelectionMode = smRows;
    SelectedCol = -1;
    TaggedRows.clear();
    Card = TCardPlacement{};
    Captured = false;
    SeekText.clear();
    SeekSpace = SeekKind = SeekAction = 0;
    MapState = QVariant();
}

bool TMemDataviewPrefs::Capture(TDataView* view, TKeyView* keyView, QWidget* seekToolbar)
{
    // Tested before Reset, so a call without a view keeps the state saved earlier.
    if (!view) return false;
    Reset();
    for (TCol* c : view->GetSelectedCols())
        if (c->Kind == ckData) SortCols.push_back({c->Field, c->SortDescending});
    for (int i = 0; i < view->GetColCount(); ++i) {
        // Columns of every kind are saved here, sorted or not, whereas the sort list above takes
        // data columns only.
        TCol* c = view->GetCol(i);
        ColStates.push_back({c->SortDescending, c->HeaderImage, ColSortKind(c), c->Field});
    }
    TDataList* list = view->DataList();
    KeyField = list->KeyFieldIndex();
    KeySpec = list->KeySpec();
    // The key view's row 0 is the total row: row r holds key r - 1.
    const int key = keyView && keyView->FocusRow() > 0 ? keyView->FocusRow() - 1 : list->SelectedKey();
    // The key is remembered by name, because its index changes when the keys are rebuilt or sorted
    // differently. Out of range, the name stays empty and Restore applies no filter.
    if (KeyField >= 0 && key >= 0 && key < list->KeyList().GetCount()) KeyText = list->KeyList().GetKeyName(key);
    KeySortColumn = uint8_t(list->KeyList().SortColumn());
    KeySortReverse = list->KeyList().SortReverse() ? 1 : 0;
    KeyViewTag = ::KeyViewTag(keyView);
    CurrentRow = view->FocusRow();
    CurrentRowRef = CurrentRow >= 0 ? view->DisplayedRow(CurrentRow) : nullptr;
    SelStart = view->SelStart();
    SelEnd = view->SelEnd();
    // An open cell editor is saved as plain cell selection, so coming back to the page does not
    // ask for editing mode.
    SelectionMode = view->SelectionMode() == smEditing ? uint8_t(smCell) : view->SelectionMode();
    SelectedCol = view->SelectedCol() ? view->SelectedCol()->Index : -1;
    // Marks are kept as row pointers that the holder does not own. Restore compares these
    // addresses with the list's current rows and does not follow them, so a row that has gone is
    // simply not found.
    for (int i = 0; i < list->GetRowCount(); ++i)
        if (list->GetRow(i)->GetFlag(rfTagged)) TaggedRows.push_back(list->GetRow(i));
    Captured = true;
    if (auto* e = qobject_cast<QLineEdit*>(FindToolbarItem(seekToolbar, QStringLiteral("EditSeekText")))) SeekText = e->text();
    if (auto* c = qobject_cast<QComboBox*>(FindToolbarItem(seekToolbar, QStringLiteral("cbSeekSpace")))) SeekSpace = c->currentIndex();
    if (auto* c = qobject_cast<QComboBox*>(FindToolbarItem(seekToolbar, QStringLiteral("cbSeekKind")))) SeekKind = c->currentIndex();
    if (auto* c = qobject_cast<QComboBox*>(FindToolbarItem(seekToolbar, QStringLiteral("cbSeekAction")))) SeekAction = c->currentIndex();
    // Without a callback the value from Reset stays: an invalid map state and a default card.
    if (CaptureMap) MapState = CaptureMap();
    if (CaptureCard) Card = CaptureCard();
    return true;
}

bool TMemDataviewPrefs::Restore(TDataView* view, TKeyView* keyView, QWidget* seekToolbar)
{
    if (!view) return false;
    // Every state is put back whole: a holder reset and never filled gives
    // the page no marks, no sort, no key, no selection and an empty seek
    // text, never what the other page left in the shared grid.
    TDataList* list = view->DataList();
    // 1. The multi-column sort.
    if (!GuardedStep(view, [&] {
            // The saved sort columns, set without sorting one by one (a sort
            // click would flip their directions and sort later on a timer).
            view->ClearSelectedCols();
            // Columns are added in saved order, which sets their rank in the sort. A field that no
            // longer has a column is passed over.
            for (const TSortCol& s : SortCols)
                if (TCol* c = view->ColOfField(s.Field)) {
                    c->SortDescending = s.Descending;
                    view->AddSelectedCol(c);
                }
            // A copy, so the pointer given to SortCols does not refer to the view's own list.
            const std::vector<TCol*> cols = view->GetSelectedCols();
            if (!cols.empty()) view->SortCols(&cols);
            view->UpdateSortImages();
        }))
        return true;
    // 2. Column states; the last one with a sort kind sorts again. A column
    // the state does not hold (none does after a reset) is not sorted.
    if (!GuardedStep(view, [&] {
            // Built from nothing and stored in one go, so kinds left by the other page disappear.
            // It must be stored before the sort below, which reads the map from the grid and adds
            // to it.
            QVariantMap kinds;
            TCol* last = nullptr;
            uint8_t lastKind = 0;
            for (int i = 0; i < view->GetColCount(); ++i) {
                TCol* c = view->GetCol(i);
                c->SortDescending = false;
                c->HeaderImage = -1;
            }
            for (const TColState& s : ColStates) {
                TCol* c = view->ColOfField(s.Field);
                if (!c) continue;
                c->SortDescending = s.Descending;
                c->HeaderImage = s.HeaderImage;
                if (s.SortKind) {
                    kinds[FieldKey(c)] = s.SortKind;
                    last = c;
                    lastKind = s.SortKind;
                }
            }
            view->setProperty(kSortKinds, kinds);
            // A sort here would replace the multiple sort of step 1, so it runs just when that
            // list was empty. The last saved column with a kind wins: kinds on fields 4 and 7, in
            // that order, sort by field 7.
            if (last && SortCols.empty()) {
                if (ApplySortKind) ApplySortKind(last, last->SortDescending, lastKind);
                else if (lastKind <= skReverse) ::ApplySortKind(view, last, last->SortDescending, lastKind);
            }
            view->InvalidateHeader();
        }))
        return true;
    // 3. Key and key filter.
    if (!GuardedStep(view, [&] {
            // Drops the other page's key first, so none remains if the saved field is unset or
            // beyond the list's fields.
            list->SetKey(-1);
            if (KeyField >= 0 && KeyField < list->GetFieldCount()) {
                list->SetKey(KeyField, KeySpec, false);
                list->ClearFilter();
                if (keyView) keyView->Rebuild();
                if (list->KeyList().SortColumn() != KeySortColumn) list->KeyList().ToggleSort(KeySortColumn);
                // The direction is read again after the column toggle, so a second toggle on the
                // same column happens just when the first did not give the saved direction.
                if (list->KeyList().SortReverse() != bool(KeySortReverse)) list->KeyList().ToggleSort(KeySortColumn);
                int position = -1;
                // Looked up after the toggles, since a key's index belongs to the order just set.
                // If two keys share the name, the last one is taken; if none has it, position
                // stays -1 and nothing is filtered.
                for (int k = 0; k < list->KeyList().GetCount(); ++k)
                    if (list->KeyList().GetKeyName(k) == KeyText) position = k;
                if (position >= 0 && !KeyText.empty()) {
                    list->FilterOnlyKey(position);
                    // A key every row holds filters nothing: no filter is kept for it.
                    if (list->KeyList().GetKeyCount(position) >= list->GetRowCount()) list->ClearFilter();
                }
                view->RefreshRows();
                if (keyView) {
                    keyView->Rebuild();
                    // Adds 1 for the total row: key 2 is focused at row 3. A key with an empty
                    // name is focused here although it was not used as a filter.
                    if (position >= 0) keyView->SelectCell(keyView->GetCol(0), position + 1, true);
                }
            } else {
                list->ClearFilter();
                view->RefreshRows();
            }
            if (keyView) {
                keyView->setProperty(kKeyViewTag, KeyViewTag);
                // The panel around the key view follows the saved key, so a page that had none
                // gets it hidden.
                if (QWidget* panel = keyView->parentWidget()) panel->setVisible(KeyField >= 0);
            }
        }))
        return true;
    // 4. Selection.
    if (!GuardedStep(view, [&] {
            view->SetSelectionMode(SelectionMode, true);
            // Outside column mode, no current row means nothing was selected. Column mode is let
            // through because it needs no row.
            if (CurrentRow < 0 && SelectionMode != smColumn) {
                view->ClearSelection();
            } else if (SelectionMode == smColumn && SelectedCol >= 0 && SelectedCol < view->GetColCount()) {
                view->SelectCol(SelectedCol);
            } else if (view->RowCount() > 0 && CurrentRow >= 0) {
                // The saved row where it is shown now, else the same place.
                const int shown = CurrentRowRef ? view->DisplayedRows().IndexOf(CurrentRowRef) : -1;
                // Clamped to the rows now shown: a saved row 40 with 25 rows in view becomes row
                // 24.
                const int row = shown >= 0 ? shown : std::min(CurrentRow, view->RowCount() - 1);
                TCol* col = SelectedCol >= 0 ? view->GetCol(SelectedCol) : nullptr;
                if (SelectionMode == smRows && SelStart >= 0 && SelEnd > SelStart) {
                    // The range keeps its place around the current row, which
                    // stays where it was in it (either end, or a row between
                    // after a select-all).
                    view->SelectRows(SelStart + row - CurrentRow, SelEnd + row - CurrentRow, row);
                } else if (SelectionMode == smRows) {
                    view->SelectRow(row);
                } else {
                    view->SelectCell(col ? col : view->GetCol(0), row, true);
                }
            }
        }))
        return true;
    // 5. Marks.
    if (!GuardedStep(view, [&] {
            std::vector<TRow*> tagged = TaggedRows;
            // Sorted by address for the binary search below, which keeps the pass quick on long
            // lists with many marks.
            std::sort(tagged.begin(), tagged.end());
            for (int i = 0; i < list->GetRowCount(); ++i) {
                TRow* r = list->GetRow(i);
                // The flag is written on each row both ways, so marks set by the other page are
                // cleared as well.
                r->SetFlag(rfTagged, std::binary_search(tagged.begin(), tagged.end(), r));
            }
            view->InvalidateTable();
        }))
        return true;
    // 6. Seek bar, without starting a search.
    auto* seek = qobject_cast<TRecipientSeekBar*>(seekToolbar);
    // The setters below send their change signals at once. With Tag nonzero, Changed refreshes the
    // buttons and stops before OnSearch; Tag must return to 0 afterwards or typing would no longer
    // search.
    if (seek) seek->Tag = -1;
    if (auto* e = qobject_cast<QLineEdit*>(FindToolbarItem(seekToolbar, QStringLiteral("EditSeekText")))) e->setText(SeekText);
    if (auto* c = qobject_cast<QComboBox*>(FindToolbarItem(seekToolbar, QStringLiteral("cbSeekSpace")))) c->setCurrentIndex(SeekSpace);
    if (auto* c = qobject_cast<QComboBox*>(FindToolbarItem(seekToolbar, QStringLiteral("cbSeekKind")))) c->setCurrentIndex(SeekKind);
    if (auto* c = qobject_cast<QComboBox*>(FindToolbarItem(seekToolbar, QStringLiteral("cbSeekAction")))) c->setCurrentIndex(SeekAction);
    if (seek) seek->Tag = 0;
    // 7, 8. Map and card.
    // A state that holds no map (none was shown when the page was left) is
    // the reset one.
    if (RestoreMap) RestoreMap(MapState);
    if (RestoreCard) RestoreCard(Card);
    return true;
}
