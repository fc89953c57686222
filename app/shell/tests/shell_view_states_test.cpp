// Each page of the shared recipient grid keeps its own view: what the user set
// on the recipients page (ticks, sort, index and key, selection, seek text)
// never shows on the results page, whose state was reset by the load and never
// filled, and comes back whole on the recipients page.
#include "app/shell/tests/window_start.h"
#include "app/shell/recipients/main_recipients.h"
#include "app/shell/recipients/recipients_host.h"
#include "app/shell/sending/send_host.h"
#include "recipients/card/recipient_card.h"
#include "content/editor/editor_views.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/key_view.h"
#include "datalist/grid/grid_table.h"
#include "datalist/row.h"
#include "recipients/views/view_prefs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ViewStatesTest : public TRecipientsWindowTest {};

TRow* RecipientNamed(TDataView* grid, const std::string& name)
{
    TDataList* list = grid->DataList();
    for (int i = 0; i < list->GetRowCount(); ++i)
        if (list->GetRow(i)->GetField(1) == name) return list->GetRow(i);
    return nullptr;
}

int DisplayRowNamed(TDataView* grid, const std::string& name)
{
    for (int r = 0; r < grid->RowCount(); ++r)
        if (grid->DisplayedRow(r)->GetField(1) == name) return r;
    return -1;
}

TEST_F(ViewStatesTest, TheResultsPageShowsNothingTheRecipientsPageSet)
{
    TMainForm* form = StartForm();
    TMainRecipients& host = form->RecipientsPage().GridHost();
    TDataView* grid = form->RecipientsPage().Grid();
    TKeyView* keys = host.KeyView();
    TRecipientSeekBar* seek = host.SeekBar();
    ASSERT_EQ(grid->DataList()->GetRowCount(), 3);
    ASSERT_TRUE(host.RecipientsPage()->isAncestorOf(grid));
    TCol* nameCol = grid->ColOfField(1);
    ASSERT_NE(nameCol, nullptr);

    // The recipients page: a seek text waiting for "Go" (the action
    // "Marque"), the index on domains keyed on example.org, sorted by name
    // downwards, Bob and Carl ticked, Ann's name cell selected.
    QKeyEvent over(QEvent::ShortcutOverride, Qt::Key_F, Qt::ControlModifier);
    QApplication::sendEvent(grid, &over);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
    QApplication::sendEvent(grid, &press);
    ASSERT_TRUE(seek->isVisible());
    seek->Action()->setCurrentIndex(1);
    seek->Text()->setText(QStringLiteral("Carl"));

    QComboBox* index = host.IndexCombo();
    index->setCurrentIndex(index->findData(1));
    ASSERT_EQ(grid->DataList()->KeyFieldIndex(), 0);
    int exampleOrg = -1;
    for (int k = 0; k < grid->DataList()->KeyList().GetCount(); ++k)
        if (grid->DataList()->KeyList().GetKeyName(k) == "example.org") exampleOrg = k + 1;
    ASSERT_GT(exampleOrg, 0);
    keys->SelectRow(exampleOrg);
    keys->ToggleRowState(exampleOrg, 0);
    ASSERT_EQ(grid->RowCount(), 2);

    grid->SetSelectionMode(smCell, true);
    grid->SelectCell(nameCol, 0, true);
    form->findChild<QAction*>(QStringLiteral("TriValeur"))->trigger();
    form->findChild<QAction*>(QStringLiteral("TriDecroissant"))->trigger();
    ASSERT_EQ(grid->DisplayedRow(0)->GetField(1), "Bob");

    for (TRow* r : {RecipientNamed(grid, "Bob"), RecipientNamed(grid, "Carl")}) r->SetFlag(rfTagged, true);
    grid->SelectCell(nameCol, DisplayRowNamed(grid, "Ann"), true);
    ASSERT_EQ(grid->FocusRow(), 1);

    struct Step {
        const char* name;
        std::function<bool()> reset;  // as a reset state gives it
        std::function<bool()> own;    // as the recipients page left it
    };
    const std::vector<Step> steps = {
        {"ticks", [&] { return grid->DataList()->GetFlagCount(rfTagged) == 0; },
         [&] {
             return grid->DataList()->GetFlagCount(rfTagged) == 2 &&
                    RecipientNamed(grid, "Bob")->GetFlag(rfTagged) && RecipientNamed(grid, "Carl")->GetFlag(rfTagged);
         }},
        {"sort",
         [&] {
             bool none = grid->GetSelectedCols().empty();
             for (int i = 0; i < grid->GetColCount(); ++i)
                 none = none && ColSortKind(grid->GetCol(i)) == skNone && grid->GetCol(i)->HeaderImage == -1 &&
                        !grid->GetCol(i)->SortDescending;
             return none;
         },
         [&] { return ColSortKind(nameCol) == skValue && nameCol->SortDescending && nameCol->HeaderImage == 3; }},
        {"key",
         [&] {
             return grid->DataList()->KeyFieldIndex() == -1 && grid->RowCount() == 3 &&
                    !keys->parentWidget()->isVisibleTo(form);
         },
         [&] {
             return grid->DataList()->KeyFieldIndex() == 0 && grid->RowCount() == 2 &&
                    keys->parentWidget()->isVisibleTo(form) && keys->FocusRow() == exampleOrg;
         }},
        {"selection", [&] { return grid->FocusRow() == -1 && grid->SelStart() == -1 && grid->SelEnd() == -1; },
         [&] {
             return grid->SelectionMode() == smCell && grid->SelectedCol() == nameCol && grid->FocusRow() >= 0 &&
                    grid->DisplayedRow(grid->FocusRow())->GetField(1) == "Ann";
         }},
        {"seek text", [&] { return seek->Text()->text().isEmpty() && seek->Action()->currentIndex() == 0; },
         [&] { return seek->Text()->text() == QStringLiteral("Carl") && seek->Action()->currentIndex() == 1; }},
    };

    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    ASSERT_TRUE(host.ResultsPage()->isAncestorOf(grid));
    for (const Step& s : steps) EXPECT_TRUE(s.reset()) << "results page, " << s.name;

    form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    ASSERT_TRUE(host.RecipientsPage()->isAncestorOf(grid));
    for (const Step& s : steps) EXPECT_TRUE(s.own()) << "recipients page, " << s.name;

    // The results page, filled now, gives back its own empty view.
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    for (const Step& s : steps) EXPECT_TRUE(s.reset()) << "results page again, " << s.name;
    form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    Close(form);
}


