// The recipient card over a real data view and the grid commands.
#include "foundation/data_folder.h"
#include "platform/profile_ini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QMenu>
#include <QTimer>
#include <memory>
#include <set>

#include "datalist/content_kinds.h"
#include "foundation/msg_dialog.h"
#include "foundation/testing/shell_fixture.h"
#include "recipients/card/recipient_card.h"
#include "recipients/commands/recipient_commands.h"

namespace {

class CardTest : public ::testing::Test {
protected:
    void Load(const std::vector<std::pair<std::string, uint16_t>>& fields, const std::vector<std::string>& rows)
    {
        Card.reset();
        Host = std::make_unique<QSplitter>();
        View = new TDataView;
        Host->addWidget(View);
        TDataList* list = View->DataList();
        list->SetSplitChar(';');
        for (const auto& [name, content] : fields) list->Fields().AddField(ftString, content, name);
        for (const std::string& r : rows) list->AddRow(r);
        View->RebuildCols();
        View->RefreshRows();
        Cmd = std::make_unique<TRecipientGridCommands>(View);
        auto ask = [this](const std::string&, std::string_view, int, int) {
            ++Questions;
            int a = Answers.empty() ? mrNo : Answers.front();
            if (!Answers.empty()) Answers.erase(Answers.begin());
            return a;
        };
        Cmd->Ask = ask;
        Cmd->Beep = [] {};
        Card = std::make_unique<TRecipientCard>(View, Cmd.get());
        Card->Ask = ask;
        Cmd->OnColumnInserted = [this](TCol* c) { Card->ColumnInserted(c); };
        Cmd->OnColumnDeleted = [this](int f) { Card->ColumnDeleted(f); };
        Cmd->OnColumnChanged = [this](TCol* c, uint16_t old) { Card->ColumnChanged(c, old); };
        Host->resize(1200, 500);
        Host->show();
        Card->RebuildRecipientCard();
    }
    std::vector<std::string> PanelCaptions()
    {
        std::vector<std::string> v;
        for (const TFielAndPanel& p : Card->Panels()) v.push_back(p.Caption);
        return v;
    }
    QLineEdit* Edit(int panel) { return qobject_cast<QLineEdit*>(Card->EditorOf(panel)); }

    TShellFixture Shell;
    std::unique_ptr<QSplitter> Host;
    TDataView* View = nullptr;
    std::unique_ptr<TRecipientGridCommands> Cmd;
    std::unique_ptr<TRecipientCard> Card;
    std::vector<int> Answers;
    int Questions = 0;
};

const std::vector<std::pair<std::string, uint16_t>> kFields = {
    {"Email", ckEmail}, {"Nom", ckLastName}, {"Ville", ckTown}, {"Envoy\xE9", ckSentFlag}, {"-1", ckLinkHits},
    {"Notes", ckComments}, {"Pays", ckCountry}, {"Tel", ckPhone}, {"Fax", ckFax}};

TEST_F(CardTest, PanelsFollowTheDataColumnsAndTheLayoutTable)
{
    Load(kFields, {"a@x.fr;Alpha;Paris;1;;one|two;FR;01;02"});
    // Sent and link columns get no panel; seven panels remain.
    EXPECT_EQ(PanelCaptions(), (std::vector<std::string>{"Email", "Nom", "Ville", "Notes", "Pays", "Tel", "Fax"}));
    const TFielAndPanel& email = Card->Panels()[0];
    EXPECT_EQ(email.Panel->objectName(), "field_1");
    EXPECT_NE(email.Panel->findChild<QLineEdit*>("field_1txt"), nullptr);
    EXPECT_FALSE(email.Panel->findChild<QToolButton*>("field_1bar")->isVisibleTo(email.Panel));
    EXPECT_TRUE(Card->Panels()[1].Panel->findChild<QToolButton*>("field_2bar")->isVisibleTo(Card->Panels()[1].Panel));

    // 651 pixels wide, docked left: three columns of 3, 2 and 2 panels.
    Card->resize(651, 400);
    Card->ShowRecipientCard(false, 1, Host.get());
    Card->resize(651, 400);
    Card->LayoutPanels(Card->RowsFromHeight(), true);
    std::vector<QPoint> pos;
    for (const TFielAndPanel& p : Card->Panels()) pos.push_back(p.Panel->pos());
    EXPECT_EQ(CardPanelsPerColumn(pos), (std::vector<int>{3, 2, 2}));

    // The row shows; comments on two lines.
    View->SetSelectionMode(smCell, true);
    View->SelectCell(View->GetCol(0), 0, true);
    Card->ShowRow();
    EXPECT_EQ(Edit(1)->text(), "Alpha");
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(Card->EditorOf(3))->toPlainText(), "one\ntwo");

