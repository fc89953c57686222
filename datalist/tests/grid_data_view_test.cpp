// The data view and key view over a list file, end to end.
#include <gtest/gtest.h>

#include <QListWidget>

#include "datalist/column_actions.h"
#include "datalist/dico.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/key_view.h"
#include "datalist/list_file.h"
#include "datalist/tests/grid_test_util.h"
#include "test_env.h"

using namespace grid_test;

namespace {

// Fixture that saves eight recipients to a list file and loads that file into a shown data view,
// so the tests go through the file format as well as the grid. View owns the loaded list; Keys
// stays null until a test calls MakeKeyView, which ties it to View and groups the rows by domain.
// Row numbers are those displayed, and they shift with filters and sorts. In the key view row 0
// stands for all rows and the keys start at row 1.
class DataViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallDataListFiles();
        Dir = test_env::NewFolder("views");
        // Eight recipients on three domains (4, 3 and 1 rows).
        TDataList list;
        list.SetSplitChar(';');
        list.Fields().AddField(ftString, 0, "Email");
        list.Fields().AddField(ftString, 0, "Domaine");
        list.Fields().AddField(ftBool, 0, "Actif");
        list.Fields().AddField(ftString, 0, "Civ");
        // The rows store the codes 1 and 2; these texts are what the view shows for them.
        list.SetEnumText(3, 1, "Madame");
        list.SetEnumText(3, 2, "Monsieur");
        // The Actif column deliberately mixes words, digits and an empty value, which the toggle
        // test relies on.
        const char* rows[] = {"anne@x.fr;x.fr;oui;1", "bob@y.fr;y.fr;non;2",   "carl@x.fr;x.fr;;2",   "dora@z.fr;z.fr;1;1",
                              "eve@y.fr;y.fr;oui;1",  "fred@x.fr;x.fr;non;2", "gus@y.fr;y.fr;oui;2", "hugo@x.fr;x.fr;0;2"};
        for (const char* r : rows)
            list.AddRow(r);
        // The definition is saved inside the file, so field names, types and the value list come
        // back when the view loads it.
        SetSpecMode(list, smEmbedded);
        Path = Dir + "/recipients.txt";
        ASSERT_EQ(SaveToFile(list, Path), 0);
        View = std::make_unique<TDataView>();
        View->resize(600, 300);
        View->show();
        ASSERT_TRUE(View->LoadFile(Path));
        // Layout may still be waiting after a load; it is settled here so that tests can rely on
        // column and cell positions.
        View->LayoutIfPending();
    }
    void TearDown() override
    {
        // The key view goes first because it was given a plain pointer to the data view.
        Keys.reset();
        View.reset();
        FreeDictionaryList();
    }
    std::string Text(int col, int row) { return View->CellText(View->GetCol(col), row); }
    // Reads whatever column stands first, so it gives the addresses only while Email has not been
    // moved.
    std::vector<std::string> Emails()
    {
        std::vector<std::string> v;
        for (int r = 0; r < View->RowCount(); ++r)
            v.push_back(Text(0, r));
        return v;
    }
    // The list keyed on the domain column: the key of that domain, or -1.
    int KeyOnDomains(const std::string& domain)
    {
        // Changes the list's key field to 1 as a side effect. The result is an index into KeyList,
        // not a row of the key view, where row 0 is the line for all keys.
        TDataList* list = View->DataList();
        list->SetKey(1);
        for (int k = 0; k < list->KeyList().GetCount(); ++k)
            if (list->KeyList().GetKeyName(k) == domain) return k;
        return -1;
    }
    // Must run before ClickTag or any use of Keys. It keys on field 1, the domain.
    void MakeKeyView()
    {
        Keys = std::make_unique<TKeyView>();
        Keys->resize(250, 300);
        Keys->show();
        Keys->SetDataView(View.get());
        Keys->Initialised();
        Keys->SetKeyField(1);
        Keys->LayoutIfPending();
    }
    // Clicks the tag box of a key row: 0 is "Tous" and 1 upwards are the keys in their present
    // order. Layout is settled first, since the click is aimed at the cell's place on screen.
    void ClickTag(int row, Qt::KeyboardModifiers mods = {})
    {
        Keys->LayoutIfPending();
        TCol* tag = Keys->FindFixedColByKind(ckTag);
        ASSERT_NE(tag, nullptr);
        Click(*Keys, CellCenter(*Keys, tag, row), mods);
    }

    QString Dir, Path;
    std::unique_ptr<TDataView> View;
    std::unique_ptr<TKeyView> Keys;
};

}  // namespace