// Twenty recipients: the domain alpha.fr holds five of them, beta.com five
// others; luc (the 8th row) is in neither, and zoe and ugo are the 5th rows
// of those two domains.
QByteArray TwentyRecipients()
{
    const std::pair<const char*, const char*> rows[] = {
        {"ann", "alpha.fr"}, {"bob", "beta.com"},  {"cid", "alpha.fr"}, {"dan", "beta.com"}, {"eve", "alpha.fr"},
        {"fay", "beta.com"}, {"guy", "other.net"}, {"luc", "other.net"}, {"max", "alpha.fr"}, {"ned", "beta.com"},
        {"ola", "other.net"}, {"pat", "other.net"}, {"quy", "other.net"}, {"rex", "other.net"}, {"sam", "other.net"},
        {"ugo", "beta.com"}, {"val", "other.net"}, {"wes", "other.net"}, {"yan", "other.net"}, {"zoe", "alpha.fr"},
    };
    QByteArray text = "Email\tName\r\n";
    for (const auto& [name, domain] : rows)
        text += QByteArray(name) + '@' + domain + '\t' + name + "\r\n";
    return text;
}

// Each page gets its own current row back whatever the other page shows: its
// key filter leaves the row out of the rows shown there, its sort moves it.
TEST_F(ViewStatesTest, EachPageGetsItsOwnCurrentRowBackWhateverTheOtherPageShows)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"), TwentyRecipients());
    // What the other page shows: a key filter on one domain, or a sort by name downwards.
    auto keyOn = [](const std::string& domain) {
        return [domain](TMainForm* form) {
            TMainRecipients& host = form->RecipientsPage().GridHost();
            TDataView* grid = form->RecipientsPage().Grid();
            QComboBox* index = host.IndexCombo();
            index->setCurrentIndex(index->findData(1));
            ASSERT_EQ(grid->DataList()->KeyFieldIndex(), 0);
            int row = -1;
            for (int k = 0; k < grid->DataList()->KeyList().GetCount(); ++k)
                if (grid->DataList()->KeyList().GetKeyName(k) == domain) row = k + 1;
            ASSERT_GT(row, 0);
            host.KeyView()->SelectRow(row);
            host.KeyView()->ToggleRowState(row, 0);
            ASSERT_EQ(grid->RowCount(), 5);
        };
    };
    auto sortByNameDown = [](TMainForm* form) {
        TDataView* grid = form->RecipientsPage().Grid();
        grid->SetSelectionMode(smCell, true);
        grid->SelectCell(grid->ColOfField(1), 0, true);
        form->findChild<QAction*>(QStringLiteral("TriValeur"))->trigger();
        form->findChild<QAction*>(QStringLiteral("TriDecroissant"))->trigger();
        ASSERT_EQ(grid->DisplayedRow(0)->GetField(1), "zoe");
    };
    struct Case {
        const char* name;
        int own, other;
        std::function<void(TMainForm*)> otherView;
        int otherRows;  // the rows the other page shows then
    };
    const std::vector<Case> cases = {
        // The tester's trips: luc came back as the 5th row of the domain.
        {"results, recipients keyed on alpha.fr", TMainForm::mpResults, TMainForm::mpRecipients, keyOn("alpha.fr"), 5},
        {"results, recipients keyed on beta.com", TMainForm::mpResults, TMainForm::mpRecipients, keyOn("beta.com"), 5},
        {"recipients, results keyed on alpha.fr", TMainForm::mpRecipients, TMainForm::mpResults, keyOn("alpha.fr"), 5},
        {"recipients, results sorted", TMainForm::mpRecipients, TMainForm::mpResults, sortByNameDown, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm* form = StartForm();
        TDataView* grid = form->RecipientsPage().Grid();
        ASSERT_EQ(grid->DataList()->GetRowCount(), 20);
        form->Notebook()->setCurrentIndex(c.own);
        grid->SetSelectionMode(smRows, true);
        grid->SelectRow(DisplayRowNamed(grid, "luc"));
        ASSERT_EQ(grid->DisplayedRow(grid->FocusRow())->GetField(1), "luc");
        form->Notebook()->setCurrentIndex(c.other);
        c.otherView(form);
        // Twice: the other page's view as just made, then as its restore put it back.
        for (int trip = 0; trip < 2; ++trip) {
            form->Notebook()->setCurrentIndex(c.own);
            ASSERT_GE(grid->FocusRow(), 0) << trip;
            EXPECT_EQ(grid->DisplayedRow(grid->FocusRow())->GetField(1), "luc") << trip;
            form->Notebook()->setCurrentIndex(c.other);
            EXPECT_EQ(grid->RowCount(), c.otherRows) << trip;
        }
        form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
        Close(form);
    }
}