    // Locked, a resize leaves the panels where they are.
    Card->SetViewLocked(true);
    Card->resize(217, 900);
    EXPECT_EQ(Card->Panels()[3].Panel->pos(), pos[3]);
    Card->SetViewLocked(false);
    EXPECT_EQ(Card->Panels()[3].Panel->pos().x(), 0);
}

TEST_F(CardTest, TypingWritesTheCurrentRecipient)
{
    Load(kFields, {"a@x.fr;Alpha;Paris;1;;;FR;01;02"});
    Card->ShowRecipientCard(false, 2, Host.get());
    View->SetSelectionMode(smCell, true);
    View->SelectCell(View->GetCol(0), 0, true);
    Card->ShowRow();
    Edit(2)->setFocus();
    Edit(2)->selectAll();
    QTest::keyClicks(Edit(2), "Lyon");
    EXPECT_EQ(View->DataList()->GetRow(0)->GetField(2), "Lyon");
    auto* memo = qobject_cast<QPlainTextEdit*>(Card->EditorOf(3));
    memo->setPlainText("first\nsecond");
    EXPECT_EQ(View->DataList()->GetRow(0)->GetField(5), "first|second");
    EXPECT_TRUE(Shell.Modified);

    // Tab in the last field goes back to the first one; Enter there inserts
    // a recipient after the current one and goes to its first field.
    Edit(6)->setFocus();
    QTest::keyClick(Edit(6), Qt::Key_Tab);
    EXPECT_EQ(View->DataList()->GetRowCount(), 1);
    Edit(6)->setFocus();
    QTest::keyClick(Edit(6), Qt::Key_Return);
    EXPECT_EQ(View->DataList()->GetRowCount(), 2);
    EXPECT_EQ(View->FocusRow(), 1);
    EXPECT_TRUE(Edit(0)->hasFocus() || QApplication::focusWidget() == nullptr);

    // While a send runs nothing is stored.
    Shell.StateBits = 1u << msfSending;
    View->SelectCell(View->GetCol(0), 0, true);
    Card->ShowRow();
    Edit(1)->setFocus();
    QTest::keyClicks(Edit(1), "Z");
    EXPECT_EQ(View->DataList()->GetRow(0)->GetField(1), "Alpha");
    EXPECT_EQ(Edit(1)->text(), "Alpha");
}

TEST_F(CardTest, TypingIntoAnEmptyListAsksFirst)
{
    Load({{"Email", ckEmail}, {"Nom", ckLastName}}, {});
    Card->ShowRecipientCard(false, 1, Host.get());
    Answers = {mrNo};
    Edit(1)->setFocus();
    QTest::keyClicks(Edit(1), "A");
    EXPECT_GE(Questions, 1);
    EXPECT_EQ(View->DataList()->GetRowCount(), 0);
    EXPECT_EQ(Edit(1)->text(), "");
    Answers = {mrYes, mrYes};
    QTest::keyClicks(Edit(1), "B");
    ASSERT_EQ(View->DataList()->GetRowCount(), 1);
    EXPECT_EQ(View->DataList()->GetRow(0)->GetField(1), "B");
}

