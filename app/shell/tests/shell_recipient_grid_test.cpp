// The recipient grid's headers and column actions in the running window:
// Shift+click sorts, Ctrl+click adds a second sort key, Alt+click keys the
// list on the column's values and shows them, and the grid menu's column
// actions change the list.
#include "app/shell/tests/window_start.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/recipients/main_recipients.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/grid_table.h"
#include "datalist/grid/key_view.h"
#include "datalist/row.h"
#include "foundation/testing/page_testing.h"
#include "recipients/recipient_grid.h"
#include "recipients/views/view_prefs.h"
#include "test_env.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

class RecipientGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString program = test_env::NewFolder(QStringLiteral("program"));
        const QString campaign = PrepareWindowStart(program, "fr", QStringLiteral("Hiver"),
                                                    "<html><body><p>Bonjour {Name}</p></body></html>");
        // Two names that sort alike (case ignored): the second key decides.
        test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"),
                            "Email\tName\tCity\r\nzoe@example.org\tZoe\tLyon\r\nann@example.org\tAnn\tParis\r\n"
                            "bob@example.org\tBob\tLyon\r\ncarl@example.org\tann\tNice\r\n");
        Form = StartMainWindow();
        Form->resize(1100, 700);
        Form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
        Form->PageChanged();
        Grid = Form->RecipientsPage().Grid();
        Grid->LayoutIfPending();
    }
    void TearDown() override { CloseMainWindowUnchanged(Form); }

    TCol* Column(const char* caption) const { return Grid->ColByName(caption); }
    // A left click on the header of `col`, left of its middle (clear of the
    // move handle and the drop-down button).
    void ClickHeader(TCol* col, Qt::KeyboardModifiers modifiers)
    {
        Grid->LayoutIfPending();
        const QRect r = Grid->Table()->HeaderRect(col);
        const QPoint p(r.left() + r.width() / 3, r.center().y());
        const QPoint global = Grid->Table()->mapToGlobal(p);
        QMouseEvent press(QEvent::MouseButtonPress, p, global, Qt::LeftButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(Grid->Table(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, global, Qt::LeftButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(Grid->Table(), &release);
    }
    // The e-mail column as the grid shows the rows, top to bottom.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < Grid->RowCount(); ++i)
            out.push_back(Grid->CellText(Column("Email"), i));
        return out;
    }
    QAction* Entry(const char* name) const { return Form->findChild<QAction*>(QString::fromLatin1(name)); }

    TMainForm* Form = nullptr;
    TDataView* Grid = nullptr;
};

}  // namespace

TEST_F(RecipientGridTest, HeaderClicksSortAndCtrlAddsASecondKey)
{
    ASSERT_TRUE(Column("Name") && Column("City"));
    const std::vector<std::string> loaded = Shown();
    ClickHeader(Column("Name"), Qt::NoModifier);
    EXPECT_EQ(Shown(), loaded) << "a plain click selects the column";

    ClickHeader(Column("Name"), Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] { return Shown()[3] == "zoe@example.org"; }, 5000));
    EXPECT_EQ(Shown()[2], "bob@example.org");
    EXPECT_EQ(Column("Name")->HeaderImage, 2);
    EXPECT_EQ(ColSortKind(Column("Name")), 1);

    // Ctrl+click on the city: the two Ann rows follow their town.
    ClickHeader(Column("City"), Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return Shown()[0] == "carl@example.org"; }, 5000));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"carl@example.org", "ann@example.org", "bob@example.org", "zoe@example.org"}));
    EXPECT_EQ(Grid->GetSelectedCols(), (std::vector<TCol*>{Column("Name"), Column("City")}));
    EXPECT_EQ(Column("City")->HeaderImage, 4);
    EXPECT_EQ(ColSortKind(Column("City")), 1);

    // Shift+click on the name again: it alone (ascending), then reversed.
    ClickHeader(Column("Name"), Qt::ShiftModifier);
    EXPECT_EQ(Grid->GetSelectedCols(), (std::vector<TCol*>{Column("Name")}));
    EXPECT_EQ(Column("Name")->HeaderImage, 2);
    EXPECT_EQ(Column("City")->HeaderImage, -1);
    EXPECT_EQ(ColSortKind(Column("City")), 0);
    ClickHeader(Column("Name"), Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] { return Shown()[0] == "zoe@example.org"; }, 5000));
    EXPECT_EQ(Shown()[1], "bob@example.org");
    EXPECT_EQ(Column("Name")->HeaderImage, 3);
}

