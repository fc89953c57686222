// In-place editing: the editor host, its kinds and the keys it hands back.
#include <gtest/gtest.h>

#include <QAbstractItemView>

#include "datalist/grid/cell_editors.h"
#include "datalist/tests/grid_test_util.h"

using namespace grid_test;

namespace {

// A grid over a table of texts that it edits in place.
struct EditGrid {
    // Indexed as [row][column]. Both cell handlers work on it directly, so a test reads back what
    // an edit stored. It is declared before the grid and so destroyed after it, which keeps the
    // handlers' storage alive as long as the grid.
    std::vector<std::vector<std::string>> cells;
    std::unique_ptr<TGrille> g;

    // Leaves the cell in row 1 of column 0 selected, so the first edit of a test acts on
    // cells[1][0] unless it selects or clicks elsewhere.
    EditGrid(int cols, int rows)
    {
        // Sized before the handlers are set, because they index it without a range check.
        cells.assign(size_t(rows), std::vector<std::string>(size_t(cols)));
        // The text names its cell: row 1, column 0 gives "v10", row 2, column 1 gives "v21".
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                cells[size_t(r)][size_t(c)] = "v" + std::to_string(r) + std::to_string(c);
        g = MakeGrid(cols, rows, QSize(600, 300));
        // Both handlers capture this, so the struct must stay where it was constructed; a copy or
        // move would leave them pointing at the old object.
        g->OnGetStringCell = [this](TCustomGrille*, TCol* col, int row, std::string& t) { t = cells[size_t(row)][size_t(col->Index)]; };
        g->OnSetStringCell = [this](TCustomGrille*, TCol* col, int row, std::string& t) { cells[size_t(row)][size_t(col->Index)] = t; };
        g->SetSelectionMode(smCell, true);
        g->SelectCell(g->GetCol(0), 1, true);
    }
    QWidget* EditorControl() const { return g->CellEditor() ? g->CellEditor()->Control() : nullptr; }
    // Sends a key to whatever would have the keyboard: the dropped list of a combo, else the
    // editor's control, else the table. The target is looked up for each key, since the key before
    // may have closed the editor or opened one on another cell.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = {})
    {
        QWidget* target = EditorControl() ? EditorControl() : g->Table();
        if (auto* combo = qobject_cast<TDataGridCombobox*>(target))
            if (combo->IsDroppedDown())
                target = combo->PopupList();
        QTest::keyClick(target, key, mods);
        // Lets events queued by the key run before the test looks at the result.
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST(GridEditors, F2TypeReturnStoresAndEscapeKeeps)
{
    EditGrid e(3, 5);
    e.Key(Qt::Key_F2);
    ASSERT_NE(e.g->CellEditor(), nullptr);
    EXPECT_EQ(e.g->SelectionMode(), smEditing);
    auto* edit = qobject_cast<QLineEdit*>(e.EditorControl());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "v10");
    EXPECT_EQ(edit->selectedText(), "v10") << "the text starts selected";
    // Typing replaces the selected text, so the cell gets "new" and not "v10new".
    QTest::keyClicks(edit, "new");
    e.Key(Qt::Key_Return);
    EXPECT_EQ(e.g->CellEditor(), nullptr);
    EXPECT_EQ(e.g->SelectionMode(), smCell);
    EXPECT_EQ(e.cells[1][0], "new");

    // No editor is open now, so this Return goes to the table, where it starts an edit as F2 does.
    e.Key(Qt::Key_Return);
    ASSERT_NE(e.g->CellEditor(), nullptr);
    QTest::keyClicks(e.EditorControl(), "dropped");
    e.Key(Qt::Key_Escape);
    EXPECT_EQ(e.g->CellEditor(), nullptr);
    EXPECT_EQ(e.cells[1][0], "new") << "Escape stores nothing";
}

TEST(GridEditors, TabAndDownMoveAndEditAgainPageDownLeaves)
{
    EditGrid e(3, 5);
    // With column 1 hidden, Tab from column 0 has to land on column 2.
    e.g->GetCol(1)->SetVisible(false);
    e.Key(Qt::Key_F2);
    QTest::keyClicks(e.EditorControl(), "x");
    e.Key(Qt::Key_Tab);
    EXPECT_EQ(e.cells[1][0], "x");
    ASSERT_NE(e.g->CellEditor(), nullptr);
    EXPECT_EQ(e.g->CellEditor()->Col(), e.g->GetCol(2)) << "the next shown column";
    QTest::keyClicks(e.EditorControl(), "y");
    // Down stores the text and opens the editor one row lower in the same column, so row 1 becomes
    // row 2.
    e.Key(Qt::Key_Down);
    EXPECT_EQ(e.cells[1][2], "y");
    ASSERT_NE(e.g->CellEditor(), nullptr);
    EXPECT_EQ(e.g->CellEditor()->Row(), 2);
    QTest::keyClicks(e.EditorControl(), "z");
    // Page Down stores as well, but ends the editing instead of opening another cell.
    e.Key(Qt::Key_PageDown);
    EXPECT_EQ(e.cells[2][2], "z");
    EXPECT_EQ(e.g->CellEditor(), nullptr);
}

TEST(GridEditors, BooleanColumnsToggleAndReadOnlyRefuses)
{
    EditGrid e(2, 3);
    // One flag stands behind every cell of the grid, whatever row or column the handlers are asked
    // about.
    bool value = false;
    e.g->GetCol(0)->DisplayKind = 3;
    e.g->OnGetBoolCell = [&](TCustomGrille*, TCol*, int, bool& v) { v = value; };
    e.g->OnSetBoolCell = [&](TCustomGrille*, TCol*, int, bool& v) { value = v; };
    // On a boolean column F2 flips the value through the two handlers at once, and no editor
    // appears.
    e.Key(Qt::Key_F2);
    EXPECT_TRUE(value);
    EXPECT_EQ(e.g->CellEditor(), nullptr);
    e.Key(Qt::Key_Space);
    EXPECT_FALSE(value);
    e.g->GetCol(0)->ReadOnly = true;
    // The value is already false here, so a toggle that got through would show up as true.
    e.Key(Qt::Key_Space);
    EXPECT_FALSE(value);
    e.g->SelectCell(e.g->GetCol(1), 1, true);
    // Column 1 is a plain text column that F2 would edit; the handler's refusal alone keeps the
    // editor closed.
    e.g->OnCanEdit = [](TCustomGrille*, TCol*, int) { return false; };
    e.Key(Qt::Key_F2);
    EXPECT_EQ(e.g->CellEditor(), nullptr);
}

TEST(GridEditors, ComboSetChecksTheListedValues)
{
    EditGrid e(2, 3);
    // The text is split at the comma and matched with the choices: a and c start checked, b does
    // not.
    e.cells[1][0] = "a,c";
    e.g->GetCol(0)->EditorInfo.ControlType = ccComboSet;
    e.g->OnEditGetSelect = [](TCustomGrille*, TCol*, int, TSelectList& l) { l << "a" << "b" << "c"; };
    e.Key(Qt::Key_F2);
    auto* combo = qobject_cast<TDataGridCombobox*>(e.EditorControl());
    ASSERT_NE(combo, nullptr);
    e.Key(Qt::Key_Down);   // opens the check list
    ASSERT_TRUE(combo->IsDroppedDown());
    TPopupListForm* list = combo->PopupList();
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);
    // Space toggles the current row, so row 1 is made current first. Checking b then gives
    // "a,b,c", in the order of the list.
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Space);
    // Return in the list both closes it and ends the edit with a store; no second Return is
    // needed.
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(e.cells[1][0], "a,b,c");
    EXPECT_EQ(e.g->CellEditor(), nullptr);
}

