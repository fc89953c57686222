// The recipient grid's commands on a real data view.
#include <gtest/gtest.h>

#include <memory>

#include "datalist/content_kinds.h"
#include "foundation/digests.h"
#include "foundation/msg_dialog.h"
#include "foundation/testing/shell_fixture.h"
#include "platform/cp1252.h"
#include "recipients/commands/recipient_commands.h"

namespace {

// Stands in for the message with three plain strings, so that a test can set the merge fields and
// read back what a column rename did to them.
struct TestContent : TMergeFieldContent {
    std::string Subject, Text, Html;
    void ReplaceInContent(const std::string& from, const std::string& to) override
    {
        // The search resumes behind the inserted text. With a replacement that contains the
        // searched text, say "a" by "aa", a search from p again would never end.
        for (std::string* s : {&Subject, &Text, &Html})
            for (size_t p = s->find(from); p != std::string::npos; p = s->find(from, p + to.size()))
                s->replace(p, from.size(), to);
    }
};

// Runs the commands on a real view with scripted surroundings: questions take their answers from a
// queue, beeps are counted and the clipboard is a string. A test calls Load first, since View and
// Cmd are null until then.
class GridCommandsTest : public ::testing::Test {
protected:
    // May be called again within a test. View and Cmd are then new, so hooks set on the old Cmd
    // (Content, ColumnDialog, IsBlacklisted) are gone, while Asked, Answers, Beeps and Clipboard
    // carry over.
    void Load(const std::vector<std::pair<std::string, uint16_t>>& fields, const std::vector<std::string>& rows)
    {
        View = std::make_unique<TDataView>();
        TDataList* list = View->DataList();
        // The tests write their rows with semicolons, so the split character is set before the
        // first row is added.
        list->SetSplitChar(';');
        for (const auto& [name, content] : fields) list->Fields().AddField(ftString, content, name);
        for (const std::string& r : rows) list->AddRow(r);
        View->RebuildCols();
        View->RefreshRows();
        View->resize(600, 300);
        View->show();
        View->LayoutIfPending();
        Cmd = std::make_unique<TRecipientGridCommands>(View.get());
        Cmd->Ask = [this](const std::string& text, std::string_view, int, int) {
            Asked.push_back(text);
            // With no answer queued the reply is mrNo, so a test must queue every consent it
            // counts on.
            int answer = Answers.empty() ? mrNo : Answers.front();
            if (!Answers.empty()) Answers.erase(Answers.begin());
            return answer;
        };
        Cmd->Beep = [this] { ++Beeps; };
        Cmd->ClipboardText = [this] { return Clipboard; };
        Cmd->SetClipboardText = [this](const QString& t) { Clipboard = t; };
    }
    // The commands take no cell argument; they act on the view's current cell, which this sets.
    void CellAt(TCol* col, int row, bool)
    {
        View->SetSelectionMode(smCell, true);
        View->SelectCell(col, row, true);
    }
    // Gives the stored bytes, which are Windows-1252. Expected accents are therefore written as
    // "\xEF" even where the clipboard text was UTF-8.
    std::string Field(int row, int field) { return View->DataList()->GetRow(row)->GetField(field); }
    // Reads the flags row by row and not through MarkedCount, so the two can be checked against
    // each other. The indices come out in ascending order.
    std::vector<int> Tagged()
    {
        std::vector<int> v;
        for (int i = 0; i < View->DataList()->GetRowCount(); ++i)
            if (View->DataList()->GetRow(i)->GetFlag(rfTagged)) v.push_back(i);
        return v;
    }