// A row range comes back with its current row where the user left it, at
// either end of the range or inside it after a select-all, on each page; the
// card, the field menus and the message built for the preview and the size
// show that row's recipient, not the one at the range's other end.
TEST_F(ViewStatesTest, ARowRangeComesBackWithItsCurrentRowWhereItWas)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"), TwentyRecipients());
    struct Case {
        const char* name;
        int own, other;
        int anchor, extend;  // the range as the user makes it: a row, then Shift+Up or Down that many times
        bool selectAll;
        int first, last;
        const char* current;
    };
    const std::vector<Case> cases = {
        {"recipients, current row at the start", TMainForm::mpRecipients, TMainForm::mpResults, 9, -4, false, 5, 9, "fay"},
        {"recipients, current row at the end", TMainForm::mpRecipients, TMainForm::mpResults, 5, 4, false, 5, 9, "ned"},
        {"recipients, current row inside all rows", TMainForm::mpRecipients, TMainForm::mpResults, 7, 0, true, 0, 19, "luc"},
        {"results, current row at the start", TMainForm::mpResults, TMainForm::mpRecipients, 9, -4, false, 5, 9, "fay"},
        {"results, current row at the end", TMainForm::mpResults, TMainForm::mpRecipients, 5, 4, false, 5, 9, "ned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainForm* form = StartForm();
        TMainRecipients& host = form->RecipientsPage().GridHost();
        TDataView* grid = form->RecipientsPage().Grid();
        ASSERT_EQ(grid->DataList()->GetRowCount(), 20);
        form->Notebook()->setCurrentIndex(c.own);
        host.PlaceCard(2);
        grid->SetSelectionMode(smRows, true);
        grid->SelectRow(c.anchor);
        for (int i = 0; i < std::abs(c.extend); ++i)
            QTest::keyClick(grid->Table(), c.extend < 0 ? Qt::Key_Up : Qt::Key_Down, Qt::ShiftModifier);
        if (c.selectAll) grid->SelectAll();
        ASSERT_EQ(grid->SelStart(), c.first);
        ASSERT_EQ(grid->SelEnd(), c.last);
        ASSERT_EQ(grid->DisplayedRow(grid->FocusRow())->GetField(1), c.current);

        const std::string email = std::string(c.current) + (c.current == std::string("luc") ? "@other.net" : "@beta.com");
        for (int trip = 0; trip < 2; ++trip) {
            // The other page selects a row of its own.
            form->Notebook()->setCurrentIndex(c.other);
            grid->SetSelectionMode(smRows, true);
            grid->SelectRow(2);
            form->Notebook()->setCurrentIndex(c.own);
            EXPECT_EQ(grid->SelectionMode(), smRows) << trip;
            EXPECT_EQ(grid->SelStart(), c.first) << trip;
            EXPECT_EQ(grid->SelEnd(), c.last) << trip;
            ASSERT_GE(grid->FocusRow(), 0) << trip;
            EXPECT_EQ(grid->DisplayedRow(grid->FocusRow())->GetField(1), c.current) << trip;

            TRecipientCard* card = host.Card();
            ASSERT_TRUE(card->isVisible()) << trip;
            auto* cardEmail = qobject_cast<QLineEdit*>(card->EditorOf(card->PanelOfField(0)));
            ASSERT_NE(cardEmail, nullptr);
            EXPECT_EQ(cardEmail->text().toStdString(), email) << trip;
            bool fieldMenu = false;
            for (const auto& [caption, token] : form->RecipientsPage().ListHost().FieldItems())
                fieldMenu = fieldMenu || caption == QStringLiteral("{Email} = ") + QString::fromStdString(email);
            EXPECT_TRUE(fieldMenu) << trip;
            std::string address;
            const std::string message = form->SendHost().PreviewMessage(false, address);
            EXPECT_EQ(address, email) << trip;
            EXPECT_NE(message.find("Bonjour " + std::string(c.current)), std::string::npos) << trip;
        }
        host.PlaceCard(0);
        form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
        Close(form);
    }
}