TEST_F(DataViewTest, LoadShowsFieldsAsColumnsWithTheFocusOnTheFirstRow)
{
    ASSERT_EQ(View->GetColCount(), 4);
    EXPECT_EQ(View->GetCol(0)->Caption, "Email");
    EXPECT_EQ(View->GetCol(1)->Caption, "Domaine");
    EXPECT_EQ(View->GetCol(2)->DisplayKind, 3);
    EXPECT_EQ(View->RowCount(), 8);
    EXPECT_EQ(View->SelectionMode(), smRows);
    EXPECT_EQ(View->FocusRow(), 0);
    EXPECT_EQ(Text(0, 1), "bob@y.fr");
    EXPECT_EQ(Text(3, 0), "Madame") << "a value-list field shows the value of its code";
}

TEST_F(DataViewTest, CellWritesGoThroughValueListsAndYesNoWords)
{
    // Row 0 starts with code 1; the text is looked up in the value list and its code, 2, is what
    // gets stored.
    View->SetCellText(View->GetCol(3), 0, "Monsieur");
    EXPECT_EQ(View->DisplayedRow(0)->GetField(3), "2");
    View->SetCellText(View->GetCol(3), 0, "Docteur");
    EXPECT_EQ(View->DisplayedRow(0)->GetField(3), "2") << "a text outside the list stores nothing";

    // A toggle answers in the style of the value it finds: "oui" becomes "non" and "non" becomes
    // "oui", while "0" becomes "1". An empty cell counts as no and turns into "1".
    struct Case {
        int row;
        const char* after;
    } cases[] = {{0, "non"}, {2, "1"}, {1, "oui"}, {7, "1"}};
    for (const Case& c : cases) {
        bool v = false;
        View->GetBoolCell(View->GetCol(2), c.row, v);
        View->ToggleBoolCell(View->GetCol(2), c.row);
        EXPECT_EQ(View->DisplayedRow(c.row)->GetField(2), c.after) << c.row;
    }
}

TEST_F(DataViewTest, ColumnsStayOnTheirFields)
{
    // Moving a column moves the field in the list as well. Email goes from 0 to 2, an inserted
    // column at 1 pushes it to 3, and deleting that column brings it back to 2.
    View->MoveCol(View->GetCol(0), 2);
    EXPECT_EQ(View->DataList()->GetFieldCaption(2), "Email");
    EXPECT_EQ(View->GetCol(2)->Field, 2);
    EXPECT_EQ(Text(2, 0), "anne@x.fr");
    View->InsertCol(1, -1);
    EXPECT_EQ(View->DataList()->GetFieldCount(), 5);
    EXPECT_EQ(Text(1, 0), "");
    EXPECT_EQ(Text(3, 0), "anne@x.fr");
    View->DeleteCol(View->GetCol(1));
    EXPECT_EQ(View->DataList()->GetFieldCount(), 4);
    EXPECT_EQ(Text(2, 0), "anne@x.fr");
    // Column names are found without regard to case.
    EXPECT_EQ(View->ColByName("email"), View->GetCol(2));
    EXPECT_EQ(View->ColOfField(2), View->GetCol(2));
}