TEST_F(CardTest, AddAndDeleteFields)
{
    Load({{"Pr\xE9nom", ckFirstName}, {"Envoy\xE9", ckSentFlag}}, {"Anne;1"});
    Card->ShowRecipientCard(false, 1, Host.get());
    // The default fields add the e-mail address and the last name.
    for (const TCardMenuEntry& e : Card->AddMenuEntries())
        if (e.Type == TCardMenuEntry::DefaultFields) Card->ChooseAddEntry(e);
    EXPECT_GE(View->DataList()->FindContentField(ckEmail), 0);
    EXPECT_GE(View->DataList()->FindContentField(ckLastName), 0);
    EXPECT_EQ(Card->Panels().size(), 3u);
    // The grid follows the card's order; the sent column, which has no
    // panel, stays where it was.
    std::vector<std::string> grid;
    for (int i = 0; i < View->GetColCount(); ++i) grid.push_back(View->GetCol(i)->Caption);
    EXPECT_EQ(grid, (std::vector<std::string>{"Pr\xE9nom", "Envoy\xE9", "Email", "Nom"}));
    EXPECT_EQ(PanelCaptions(), (std::vector<std::string>{"Pr\xE9nom", "Email", "Nom"}));

    // One user-field entry; it makes user field 1 with a numbered name.
    int opened = 0;
    Card->OpenColumnProperties = [&] { ++opened; };
    for (const TCardMenuEntry& e : Card->AddMenuEntries())
        if (e.Content == ckUserField1) Card->ChooseAddEntry(e);
    EXPECT_GE(View->DataList()->FindContentField(ckUserField1), 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Card->Panels().size(), 4u);

    // Delete all keeps the e-mail and sent fields.
    Answers = {mrYes};
    Card->DeleteAllFields();
    std::vector<uint16_t> left;
    for (int i = 0; i < View->DataList()->GetFieldCount(); ++i) left.push_back(View->DataList()->Fields().GetFieldDef(i)->ContentKey.Id);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<uint16_t>{ckEmail, ckSentFlag}));
    EXPECT_EQ(Card->Panels().size(), 1u);
}

// A field deleted from the card: every box left shows its own field of the
// current row, also when the grid's selection moved the card on the way.
TEST_F(CardTest, BoxesShowTheirOwnFieldsAfterADeletion)
{
    Load(kFields, {"a@x.fr;Nom1;Ville1;1;;;Pays1;Tel1;Fax1"});
    Card->ShowRecipientCard(false, 3, Host.get());
    View->OnSelected = [this](TCustomGrille*) { Card->SyncRecipientCardToRow(); };
    View->SetSelectionMode(smCell, true);
    View->SelectCell(View->GetCol(0), 0, true);
    Card->ShowRow();
    // Answered No, the field stays and the campaign has nothing to save.
    Shell.Modified = false;
    Answers = {mrNo};
    Card->DeleteField(Card->Panels()[1].Field);
    EXPECT_EQ(Card->Panels()[1].Caption, "Nom");
    EXPECT_FALSE(Shell.Modified);
    for (const int victim : {1, 2}) {
        Answers = {mrYes};
        if (victim == 1) {
            // From the box's own menu, as a user picks it: the box, its menu
            // included, goes once the menu is done with the click.
            auto* bar = Card->Panels()[size_t(victim)].Panel->findChild<QToolButton*>();
            ASSERT_NE(bar, nullptr);
            QAction* del = bar->menu()->actions().value(1);
            ASSERT_NE(del, nullptr);
            QTimer::singleShot(50, [del] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) return;
                menu->setActiveAction(del);
                QTest::keyClick(menu, Qt::Key_Return);
            });
            bar->showMenu();
            for (int i = 0; i < 5; ++i) QApplication::processEvents();
        } else {
            Card->DeleteField(Card->Panels()[size_t(victim)].Field);
        }
        QApplication::processEvents();
        TRow* row = View->DisplayedRow(0);
        ASSERT_NE(row, nullptr);
        for (size_t i = 0; i < Card->Panels().size(); ++i)
            if (QLineEdit* e = Edit(int(i))) {
                EXPECT_EQ(e->text().toStdString(), row->GetField(Card->Panels()[i].Field)) << Card->Panels()[i].Caption;
            }
        EXPECT_TRUE(Shell.Modified);
    }
}