TEST(GridEditors, ComboSelectAndOutsideClick)
{
    EditGrid e(2, 3);
    e.g->GetCol(0)->EditorInfo.ControlType = ccComboSelect;
    e.g->OnEditGetSelect = [](TCustomGrille*, TCol*, int, TSelectList& l) { l << "one" << "two"; };
    e.cells[1][0] = "TWO";
    e.Key(Qt::Key_F2);
    auto* combo = qobject_cast<TDataGridCombobox*>(e.EditorControl());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->ItemIndex(), 1) << "the item equal ignoring case";
    combo->DropDown();
    combo->PopupList()->setCurrentRow(0);   // where the mouse last moved
    // Hiding the list takes its current row, here 0, as the choice. The cell itself changes only
    // with the Return below, which goes to the combo because the list is closed.
    combo->PopupList()->hide();             // a click outside closes it
    EXPECT_FALSE(combo->IsDroppedDown());
    e.Key(Qt::Key_Return);
    EXPECT_EQ(e.cells[1][0], "one");

    e.Key(Qt::Key_F2);
    // The previous edit ended with its editor, so the combo is fetched again instead of using the
    // old pointer.
    combo = qobject_cast<TDataGridCombobox*>(e.EditorControl());
    combo->SetItemIndex(-1);
    e.Key(Qt::Key_Return);
    EXPECT_EQ(e.cells[1][0], "") << "nothing selected stores the empty text";
}