TEST_F(DataViewTest, FocusSurvivesDeletesAndSorts)
{
    // Row 5 is fred. Once he is gone gus moves up into row 5, so the focus keeps its position
    // here. Deleting row 0 works the same way and leaves bob focused.
    View->SelectRow(5);
    View->RowDeleted(5);
    EXPECT_EQ(View->RowCount(), 7);
    EXPECT_EQ(Text(0, View->FocusRow()), "gus@y.fr") << "the row that followed";
    View->SelectRow(0);
    View->RowDeleted(0);
    EXPECT_EQ(View->FocusRow(), 0);
    EXPECT_EQ(Text(0, 0), "bob@y.fr");

    // Sorting by a header click needs this option, so it is set before the clicks.
    View->SetOptions(View->Options() | goColSort);
    View->SelectRow(3);   // eve
    const QPoint header = View->Table()->HeaderRect(View->GetCol(0)).center();
    Click(*View, header, Qt::ShiftModifier);
    WaitFor([&] { return Text(0, 0) == "bob@y.fr"; });
    EXPECT_EQ(Emails(), (std::vector<std::string>{"bob@y.fr", "carl@x.fr", "dora@z.fr", "eve@y.fr", "gus@y.fr", "hugo@x.fr"}));
    EXPECT_EQ(Text(0, View->FocusRow()), "eve@y.fr");
    // The order turns into hugo, gus, eve, dora, carl, bob. Eve moves from row 3 to row 2 and the
    // focus goes with her.
    Click(*View, header, Qt::ShiftModifier);
    WaitFor([&] { return Text(0, 0) == "hugo@x.fr"; });
    EXPECT_EQ(Emails().front(), "hugo@x.fr") << "again sorts descending";
    EXPECT_EQ(Text(0, View->FocusRow()), "eve@y.fr");

    // An owner changes the list itself, then refreshes: the focused row stays.
    View->SelectRow(3);   // dora (descending)
    // Removing hugo shifts dora from row 3 to row 2, so a focus kept by position would land on
    // carl.
    View->DataList()->DeleteRow(0);
    View->RefreshRows();
    EXPECT_EQ(Text(0, View->FocusRow()), "dora@z.fr");
    View->DataList()->AddRow("abel@x.fr;x.fr;;1");
    // Abel was added at the end; reversing puts him first and takes dora from row 2 back to row 3.
    View->DataList()->Rows().Reverse();
    View->RefreshRows();
    EXPECT_EQ(Text(0, View->FocusRow()), "dora@z.fr");
}

// A selection cleared on purpose outlives refreshes, filtered or not, until a
// row is selected again; from then on a refresh keeps that row.
TEST_F(DataViewTest, AClearedSelectionStaysClearedAcrossRefreshes)
{
    View->SelectRow(2);
    // From here -1 stands for no row, and the refreshes below must not replace it with a row of
    // their own choice, even when the filter changes which rows are shown.
    View->ClearSelection();
    EXPECT_EQ(View->FocusRow(), -1);
    EXPECT_EQ(View->SelStart(), -1);
    View->RefreshRows();
    TDataList* list = View->DataList();
    const int xfr = KeyOnDomains("x.fr");
    ASSERT_GE(xfr, 0);
    list->FilterOnlyKey(xfr);
    View->RefreshRows();
    EXPECT_EQ(View->RowCount(), 4);
    EXPECT_EQ(View->FocusRow(), -1);
    list->ClearFilter();
    View->RefreshRows();
    EXPECT_EQ(View->FocusRow(), -1);
    // Row 3 is dora again because the filter is gone and the rows are in file order.
    View->SelectRow(3);
    View->RefreshRows();
    EXPECT_EQ(Text(0, View->FocusRow()), "dora@z.fr");
}

// Inside an update lock the list marks its filtered rows only at the lock's
// end; a refresh before that still shows the rows the filter keeps, so a row
// selected then is chosen among them.
TEST_F(DataViewTest, ARefreshInsideAnUpdateShowsTheRowsTheFilterKeepsNow)
{
    TDataList* list = View->DataList();
    const int xfr = KeyOnDomains("x.fr");
    ASSERT_GE(xfr, 0);
    View->BeginUpdate();
    list->FilterOnlyKey(xfr);
    // Refreshed while the lock is still held: the four x.fr rows must show already, before
    // EndUpdate.
    View->RefreshRows();
    EXPECT_EQ(Emails(), (std::vector<std::string>{"anne@x.fr", "carl@x.fr", "fred@x.fr", "hugo@x.fr"}));
    View->EndUpdate();
    EXPECT_EQ(View->RowCount(), 4);
    View->SelectRow(1);   // carl

    View->BeginUpdate();
    list->ClearFilter();
    View->RefreshRows();
    // Must hold before the next line: with the filter still on, row 3 would be hugo instead of
    // dora.
    ASSERT_EQ(View->RowCount(), 8);
    View->SelectRow(3);   // dora, hidden a moment ago
    View->EndUpdate();
    // Neither the end of the lock nor another refresh may move the focus off the row chosen inside
    // it.
    View->RefreshRows();
    EXPECT_EQ(View->RowCount(), 8);
    EXPECT_EQ(Text(0, View->FocusRow()), "dora@z.fr");
}