    // Members are destroyed in reverse order: Cmd goes before the view it points to, and the shell
    // goes last.
    TShellFixture Shell;
    std::unique_ptr<TDataView> View;
    std::unique_ptr<TRecipientGridCommands> Cmd;
    std::vector<std::string> Asked;
    std::vector<int> Answers;
    QString Clipboard;
    int Beeps = 0;
};

// Each call marks the list afresh. After the duplicates run has tagged three rows, the run for
// invalid addresses must give exactly rows 2 and 4, which fails if older tags stay.
TEST_F(GridCommandsTest, MarkByRulesTagsDuplicatesInvalidAndBlacklisted)
{
    Load({{"Email", ckEmail}, {"Nom", 0}},
         {"anne@x.fr;Anne", "ERIC@x.fr;Eric", "bad address;Bad", "\xE9ric@x.fr;Eric 2", ";", "eric@x.fr;Eric 3",
          "spam@black.fr;Spam", "anne@x.fr;Anne 2"});
    Cmd->IsBlacklisted = [](std::string_view a) { return a == "spam@black.fr"; };

    // Duplicates: the accented and the upper-case forms fold to the same address.
    Cmd->MarkByRules(mrRulesDuplicates);
    EXPECT_EQ(Tagged().size(), 3u);   // one "anne", two of the three "eric"
    EXPECT_EQ(Cmd->MarkedCount(), 3);

    Cmd->MarkByRules(mrRulesInvalid);
    EXPECT_EQ(Tagged(), (std::vector<int>{2, 4}));   // the bad address and the empty row

    Cmd->MarkByRules(mrRulesBlacklisted);
    EXPECT_EQ(Tagged(), (std::vector<int>{6}));

    // A previous tag goes away when no rule applies any more.
    Cmd->MarkByRules(0);
    EXPECT_TRUE(Tagged().empty());
}

TEST_F(GridCommandsTest, MarkByRulesNeedsAnEmailColumn)
{
    Load({{"Nom", 0}}, {"a", "a"});
    // 7 is all three rules together (1 + 2 + 4). The two rows are equal, so a run that fell back
    // on another column would tag one of them.
    EXPECT_EQ(Cmd->MarkByRules(7), 0);
    EXPECT_TRUE(Tagged().empty());
}

// The dialog's "Nom client 2" is stored with underscores for its blanks, and the merge fields must
// get that stored form, not the typed one. {Email} stays as it was.
TEST_F(GridCommandsTest, RenameFollowsIntoMergeFields)
{
    Load({{"Email", ckEmail}, {"Nom_client", 0}}, {"a@x.fr;A"});
    TestContent content;
    content.Subject = "Hello {Nom_client}";
    content.Text = "Dear {Nom_client},";
    content.Html = "<p>{Nom_client} {Email}</p>";
    Cmd->Content = &content;
    Cmd->ColumnDialog = [](const TColumnNaming& cur, TColumnNaming& out) {
        EXPECT_FALSE(cur.Locked);
        out.Name = "Nom client 2";
        return true;
    };
    CellAt(View->GetCol(1), 0, true);
    ASSERT_TRUE(Cmd->ColumnProperties(true));
    EXPECT_EQ(View->DataList()->Fields().GetFieldDef(1)->Name, "Nom_client_2");
    EXPECT_EQ(View->GetCol(1)->Caption, "Nom_client_2");
    EXPECT_EQ(content.Subject, "Hello {Nom_client_2}");
    EXPECT_EQ(content.Text, "Dear {Nom_client_2},");
    EXPECT_EQ(content.Html, "<p>{Nom_client_2} {Email}</p>");
    EXPECT_TRUE(Shell.Modified);
}

// Making "Adresse" the e-mail column renames two columns at once. {Email} has to become {Champ_0}
// before {Adresse} becomes {Email}; the other way round the subject would end as "{Champ_0} /
// {Champ_0}".
TEST_F(GridCommandsTest, TickingTheEmailBoxSwapsTheEmailColumn)
{
    Load({{"Email", ckEmail}, {"Adresse", 0}, {"Champ_1", 0}}, {"a@x.fr;b@y.fr;z"});
    TestContent content;
    content.Subject = "{Email} / {Adresse}";
    content.Html = "<b>{Adresse}</b>{Email}";
    Cmd->Content = &content;
    Cmd->ColumnDialog = [](const TColumnNaming&, TColumnNaming& out) {
        out.Email = true;
        return true;
    };
    // Ticking the box leads to a question, and the queue's default of mrNo would not confirm it.
    Answers = {mrOk};
    CellAt(View->GetCol(1), 0, true);
    ASSERT_TRUE(Cmd->ColumnProperties(false));
    const TFieldList& f = View->DataList()->Fields();
    EXPECT_EQ(f.GetFieldDef(0)->Name, "Champ_0");
    EXPECT_EQ(f.GetFieldDef(0)->ContentKey.Id, 0);
    EXPECT_EQ(f.GetFieldDef(1)->Name, "Email");
    EXPECT_EQ(f.GetFieldDef(1)->ContentKey.Id, ckEmail);
    EXPECT_EQ(content.Subject, "{Champ_0} / {Email}");
    EXPECT_EQ(content.Html, "<b>{Email}</b>{Champ_0}");
}

TEST_F(GridCommandsTest, PropertiesDialogLoops)
{
    Load({{"Email", ckEmail}, {"Nom", 0}, {"Ville", 0}}, {"a@x.fr;A;B"});
    // "ville" clashes with the column "Ville", so names are compared without regard to case. The
    // fourth name is free and would be accepted, which shows up if the loop runs on after the No.
    std::vector<std::string> names = {"email", "ville", "Ville", "Cité"};
    Cmd->ColumnDialog = [&](const TColumnNaming&, TColumnNaming& out) {
        out.Name = names.front();
        names.erase(names.begin());
        return true;
    };
    Answers = {mrOk, mrYes, mrNo};
    CellAt(View->GetCol(1), 0, true);
    // "email" warned, "ville" exists (Yes: again), "Ville" exists (No: stop).
    EXPECT_FALSE(Cmd->ColumnProperties(false));
    // Three questions for three names: the dialog was not opened a fourth time, and the column
    // kept its name.
    EXPECT_EQ(Asked.size(), 3u);
    EXPECT_EQ(View->DataList()->Fields().GetFieldDef(1)->Name, "Nom");

    // The sent and link columns are refused with a beep.
    Load({{"Email", ckEmail}, {"Envoy\xE9", ckSentFlag}, {"-1", ckLinkHits}}, {"a@x.fr;1;"});
    for (int c : {1, 2}) {
        CellAt(View->GetCol(c), 0, true);
        EXPECT_FALSE(Cmd->ColumnProperties(false));
        // A Yes is queued so that a refused deletion cannot be put down to the default answer No.
        Answers = {mrYes};
        EXPECT_FALSE(Cmd->DeleteColumn(true));
    }
    // Two columns with one beep for the properties and one for the deletion each: 2 x 2 = 4. The
    // first half of the test must not have beeped, as the counter is not reset by Load.
    EXPECT_EQ(Beeps, 4);
    EXPECT_EQ(View->DataList()->GetFieldCount(), 3);
}

TEST_F(GridCommandsTest, ClipboardRoundTripWithSpreadsheetBlock)
{
    Load({{"Email", ckEmail}, {"Pr\xE9nom", 0}, {"Ville", 0}, {"Empreinte", ckAddressDigest}},
         {"zoe@x.fr;Zo\xE9;;d1", "old@x.fr;Old;Paris;d2"});
    // A block as a spreadsheet puts it on the clipboard: accents, an empty cell.
    Clipboard = QString::fromUtf8("ana@x.fr\tAnaïs\t\r\nbea@y.fr\t\tSète\r\n");
    View->SetSelectionMode(smRows, true);
    View->SelectRow(1);
    Cmd->GridPaste();
    // Two rows were there and two are pasted before the current row 1. The line break at the end
    // of the block closes its last row and does not start a third.
    ASSERT_EQ(View->DataList()->GetRowCount(), 4);
    EXPECT_EQ(Field(1, 0), "ana@x.fr");
    EXPECT_EQ(Field(1, 1), "Ana\xEFs");
    EXPECT_EQ(Field(1, 2), "");
    EXPECT_EQ(Field(2, 2), "S\xE8te");
    // The block has no digest cell; the paste works the digest out from the address.
    EXPECT_EQ(Field(2, 3), MD5Base64("bea@y.fr"));
    EXPECT_EQ(Field(3, 0), "old@x.fr");
    // The last pasted row becomes current: the block starts at row 1 and holds two rows.
    EXPECT_EQ(View->FocusRow(), 2);

    // Copy the two pasted rows back: the same block, the digest left out.
    View->SetSelStart(1);
    View->SetSelEnd(2);
    Cmd->GridCopy();
    // Both lines end with a tab because the digest column keeps its place as an empty cell, so the
    // cells still line up with the columns when pasted. No line break follows the last row.
    EXPECT_EQ(Clipboard, QString::fromUtf8("ana@x.fr\tAnaïs\t\t\r\nbea@y.fr\t\tSète\t"));

    // Pasting a copied block into another list gives the same rows.
    const QString copied = Clipboard;
    // The second list has no rows, so this paste also covers a grid without a current row.
    Load({{"Email", ckEmail}, {"Pr\xE9nom", 0}, {"Ville", 0}, {"Empreinte", ckAddressDigest}}, {});
    Clipboard = copied;
    View->SetSelectionMode(smRows, true);
    Cmd->GridPaste();
    ASSERT_EQ(View->DataList()->GetRowCount(), 2);
    EXPECT_EQ(Field(0, 1), "Ana\xEFs");
    EXPECT_EQ(Field(1, 2), "S\xE8te");
}

TEST_F(GridCommandsTest, PasteWithMoreCellsThanColumnsDropsThemWithAMessage)
{
    Load({{"Email", ckEmail}, {"Nom", 0}}, {"a@x.fr;A"});
    Clipboard = "b@x.fr\tB\textra\tmore";
    View->SetSelectionMode(smRows, true);
    View->SelectRow(0);
    Answers = {mrOk};
    Cmd->GridPaste();
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(View->DataList()->GetFieldCount(), 2);
    EXPECT_EQ(View->DataList()->GetRow(0)->GetText(), "b@x.fr;B");
}

TEST_F(GridCommandsTest, CellCutPasteAndCommit)
{
    Load({{"Email", ckEmail}, {"Nom", 0}, {"D", ckAddressDigest}}, {"a@x.fr;A;", "b@x.fr;B;"});
    // In cell mode cut and paste touch one cell and leave the row in place.
    CellAt(View->GetCol(1), 0, true);
    Cmd->GridCut();
    EXPECT_EQ(Clipboard, "A");
    EXPECT_EQ(Field(0, 1), "");
    CellAt(View->GetCol(0), 1, true);
    Cmd->GridPaste();
    EXPECT_EQ(Field(1, 0), "A");
    // The digest is renewed for whatever lands in the address column, even for "A", which is no
    // address.
    EXPECT_EQ(Field(1, 2), MD5Base64("A"));
    // Blanks and the tab go before storing, and the digest is taken from the trimmed address.
    Cmd->CommitCell(View->GetCol(0), 1, "  new@x.fr \t");
    EXPECT_EQ(Field(1, 0), "new@x.fr");
    EXPECT_EQ(Field(1, 2), MD5Base64("new@x.fr"));
}

TEST_F(GridCommandsTest, RowCommands)
{
    Load({{"Email", ckEmail}, {"Envoy\xE9", ckSentFlag}}, {"a@x.fr;", "b@x.fr;1", "c@x.fr;"});
    // Deleting a selection holding a sent row asks once; No keeps everything.
    View->SetSelectionMode(smRows, true);
    View->SetSelStart(0);
    View->SetSelEnd(2);
    // The selection spans all three rows, and row 1 is the sent one. One No must spare the unsent
    // rows too.
    Answers = {mrNo};
    Cmd->DeleteSelection();
    EXPECT_EQ(Asked.size(), 1u);
    EXPECT_EQ(View->DataList()->GetRowCount(), 3);

    // Insert before the current row; from the card after it.
    CellAt(View->GetCol(0), 1, true);
    Cmd->InsertRow(false);
    EXPECT_EQ(Field(1, 0), "");
    EXPECT_EQ(View->FocusRow(), 1);
    Cmd->InsertRow(true);
    // The list is now a, empty, empty, b, c: the first new row went in at index 1, the second
    // behind it at index 2.
    EXPECT_EQ(View->DataList()->GetRowCount(), 5);
    EXPECT_EQ(View->FocusRow(), 2);

    // Duplicate the last row: the copy goes before it and the source stays current.
    CellAt(View->GetCol(0), 4, true);
    Cmd->DuplicateRow();
    EXPECT_EQ(Field(4, 0), "c@x.fr");
    EXPECT_EQ(Field(5, 0), "c@x.fr");
    EXPECT_EQ(View->FocusRow(), 5);

    // Invert, then delete the marked rows without asking about sent ones.
    View->DataList()->GetRow(0)->SetFlag(rfTagged, true);
    Cmd->InvertMarks();
    // Of six rows the one tagged before is now the unmarked one, which leaves five. Row 3 is b,
    // the sent row; once it is untagged, rows 1, 2, 4 and 5 go.
    EXPECT_EQ(Cmd->MarkedCount(), 5);
    View->DataList()->GetRow(3)->SetFlag(rfTagged, false);   // keep the sent row
    Cmd->DeleteMarkedRows(true);
    // The count is still 1 from the first question: no marked row was sent, so there was nothing
    // to ask.
    EXPECT_TRUE(Asked.size() == 1u);
    ASSERT_EQ(View->DataList()->GetRowCount(), 2);
    EXPECT_EQ(Field(0, 0), "a@x.fr");
    EXPECT_EQ(Field(1, 0), "b@x.fr");
}

TEST_F(GridCommandsTest, EditingIsRefusedWhileSending)
{
    Load({{"Email", ckEmail}, {"Nom", 0}}, {"a@x.fr;A"});
    // msfSending is a bit number, not a mask, hence the shift.
    Shell.StateBits = 1u << msfSending;
    CellAt(View->GetCol(1), 0, true);
    Cmd->InsertRow(false);
    Cmd->CommitCell(View->GetCol(1), 0, "B");
    Clipboard = "x";
    Cmd->GridPaste();
    Cmd->GridDelete();
    // A refused insertion shows as a null column, which callers have to expect.
    EXPECT_EQ(Cmd->InsertColumn("New", 0), nullptr);
    EXPECT_EQ(View->DataList()->GetRowCount(), 1);
    EXPECT_EQ(View->DataList()->GetRow(0)->GetText(), "a@x.fr;A");
    EXPECT_EQ(View->DataList()->GetFieldCount(), 2);
}

TEST_F(GridCommandsTest, ColumnInsertAndDelete)
{
    Load({{"Email", ckEmail}, {"Nom", 0}}, {"a@x.fr;A"});
    CellAt(View->GetCol(1), 0, true);
    TCol* col = Cmd->InsertColumn({}, 0);
    ASSERT_NE(col, nullptr);
    // The new column stands at index 0, before the e-mail column, although the cell of column 1
    // was current. An empty name stands for the next free generated one.
    EXPECT_EQ(View->DataList()->Fields().GetFieldDef(0)->Name, "Champ_1");
    EXPECT_EQ(Cmd->NewColumnName(), "Champ_2");
    EXPECT_FALSE(Cmd->IsColumnNameFree("Champ_1"));
    View->SelectCol(0);
    Answers = {mrYes};
    EXPECT_TRUE(Cmd->DeleteColumn(true));
    EXPECT_EQ(View->DataList()->GetFieldCount(), 2);
    // The row text is back to its first form, so the deletion took the cells out along with the
    // field.
    EXPECT_EQ(View->DataList()->GetRow(0)->GetText(), "a@x.fr;A");
}

// Tab, quote and line break inside a cell are the three cases that need quoting. The empty last
// cell must come back as well, or the row would be one cell short.
TEST(SpreadsheetBlock, QuotedCellsSurvive)
{
    const std::vector<std::vector<std::string>> rows = {{"a\tb", "say \"hi\"", ""}, {"two\r\nlines", "x", "y"}};
    EXPECT_EQ(SplitSpreadsheetBlock(JoinSpreadsheetBlock(rows)), rows);
    // A bare line feed ends a row too, and the empty line in the middle counts as a row.
    EXPECT_EQ(SplitSpreadsheetBlock("a\tb\n\nc").size(), 3u);
}

}  // namespace