// An edit with a list: the cell's text starts selected, free text is kept,
// the arrows step through the choices, a choice from the list is taken, and
// Escape stores nothing.
TEST(GridEditors, ComboEditTakesFreeTextOrAChoice)
{
    EditGrid e(2, 3);
    e.g->GetCol(0)->EditorInfo.ControlType = ccComboEdit;
    // Counts the requests for choices: opening the editor asks exactly once.
    int asked = 0;
    e.g->OnEditGetSelect = [&](TCustomGrille*, TCol*, int, TSelectList& l) {
        ++asked;
        l << "one" << "two" << "three";
    };
    e.Key(Qt::Key_F2);
    auto* combo = qobject_cast<TDataGridCombobox*>(e.EditorControl());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(combo->Style(), csDropDown);
    EXPECT_TRUE(combo->EditShown());
    EXPECT_EQ(combo->Items(), (QStringList{"one", "two", "three"}));
    EXPECT_EQ(combo->Edit()->text(), "v10");
    EXPECT_EQ(combo->Edit()->selectedText(), "v10");
    QTest::keyClicks(combo->Edit(), "free");
    e.Key(Qt::Key_Return);
    EXPECT_EQ(e.cells[1][0], "free") << "a text the list lacks is kept";

    e.Key(Qt::Key_F2);
    combo = qobject_cast<TDataGridCombobox*>(e.EditorControl());
    ASSERT_NE(combo, nullptr);
    // The cell holds "free", which is not among the choices, so the first Down starts at "one" and
    // the next goes on to "two". Unlike in the check list combo, Down leaves the list closed.
    e.Key(Qt::Key_Down);
    EXPECT_EQ(combo->Edit()->text(), "one");
    e.Key(Qt::Key_Down);
    EXPECT_EQ(combo->Edit()->text(), "two");
    e.Key(Qt::Key_Return);
    EXPECT_EQ(e.cells[1][0], "two");

    e.Key(Qt::Key_F2);
    combo = qobject_cast<TDataGridCombobox*>(e.EditorControl());
    ASSERT_NE(combo, nullptr);
    combo->DropDown();
    ASSERT_TRUE(combo->IsDroppedDown());
    combo->PopupList()->setCurrentRow(2);
    // Closing with true puts row 2, "three", into the edit only. The cell keeps "two" until a
    // Return, so Escape can still drop both the choice and the "!" typed after it.
    combo->CloseUp(true);
    EXPECT_EQ(combo->Edit()->text(), "three");
    QTest::keyClicks(combo->Edit(), "!");
    e.Key(Qt::Key_Escape);
    EXPECT_EQ(e.g->CellEditor(), nullptr);
    EXPECT_EQ(e.cells[1][0], "two") << "Escape keeps the cell";

    // A click on an item takes it and closes the list, the edit and the
    // button enabled again.
    e.Key(Qt::Key_F2);
    combo = qobject_cast<TDataGridCombobox*>(e.EditorControl());
    ASSERT_NE(combo, nullptr);
    combo->DropDown();
    ASSERT_TRUE(combo->IsDroppedDown());
    // Disabled by hand, so that the checks below show that closing the list by a click enables
    // them again.
    combo->Edit()->setEnabled(false);
    combo->Button()->setEnabled(false);
    TPopupListForm* list = combo->PopupList();
    // Sent to the viewport because item views take mouse input there, and visualItemRect gives its
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_EQ(combo->Edit()->text(), "one");
    EXPECT_TRUE(combo->Edit()->isEnabled());
    EXPECT_TRUE(combo->Button()->isEnabled());
    e.Key(Qt::Key_Return);
    EXPECT_EQ(e.cells[1][0], "one");
}