TEST_F(DataViewTest, RowInsertedAppendsToAnEmptyView)
{
    // An empty path leaves the view with no rows and no file behind it.
    ASSERT_TRUE(View->LoadFile({}));
    View->DataList()->Fields().Add();
    // The field was added straight to the list, so the columns have to be rebuilt to follow it.
    View->RebuildCols();
    EXPECT_EQ(View->RowCount(), 0);
    // There is no row to insert before, so -1 has to work as an append; the next call inserts with
    // one row present.
    View->InsertRow(-1);
    EXPECT_EQ(View->RowCount(), 1);
    View->InsertRow(0);
    EXPECT_EQ(View->RowCount(), 2);
}

TEST_F(DataViewTest, SearchGoesToAMatchOrTagsThem)
{
    TSearchOptions o;
    o.Text = "y.fr";
    o.Match = 2;   // ends with
    o.Scope = 0;
    // When going to a match, the result is the row counted from one: bob is in row 1, so 2, and
    // eve in row 4, so 5. The search runs through the cells of a row before it moves on to the
    // next row.
    EXPECT_EQ(View->Search(o), 2);
    EXPECT_EQ(View->SelectionMode(), smCell);
    EXPECT_EQ(View->SelectedCol(), View->GetCol(0));
    // Starts from the selected cell and moves past it; otherwise the same cell would be found
    // again.
    o.FromCurrent = true;
    EXPECT_EQ(View->Search(o), 2) << "the domain column of the same row comes next";
    EXPECT_EQ(View->SelectedCol(), View->GetCol(1));
    EXPECT_EQ(View->Search(o), 5);

    // Fresh options, so that FromCurrent and the earlier scope do not carry over. This search
    // looks for "X" anywhere in field 1, ignoring case. With TagAll the result is the number of
    // rows tagged, not a row number.
    o = TSearchOptions{};
    o.Text = "X";
    o.Match = 3;
    o.TagAll = 1;
    o.Scope = 2;
    o.Field = 1;
    EXPECT_EQ(View->Search(o), 4);
    EXPECT_EQ(View->DataList()->GetFlagCount(rfTagged), 4);
    // Row 0 holds the first match, anne.
    EXPECT_EQ(View->FocusRow(), 0);

    // Type-ahead in cell mode: the next row whose value begins with the letter.
    View->SetSelectionMode(smCell, true);
    // Type-ahead starts from a known cell; from anne, "d" leads to dora in row 3.
    View->SelectCell(View->GetCol(0), 0, true);
    QTest::keyClicks(View->Table(), "d");
    EXPECT_EQ(View->FocusRow(), 3);
    QTest::keyClick(View->Table(), Qt::Key_D, Qt::ShiftModifier);
    EXPECT_EQ(View->FocusRow(), 3) << "a capital does not search";
}