TEST_F(RecipientGridTest, AltClickKeysTheListAndColumnActionsChangeIt)
{
    TDataList* list = Grid->DataList();
    TMainRecipients* host = Form->findChild<TMainRecipients*>();
    ASSERT_NE(host, nullptr);
    QWidget* keyPanel = host->KeyView()->parentWidget();
    EXPECT_FALSE(keyPanel->isVisibleTo(keyPanel->parentWidget()));

    // Alt+click on the city: the list is keyed on its values, shown beside the grid.
    ClickHeader(Column("City"), Qt::AltModifier);
    EXPECT_EQ(list->KeyFieldIndex(), Column("City")->Field);
    EXPECT_TRUE(keyPanel->isVisibleTo(keyPanel->parentWidget()));
    EXPECT_EQ(host->KeyView()->RowCount(), 4);  // "Tous", Lyon, Nice, Paris
    EXPECT_EQ(host->IndexCombo()->currentText(), QStringLiteral("City"));
    // "None" closes it.
    host->SelectIndexKey(0);
    EXPECT_EQ(list->KeyFieldIndex(), -1);
    EXPECT_FALSE(keyPanel->isVisibleTo(keyPanel->parentWidget()));

    // The grid menu's column actions act on the selected column.
    Form->SetCampaignModified(false);
    Grid->SelectCol(Column("Name")->Index);
    QMenu* actions = Form->findChild<QMenu*>(QStringLiteral("TBXColumnActions"));
    ASSERT_NE(actions, nullptr);
    emit actions->aboutToShow();
    ASSERT_TRUE(Entry("ColActionUpper")->isEnabled());
    Entry("ColActionUpper")->trigger();
    std::vector<std::string> names;
    for (int i = 0; i < list->GetRowCount(); ++i)
        names.push_back(list->GetRow(i)->GetField(Column("Name")->Field));
    EXPECT_EQ(names, (std::vector<std::string>{"ZOE", "ANN", "BOB", "ANN"}));
    EXPECT_TRUE(Form->IsModified());

    Grid->SelectCol(Column("City")->Index);
    Entry("ColActionTagDuplicates")->trigger();
    EXPECT_EQ(list->GetFlagCount(rfTagged), 1);  // the second Lyon

    // A read-only column's text is never changed; its values still mark rows.
    Grid->SelectCol(Column("Email")->Index);
    Column("Email")->ReadOnly = true;
    emit actions->aboutToShow();
    EXPECT_FALSE(Entry("ColActionUpper")->isEnabled());
    EXPECT_TRUE(Entry("ColActionTagEmpty")->isEnabled());
    Column("Email")->ReadOnly = false;
}

// A campaign opened shows its recipients from their first column on both
// pages, whatever column the grid had been scrolled to before.
TEST_F(RecipientGridTest, AnOpenedCampaignStartsAtTheFirstColumn)
{
    const QString other = test_env::NewFolder(QStringLiteral("Campaigns/Printemps"));
    test_env::WriteFile(other + QStringLiteral("/Html/Content.html"), "<html><body><p>Bonjour</p></body></html>");
    test_env::WriteFile(other + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\tCity\r\ndan@example.org\tDan\tLyon\r\neve@example.org\tEve\tParis\r\n");
    const auto painted = [this] {
        QApplication::processEvents();
        Grid->grab();
    };
    // The first column as wide as the page: the city is scrolled to.
    painted();
    Column("Email")->SetWidth(Grid->Table()->width());
    painted();
    Grid->SetSelectionMode(smCell, true);
    Grid->SelectCell(Column("City"), 1, true);
    painted();
    ASSERT_GT(Grid->LeftCol(), 0);

    ASSERT_TRUE(Form->OpenCampaign(other));
    for (const int page : {TMainForm::mpRecipients, TMainForm::mpResults}) {
        Form->Notebook()->setCurrentIndex(page);
        Form->PageChanged();
        painted();
        ASSERT_EQ(Grid->DataList()->GetRowCount(), 2) << page;
        EXPECT_EQ(Grid->LeftCol(), 0) << page;
        EXPECT_TRUE(Column("Email")->IsShown()) << page;
        EXPECT_TRUE(!Grid->HorzBarShown() || Grid->HorzBar()->value() == 0) << page;
    }
}