// An edit with a button that opens nothing: no choices are asked for, the
// arrows and the button leave the text alone, the typed text is stored.
TEST(GridEditors, ContentTreeIsAnEditWhoseButtonOpensNothing)
{
    EditGrid e(2, 3);
    e.g->GetCol(0)->EditorInfo.ControlType = ccContentTree;
    int asked = 0;
    e.g->OnEditGetSelect = [&](TCustomGrille*, TCol*, int, TSelectList&) { ++asked; };
    e.Key(Qt::Key_F2);
    auto* combo = qobject_cast<TDataGridCombobox*>(e.EditorControl());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(combo->PopupList(), nullptr);
    EXPECT_TRUE(combo->Items().isEmpty());
    EXPECT_TRUE(combo->Edit()->isVisible());
    EXPECT_EQ(combo->Text(), "v10");
    combo->DropDown();
    // Aims at the button, 4 pixels in from the right edge at half height.
    QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(combo->width() - 4, combo->height() / 2));
    EXPECT_FALSE(combo->IsDroppedDown());
    e.Key(Qt::Key_Down);
    EXPECT_EQ(combo->Text(), "v10");
    // The x is added behind the text, giving "v10x"; here typing does not replace it.
    QTest::keyClicks(combo->Edit(), "x");
    e.Key(Qt::Key_Return);
    EXPECT_EQ(e.cells[1][0], "v10x");
}

TEST(GridEditors, SpinClampsAndRejectsLetters)
{
    EditGrid e(2, 3);
    e.g->GetCol(0)->EditorInfo.ControlType = ccSpinEdit;
    // Limits the column to 1 to 10, so the cell's "15" is already cut to "10" when the editor
    // opens.
    e.g->OnEditGetBounds = [](TCustomGrille*, TCol*, int, int& min, int& max, int&, int& def) {
        min = 1;
        max = 10;
        def = 1;
    };
    e.cells[1][0] = "15";
    e.Key(Qt::Key_F2);
    auto* spin = qobject_cast<TCellSpinEdit*>(e.EditorControl());
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->text(), "10");
    QTest::keyClick(spin, Qt::Key_X);
    EXPECT_EQ(spin->Beeps, 1);
    EXPECT_EQ(spin->text(), "10");
    // setText bypasses the key check that refused the X, so text that is no number can get in.
    spin->setText("zz");
    EXPECT_EQ(spin->Value(), 1) << "bad text reads as the minimum";
    // Return stores the value as read, 1, and not the text "zz".
    e.Key(Qt::Key_Return);
    EXPECT_EQ(e.cells[1][0], "1");
}

TEST(GridEditors, DoubleClickAndSingleClickActivate)
{
    EditGrid e(2, 3);
    // The selected cell is row 1 of column 0, so the double click has to move the selection as
    // well as open the editor.
    QTest::mouseDClick(e.g->Table(), Qt::LeftButton, {}, CellCenter(*e.g, e.g->GetCol(1), 2));
    ASSERT_NE(e.g->CellEditor(), nullptr);
    EXPECT_EQ(e.g->CellEditor()->Row(), 2);
    // Set while the editor is still open in column 1; one click on column 0 then has to move the
    // editing there.
    e.g->GetCol(0)->EditorInfo.Flags = cfSingleClickActivate;
    Click(*e.g, CellCenter(*e.g, e.g->GetCol(0), 0));
    ASSERT_NE(e.g->CellEditor(), nullptr);
    EXPECT_EQ(e.g->CellEditor()->Col(), e.g->GetCol(0));
    e.g->BeginUpdate();
    EXPECT_EQ(e.g->CellEditor(), nullptr) << "an update lock cancels the edit";
    e.g->EndUpdate();
}