TEST_F(DataViewTest, KeyViewCountsAndFilters)
{
    MakeKeyView();
    // One line for all rows plus one for each of the three domains.
    ASSERT_EQ(Keys->RowCount(), 4);
    auto cell = [&](int col, int row) { return Keys->CellText(Keys->GetCol(col), row); };
    EXPECT_EQ(cell(0, 0), "Tous");
    EXPECT_EQ(cell(1, 0), "8");
    EXPECT_EQ(cell(2, 0), "  100%");
    EXPECT_EQ(Keys->GetCol(0)->Caption, "Domaine");
    // Ordered by count: x.fr 4, y.fr 3, z.fr 1.
    EXPECT_EQ(cell(0, 1), "x.fr");
    EXPECT_EQ(cell(1, 1), "4");
    EXPECT_EQ(cell(2, 1), "50.00%");
    EXPECT_EQ(cell(0, 3), "z.fr");
    // One row of eight. Percentages are taken of the whole list.
    EXPECT_EQ(cell(2, 3), "12.50%");

    ClickTag(3);
    EXPECT_EQ(Emails(), (std::vector<std::string>{"dora@z.fr"}));
    ClickTag(2, Qt::ShiftModifier);
    EXPECT_EQ(View->RowCount(), 4) << "Shift adds the key's rows";
    // The count is 4 both before and after, but the rows differ: first z.fr and y.fr together (1 +
    // 3), now the four of x.fr.
    ClickTag(1);
    EXPECT_EQ(View->RowCount(), 4) << "a plain click keeps only that key";
    ClickTag(0);
    EXPECT_EQ(View->RowCount(), 8);
    EXPECT_EQ(View->DataList()->Filters().GetCount(), 0);
    // The three keys are checked one after the other until none is left out; the filter must then
    // vanish rather than list them all.
    ClickTag(1);
    ClickTag(2, Qt::ShiftModifier);
    ClickTag(3, Qt::ShiftModifier);
    EXPECT_EQ(View->RowCount(), 8);
    EXPECT_EQ(View->DataList()->Filters().GetCount(), 0) << "every key checked is no filter at all";
    bool all = false;
    Keys->GetRowState(0, all);
    EXPECT_TRUE(all);
}

TEST_F(DataViewTest, KeyViewTakesADroppedColumnAndSearchesKeys)
{
    MakeKeyView();
    // It was never given a data view, so a column of View is foreign to it.
    TKeyView other;
    EXPECT_FALSE(other.ColDragOver(View->GetCol(0), false)) << "a key view of another view refuses";
    EXPECT_TRUE(Keys->ColDragOver(View->GetCol(0), false));
    // The rows of one key shown: a new key column, dropped or chosen by a
    // column action, shows every row again.
    ClickTag(3);
    // Makes sure that a filter is in force, or the check that the new key column shows all rows
    // would prove nothing.
    ASSERT_EQ(View->RowCount(), 1);
    View->ColAction(caKeyFirstLetter, View->GetCol(0));
    EXPECT_EQ(View->RowCount(), 8);
    // Filters again, this time by a first letter, so that the drop below also has hidden rows to
    // bring back.
    ClickTag(2);
    ASSERT_LT(View->RowCount(), 8);
    Keys->ColDropped(View->GetCol(0));
    EXPECT_EQ(View->DataList()->GetKeyField(), 0);
    EXPECT_EQ(View->RowCount(), 8);
    // The eight addresses are all different, so there are eight keys and the line for all rows.
    EXPECT_EQ(Keys->RowCount(), 9);
    EXPECT_EQ(Keys->GetCol(0)->Caption, "Email");

    TSearchOptions o;
    // Scope 1 looks among the keys: the search is asked of the data view, but the focus moves in
    // the key view.
    o.Scope = 1;
    o.Text = "EVE";
    o.Match = 1;
    EXPECT_EQ(View->Search(o), 1);
    EXPECT_EQ(Keys->CellText(Keys->GetCol(0), Keys->FocusRow()), "eve@y.fr");
}