// The grid takes the keys on the page the user switches to, when it shows
// there: its selection is painted focused and the arrow keys reach it.
// Neither a page that shows another tab nor a recipient load takes the keys
// from where they are.
TEST_F(ViewStatesTest, TheGridTakesTheKeysOnThePageTheUserSwitchesTo)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"), TwentyRecipients());
    TMainForm* form = StartForm();
    TDataView* grid = form->RecipientsPage().Grid();
    form->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == form; }, 5000));
    // A row chosen on each page, so that Down has somewhere to go.
    for (int page : {TMainForm::mpResults, TMainForm::mpRecipients}) {
        form->Notebook()->setCurrentIndex(page);
        grid->SetSelectionMode(smRows, true);
        grid->SelectRow(2);
    }
    QTabWidget* resultsTabs = form->SubPages(TMainForm::mpResults);
    auto showResultsTab = [&](const char* name) {
        resultsTabs->setCurrentWidget(resultsTabs->findChild<QWidget*>(QString::fromLatin1(name)));
    };

    struct Switch {
        const char* what;
        std::function<void()> before;  // the results page's tab, chosen while it is not shown
        int page;
        bool takesKeys;
    };
    const std::vector<Switch> switches = {
        {"to the results page", [] {}, TMainForm::mpResults, true},
        {"back to the recipients page", [] {}, TMainForm::mpRecipients, true},
        // The results page shows its statistics: the grid is hidden there.
        {"to the results page on its statistics", [&] { showResultsTab("tsStatistiques"); }, TMainForm::mpResults, false},
        {"back to the recipients page from the statistics", [] {}, TMainForm::mpRecipients, true},
        {"to the results page on its list again", [&] { showResultsTab("tsResults"); }, TMainForm::mpResults, true},
    };
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.what);
        s.before();
        form->Notebook()->setCurrentIndex(s.page);
        const int row = grid->FocusRow();
        ASSERT_GE(row, 0);
        if (s.takesKeys) {
            ASSERT_TRUE(grid->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), grid->Table());
            EXPECT_TRUE(grid->hasFocus());
            EXPECT_TRUE(grid->Focused());  // the selection in the focused colours
        } else {
            EXPECT_FALSE(grid->isVisible());
            EXPECT_FALSE(grid->hasFocus());
            EXPECT_FALSE(grid->isAncestorOf(QApplication::focusWidget()));
        }
        // Down as the user presses it: to whatever holds the keys in the window.
        QTest::keyClick(form->windowHandle(), Qt::Key_Down);
        EXPECT_EQ(grid->FocusRow(), s.takesKeys ? row + 1 : row);
    }

    // The text of the message in its editor: a recipient load does not take the keys.
    form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
    QTabWidget* messageTabs = form->SubPages(TMainForm::mpMessages);
    messageTabs->setCurrentWidget(messageTabs->findChild<QWidget*>(QStringLiteral("tsText")));
    QPlainTextEdit* text = form->EditorViews()->TextMemo();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == text; }, 5000));
    ASSERT_TRUE(form->LoadRecipientFile(Campaign + QStringLiteral("/Recipients/Recipients.txt")));
    EXPECT_EQ(QApplication::focusWidget(), text);
    form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    Close(form);
}

}  // namespace