// The tool bar's column count is the card's: chosen as 4, beside the grid or
// above it, the panels stay in 4 columns as fields are added and removed
// (only the panels per column change), and the card keeps its width beside
// the grid.
TEST_F(CardTest, ColumnCountStaysWhenFieldsComeAndGo)
{
    for (const int position : {1, 3}) {
        Load(kFields, {"a@x.fr;Nom;Ville;;;Notes;Pays;Tel;Fax"});
        Host->resize(1400, 700);
        Card->ShowRecipientCard(false, position, Host.get());
        auto* spin = Card->findChild<QSpinBox*>(QStringLiteral("seColNumber"));
        ASSERT_NE(spin, nullptr);
        auto columns = [this] {
            std::set<int> xs;
            for (const TFielAndPanel& p : Card->Panels()) xs.insert(p.Panel->x());
            return int(xs.size());
        };
        spin->setValue(4);
        QApplication::processEvents();
        EXPECT_EQ(columns(), 4) << "position " << position;
        const int width = Card->width();
        for (const uint16_t kind : {ckMobile, ckCompany}) {
            for (const TCardMenuEntry& e : Card->AddMenuEntries())
                if (e.Content == kind) Card->ChooseAddEntry(e);
            QApplication::processEvents();
            EXPECT_EQ(spin->value(), 4) << "position " << position << ", " << Card->Panels().size() << " panels";
            EXPECT_EQ(columns(), 4) << "position " << position << ", " << Card->Panels().size() << " panels";
        }
        ASSERT_EQ(Card->Panels().size(), 9u);
        Answers = {mrYes};
        Card->DeleteField(Card->Panels()[1].Field);
        QApplication::processEvents();
        ASSERT_EQ(Card->Panels().size(), 8u);
        EXPECT_EQ(spin->value(), 4) << "position " << position;
        EXPECT_EQ(columns(), 4) << "position " << position;
        if (position == 1) {
            EXPECT_EQ(Card->width(), width);
        }
    }
}

TEST_F(CardTest, DraggingWithSynchronisedMovesReordersTheGrid)
{
    Load({{"Email", ckEmail}, {"Nom", 0}, {"Ville", 0}}, {"a@x.fr;N;V"});
    Card->Synchronised = true;
    Card->MovePanel(2, 0);
    EXPECT_EQ(PanelCaptions(), (std::vector<std::string>{"Ville", "Email", "Nom"}));
    EXPECT_EQ(View->GetCol(0)->Caption, "Ville");
    EXPECT_EQ(View->DataList()->GetRow(0)->GetField(0), "V");
    for (size_t i = 0; i < Card->Panels().size(); ++i) EXPECT_EQ(Card->Panels()[i].Field, int(i));
    Card->Synchronised = false;
    Card->MovePanel(0, 2);
    EXPECT_EQ(PanelCaptions(), (std::vector<std::string>{"Email", "Nom", "Ville"}));
    EXPECT_EQ(View->GetCol(0)->Caption, "Ville");
    Card->AlignGridToPanels();
    EXPECT_EQ(View->GetCol(0)->Caption, "Email");
    EXPECT_EQ(View->DataList()->GetRow(0)->GetText(), "a@x.fr;N;V");
}