#include "recipients/commands/menu_state.h"

namespace {

TEST_F(GridCommandsTest, MenuStatesByPage)
{
    Load({{"Email", ckEmail}, {"Envoy\xE9", ckSentFlag}, {"-1", ckLinkHits}, {"Nom", 0}}, {"a@x.fr;;;A", "b@x.fr;;;B"});
    View->SetSelectionMode(smCell, true);
    View->SelectCell(View->GetCol(3), 0, true);
    auto s = GridMenuState(gpRecipients, View.get(), true, false);
    EXPECT_TRUE(s.Cut.Enabled && s.Paste.Enabled && s.Duplicate.Enabled && s.ColDelete.Enabled && s.ColProperties.Enabled);
    for (int c : {1, 2}) {   // the sent and link columns cannot be deleted or renamed
        View->SelectCell(View->GetCol(c), 0, true);
        EXPECT_FALSE(GridMenuState(gpRecipients, View.get(), true, false).ColDelete.Enabled);
    }
    // A false third argument turns Paste off on the same cell where it was enabled above.
    s = GridMenuState(gpRecipients, View.get(), false, false);
    EXPECT_FALSE(s.Paste.Enabled);
    // On the results page the editing entries are hidden, not just disabled, while marking and
    // sorting still work.
    s = GridMenuState(gpResults, View.get(), true, false);
    EXPECT_FALSE(s.Cut.Visible || s.Insert.Visible || s.ColInsert.Visible);
    EXPECT_TRUE(s.MarkSelection.Enabled && s.Sort.Enabled);
    // With the fourth argument true the editing entries are disabled, but copying changes nothing
    // and stays possible.
    s = GridMenuState(gpRecipients, View.get(), true, true);
    EXPECT_FALSE(s.Paste.Enabled || s.Insert.Enabled || s.ColInsert.Enabled);
    EXPECT_TRUE(s.Copy.Enabled);
    // A page without a grid passes a null view, which must be accepted.
    s = GridMenuState(gpOther, nullptr, true, false);
    EXPECT_FALSE(s.Copy.Enabled);
    EXPECT_TRUE(s.SortUnchanged);

    // Navigation.
    View->SelectCell(View->GetCol(0), 0, true);
    auto n = NavigationState(View.get());
    EXPECT_TRUE(!n.First && !n.Previous && n.Next && n.Last);
    // The list has two rows, so the move ends on row 1, the last, and the four states turn round.
    NavigateRecipients(View.get(), 3);
    EXPECT_EQ(View->FocusRow(), 1);
    n = NavigationState(View.get());
    EXPECT_TRUE(n.First && n.Previous && !n.Next && !n.Last);
    View->SetSelectionMode(smColumn, true);
    n = NavigationState(View.get());
    EXPECT_FALSE(n.First || n.Next);
}

}  // namespace