TEST_F(DataViewTest, KeyViewOrdersRenamesAndChoosesItsField)
{
    MakeKeyView();
    // Lists the key names in displayed order and skips row 0, which is no key.
    auto keys = [&] {
        std::vector<std::string> v;
        for (int r = 1; r < Keys->RowCount(); ++r)
            v.push_back(Keys->CellText(Keys->GetCol(0), r));
        return v;
    };
    auto header = [&](int i) { return Keys->Table()->HeaderRect(Keys->GetCol(i)).center() - QPoint(10, 0); };
    // The first click on the name column sorts it upwards with image 6, and the second sorts
    // downwards with image 7. A column that does not carry the sort has -1.
    Click(*Keys, header(0));
    EXPECT_EQ(keys(), (std::vector<std::string>{"x.fr", "y.fr", "z.fr"}));
    EXPECT_EQ(Keys->GetCol(0)->HeaderImage, 6);
    EXPECT_EQ(Keys->GetCol(1)->HeaderImage, -1);
    Click(*Keys, header(0));
    EXPECT_EQ(keys(), (std::vector<std::string>{"z.fr", "y.fr", "x.fr"})) << "the same column reverses";
    EXPECT_EQ(Keys->GetCol(0)->HeaderImage, 7);
    // By count the largest key comes first: 4, 3, 1. The sort image is then expected on column 2,
    // the percentage.
    Click(*Keys, header(1));
    EXPECT_EQ(keys(), (std::vector<std::string>{"x.fr", "y.fr", "z.fr"}));
    EXPECT_EQ(Keys->GetCol(2)->HeaderImage, 6);

    // Takes a row of the key view: 3 is z.fr, and 0 lifts the filter.
    Keys->SelectKey(3);
    EXPECT_EQ(Emails(), (std::vector<std::string>{"dora@z.fr"}));
    Keys->SelectKey(0);
    EXPECT_EQ(View->RowCount(), 8);

    // Renaming a key renames it in every row.
    ASSERT_TRUE(Keys->CanEdit(3, Keys->GetCol(0)));
    // The line for all rows has no name of its own to edit.
    EXPECT_FALSE(Keys->CanEdit(0, Keys->GetCol(0)));
    Keys->SetSelectionMode(smCell, true);
    Keys->SelectCell(Keys->GetCol(0), 3, true);
    Keys->SetCellText(Keys->GetCol(0), 3, "w.fr");
    // Dora's row is the one with that domain. The key keeps its last place because its count is
    // still 1.
    EXPECT_EQ(View->DisplayedRow(3)->GetField(1), "w.fr");
    EXPECT_EQ(keys(), (std::vector<std::string>{"x.fr", "y.fr", "w.fr"}));

    // The header list of the first column offers the fields.
    Keys->Table()->OpenDropDown(Keys->GetCol(0));
    QListWidget* list = Keys->Table()->DropDownList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(2)->text(), "Actif");
    // Item 2 is the field Actif; closing with true accepts the choice, which then becomes the key
    // field.
    list->setCurrentRow(2);
    Keys->Table()->CloseDropDown(true);
    EXPECT_EQ(View->DataList()->GetKeyField(), 2);
    EXPECT_EQ(Keys->GetCol(0)->Caption, "Actif");
}

TEST_F(DataViewTest, HiddenEmptyColumnsAndAdjustedWidths)
{
    TDataList list;
    list.SetSplitChar(';');
    list.Fields().AddField(ftString, 0, "Nom");
    list.Fields().AddField(ftString, 0, "Vide");
    list.AddRow("a rather long name that needs room;");
    list.AddRow("b;");
    SetSpecMode(list, smEmbedded);
    ASSERT_EQ(SaveToFile(list, Dir + "/empty.txt"), 0);
    TDataView view;
    // Options and LoadingOptions are set before LoadFile because they take effect while the file
    // is being loaded.
    view.SetOptions(view.Options() | goColSize);
    view.LoadingOptions = loHideEmptyCol | loAdjustColWidth;
    view.resize(500, 200);
    view.show();
    ASSERT_TRUE(view.LoadFile(Dir + "/empty.txt"));
    view.LayoutIfPending();
    EXPECT_FALSE(view.GetCol(1)->IsShown()) << "a field empty in every row gets no visible column";
    // Measured with the view's own font, so the expected width holds on any system: the longest
    // value plus 6 pixels.
    const int text = QFontMetrics(view.font()).horizontalAdvance("a rather long name that needs room");
    EXPECT_EQ(view.GetCol(0)->Width, text + 6);
}