TEST_F(CardTest, ResultsPageEditsOnlyUserFieldsAndShowsFlags)
{
    Load({{"Email", ckEmail}, {"Envoy\xE9", ckSentFlag}, {"-1", ckLinkHits}, {"3", ckLinkHits}, {"Notes", ckComments}},
         {"a@x.fr;1;1;;n"});
    Card->IsUnsubscribeLink = [](const std::string&) { return false; };
    Card->LinkOrdinal = [](const std::string&) { return 0; };
    View->SetSelectionMode(smCell, true);
    View->SelectCell(View->GetCol(0), 0, true);
    Card->ShowRecipientCard(true, 4, Host.get());
    EXPECT_FALSE(Card->EditorOf(0)->isEnabled());
    EXPECT_TRUE(Card->EditorOf(1)->isEnabled());
    ASSERT_EQ(Card->Flags().size(), 3u);
    EXPECT_EQ(Card->Flags()[0].Name, "sent");
    EXPECT_TRUE(Card->Flags()[0].On);
    EXPECT_EQ(Card->Flags()[1].Name, "opened");
    EXPECT_TRUE(Card->Flags()[1].On);
    EXPECT_EQ(Card->Flags()[2].Name, "link_3");
    EXPECT_FALSE(Card->Flags()[2].On);
    const auto add = Card->AddMenuEntries();
    for (const TCardMenuEntry& e : add) {
        if (e.Type == TCardMenuEntry::Field && e.Visible) {
            EXPECT_TRUE(e.Content == ckComments || (e.Content >= ckUserField1 && e.Content <= ckUserField4)) << e.Caption;
        }
    }
}

}  // namespace

namespace {

TEST_F(CardTest, SettingsAndMovingBetweenPages)
{
    Load({{"Email", ckEmail}, {"Nom", ckLastName}, {"Notes", ckComments}}, {"a@x.fr;A;"});
    Card->ShowRecipientCard(false, 2, Host.get());
    Card->resize(480, 260);
    Card.reset();   // writes its size
    Card = std::make_unique<TRecipientCard>(View, Cmd.get());
    EXPECT_EQ(Card->size(), QSize(480, 260));

    Card->RebuildRecipientCard();
    QSplitter other;
    Card->ShowRecipientCard(false, 1, Host.get());
    Card->SetRecipientCardParent(&other);
    EXPECT_EQ(Card->parentWidget(), &other);
    Card->ShowRecipientCardForResults(true);
    EXPECT_FALSE(Card->EditorOf(1)->isEnabled());
    EXPECT_TRUE(Card->EditorOf(2)->isEnabled());
    Card->ShowRecipientCardForResults(false);
    EXPECT_TRUE(Card->EditorOf(1)->isEnabled());
    Card->setParent(nullptr);
}

// Closing the page takes the docked card down inside its splitter, which by
// then is a plain widget still sending events: the card lets go of it as of
// no host and still writes its size.
// A run in which the card is never shown keeps the column count the user
// chose, whatever its hidden tool bar held.
TEST_F(CardTest, ACardNeverShownKeepsTheSavedColumnCount)
{
    QDir().mkpath(QFileInfo(OptionsIniPath()).absolutePath());
    {
        ProfileIni ini(OptionsIniPath());
        ini.WriteInteger("Dest_Edit", "ColNumber", 4);
        ini.WriteInteger("Dest_Edit", "FormWidth", 900);
        ini.WriteInteger("Dest_Edit", "FormHeight", 250);
        ini.UpdateFile();
    }
    Load({{"Email", ckEmail}, {"Nom", ckLastName}, {"Ville", ckTown}, {"Pays", ckCountry}, {"Tel", ckPhone},
          {"Fax", ckFax}},
         {"a@x.fr;A;Lyon;FR;1;2"});
    // Hidden in its page's splitter, as the window keeps it until asked for.
    Card->hide();
    Card->SetRecipientCardParent(Host.get());
    QApplication::processEvents();
    Card.reset();
    const ProfileIni ini(OptionsIniPath());
    EXPECT_EQ(ini.ReadInteger("Dest_Edit", "ColNumber", 0), 4);
    EXPECT_EQ(ini.ReadInteger("Dest_Edit", "FormWidth", 0), 900);
    EXPECT_EQ(ini.ReadInteger("Dest_Edit", "FormHeight", 0), 250);
}

// With no count saved, the card above the grid shows the columns its height
// makes; that count is the card's from then on: a field deleted keeps it, and
// it is the one saved.
TEST_F(CardTest, TheCountShownIsKeptWhenNoneWasSaved)
{
    QFile::remove(OptionsIniPath());
    Load(kFields, {"a@x.fr;Nom;Ville;;;Notes;Pays;Tel;Fax"});
    for (const uint16_t kind : {ckMobile, ckCompany}) {
        for (const TCardMenuEntry& e : Card->AddMenuEntries())
            if (e.Content == kind) Card->ChooseAddEntry(e);
    }
    Host->resize(1400, 700);
    Card->ShowRecipientCard(false, 3, Host.get());
    Host->setSizes({260, 440});
    QApplication::processEvents();
    auto* spin = Card->findChild<QSpinBox*>(QStringLiteral("seColNumber"));
    ASSERT_NE(spin, nullptr);
    const int shown = spin->value();
    ASSERT_GT(shown, 1) << "the height holds more than one row of boxes";
    Answers = {mrYes};
    Card->DeleteField(Card->Panels()[1].Field);
    QApplication::processEvents();
    EXPECT_EQ(spin->value(), shown);
    std::set<int> xs;
    for (const TFielAndPanel& p : Card->Panels()) xs.insert(p.Panel->x());
    EXPECT_EQ(int(xs.size()), shown);
    Card.reset();
    EXPECT_EQ(ProfileIni(OptionsIniPath()).ReadInteger("Dest_Edit", "ColNumber", 0), shown);
}

// A saved count survives the card's first showing above the grid, when the
// splitter gives it a row's height before its own.
TEST_F(CardTest, ASavedCountSurvivesTheFirstShowing)
{
    QDir().mkpath(QFileInfo(OptionsIniPath()).absolutePath());
    {
        ProfileIni ini(OptionsIniPath());
        ini.WriteInteger("Dest_Edit", "ColNumber", 4);
        ini.UpdateFile();
    }
    Load(kFields, {"a@x.fr;Nom;Ville;;;Notes;Pays;Tel;Fax"});
    Host->resize(1400, 700);
    Card->ShowRecipientCard(false, 3, Host.get());
    Host->setSizes({120, 580});
    QApplication::processEvents();
    Host->setSizes({320, 380});
    QApplication::processEvents();
    auto* spin = Card->findChild<QSpinBox*>(QStringLiteral("seColNumber"));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->value(), 4);
    std::set<int> xs;
    for (const TFielAndPanel& p : Card->Panels()) xs.insert(p.Panel->x());
    EXPECT_EQ(int(xs.size()), 4);
    Card.reset();
    EXPECT_EQ(ProfileIni(OptionsIniPath()).ReadInteger("Dest_Edit", "ColNumber", 0), 4);
}