// The results page of a campaign with tracked links gets back the cell the
// user clicked: the links list below the grid, refilled as the page shows,
// does not take the grid's selection to a link column.
TEST_F(ViewStatesTest, TheResultsPageGetsBackTheCellClickedBesideTheLinksList)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"), TwentyRecipients());
    TMainForm* form = StartForm();
    TTrackedLinks& links = form->Store().Data().Lists.Tracked;
    links.Add(TTrackedLink{"https://example.org/offer", true, false, 1, 0});
    links.Add(TTrackedLink{"https://example.org/news", true, false, 2, 0});
    ASSERT_TRUE(form->LoadRecipientFile(Campaign + QStringLiteral("/Recipients/Recipients.txt")));
    TDataView* grid = form->RecipientsPage().Grid();
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    ASSERT_GE(grid->IndexOfCaption("1"), 0);
    TTable* table = grid->Table();
    TCol* name = grid->ColOfField(1);
    QTest::mouseClick(table, Qt::LeftButton, {}, table->CellRect(name, 3).center());
    ASSERT_EQ(grid->FocusRow(), 3);
    ASSERT_EQ(grid->SelectedCol(), name);
    for (int trip = 0; trip < 2; ++trip) {
        form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
        form->Notebook()->setCurrentIndex(TMainForm::mpResults);
        QTest::qWait(0);
        EXPECT_EQ(grid->SelectionMode(), smCell) << trip;
        EXPECT_EQ(grid->SelectedCol(), name) << trip;
        EXPECT_EQ(grid->FocusRow(), 3) << trip;
    }
    form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    Close(form);
}