TEST_F(DataViewTest, ColumnActionsTouchTheDisplayedRowsAndReverseKeepsTheFocus)
{
    MakeKeyView();
    // Hides the other domains. The action must then change bob, eve and gus alone, which shows
    // once the filter is lifted.
    Keys->SelectKey(2);   // y.fr only
    ASSERT_EQ(View->RowCount(), 3);
    View->ColAction(caUpper, View->GetCol(0));
    Keys->SelectKey(0);
    EXPECT_EQ(Emails(), (std::vector<std::string>{"anne@x.fr", "BOB@Y.FR", "carl@x.fr", "dora@z.fr", "EVE@Y.FR",
                                                  "fred@x.fr", "GUS@Y.FR", "hugo@x.fr"}));
    View->ColAction(caTagDuplicates, View->GetCol(1));
    // Eight rows less one first row for each of three domains leaves five.
    EXPECT_EQ(View->DataList()->GetFlagCount(rfTagged), 5) << "all rows but the first of each domain";
    bool tagged = false;
    // Row 2 is carl, the second row of x.fr after anne.
    View->GetRowState(2, tagged);
    EXPECT_TRUE(tagged);

    int handled = 0;
    // Returning true tells the view that the owner has dealt with the action, so its own
    // lower-casing is skipped.
    View->OnColAction = [&](TCustomGrille*, TCol*, int) { return ++handled > 0; };
    View->ColAction(caLower, View->GetCol(0));
    EXPECT_EQ(Text(0, 1), "BOB@Y.FR") << "the owner handled it";
    // The handler refers to a local of this test, while the view lives on until TearDown.
    View->OnColAction = nullptr;

    // Row 6 of eight becomes row 1 when the order is reversed, and the focus has to follow it
    // there.
    View->SelectRow(6);
    Click(*View, View->Table()->HeaderRect(View->FindFixedColByKind(ckIndex)).center(), Qt::ShiftModifier);
    WaitFor([&] { return Text(0, 0) == "hugo@x.fr"; });
    EXPECT_EQ(Emails().front(), "hugo@x.fr") << "Shift+click on the index header reverses the rows";
    EXPECT_EQ(Text(0, View->FocusRow()), "GUS@Y.FR");
}

TEST_F(DataViewTest, LigatureReadsAsOeInEverySearchKindAndDuplicateKey)
{
    // "Œuvre", "Oeuvre", "Manœuvre", "Poème" (Windows-1252 ligature bytes).
    TDataList list;
    list.SetSplitChar(';');
    list.Fields().AddField(ftString, 0, "Titre");
    // The bytes \x8C and \x9C are the capital and small ligature. The hex escapes end where they
    // should because "u" and "m" are not hex digits.
    for (const char* r : {"\x8Cuvre", "Oeuvre", "Man\x9Cuvre", "Po\xE8me"})
        list.AddRow(r);
    SetSpecMode(list, smEmbedded);
    const QString path = Dir + "/titles.txt";
    ASSERT_EQ(SaveToFile(list, path), 0);
    ASSERT_TRUE(View->LoadFile(path));
    struct Case {
        uint8_t Match;
        int Tagged;
    };
    // Exact, begins with, ends with, contains: the same rows whichever way
    // the word is written.
    const Case cases[] = {{0, 2}, {1, 2}, {2, 3}, {3, 3}};
    for (const char* text : {"oeuvre", "\x8CUVRE", "\x9Cuvre"})
        for (const Case& c : cases) {
            TSearchOptions o;
            o.Text = text;
            o.Match = c.Match;
            o.TagAll = 1;
            // Drops the tags of the previous round, so that each count stands for one search.
            o.ClearTags = true;
            EXPECT_EQ(View->Search(o), c.Tagged) << "kind " << int(c.Match) << " of " << text;
        }
    // The last search leaves its tags behind; they are removed by hand so that the count below
    // comes from the duplicates action alone.
    for (int i = 0; i < View->DataList()->GetRowCount(); ++i)
        View->DataList()->GetRow(i)->SetFlag(rfTagged, false);
    View->ColAction(caTagDuplicates, View->GetCol(0));
    EXPECT_EQ(View->DataList()->GetFlagCount(rfTagged), 1) << "Oeuvre repeats Œuvre";
    bool tagged = false;
    View->GetRowState(1, tagged);
    EXPECT_TRUE(tagged);

    // The key view counts them as one key, and finds it by either spelling.
    MakeKeyView();
    // MakeKeyView asks for field 1, but the titles are in field 0.
    Keys->SetKeyField(0);
    EXPECT_EQ(Keys->RowCount(), 4) << "Tous, Œuvre (2), Manœuvre, Poème";
    TSearchOptions o;
    o.Scope = 1;
    o.Text = "oeuv";
    o.Match = 1;
    EXPECT_EQ(View->Search(o), 1);
    // A count of 2 shows that the focus is on the key that joins both spellings; Manœuvre does not
    // begin with the text.
    EXPECT_EQ(Keys->CellText(Keys->GetCol(1), Keys->FocusRow()), "2");
}