TEST_F(CardTest, ThePageTakesTheDockedCardDownWithIt)
{
    Load({{"Email", ckEmail}, {"Nom", ckLastName}}, {"a@x.fr;A"});
    Card->ShowRecipientCard(false, 2, Host.get());
    Host->activateWindow();
    Card->EditorOf(1)->setFocus();
    const QSize docked = Card->size();
    QPointer<QWidget> card(Card.release());
    Host.reset();
    EXPECT_TRUE(card.isNull());
    Load({{"Email", ckEmail}}, {"a@x.fr"});
    EXPECT_EQ(Card->size(), docked);
}

}  // namespace

namespace {

// Counts the cursor changes of the card's panels.
class TCursorChanges : public QObject {
public:
    int Count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::CursorChange && watched->objectName().startsWith(QStringLiteral("field_")))
            ++Count;
        return false;
    }
};

// A file of many columns: the card's panels get their cursor once each, not
// once for every panel added after them (which froze the window for a
// minute at 5,000 columns).
TEST_F(CardTest, ARebuildSetsEachPanelsCursorOnce)
{
    std::vector<std::pair<std::string, uint16_t>> fields{{"Email", ckEmail}};
    for (int i = 1; i < 300; ++i) fields.push_back({"C" + std::to_string(i), 0});
    Load(fields, {"a@x.fr"});
    TCursorChanges changes;
    qApp->installEventFilter(&changes);
    Card->RebuildRecipientCard();
    qApp->removeEventFilter(&changes);
    ASSERT_EQ(Card->Panels().size(), 300u);
    EXPECT_LE(changes.Count, 300);
    EXPECT_EQ(Card->Panels().back().Panel->cursor().shape(), Qt::OpenHandCursor);
}

}  // namespace
