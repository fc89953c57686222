// The recipient grid as the main window hosts it, with the real start pages in
// a real browser engine: its menus, keys, seek bar, index view and card; a
// column rename that follows into the message; the edit commands on the grid
// and on the text inputs of a page; the first tracking request sent to a real
// local HTTP server.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/window_watch.h"
#include "foundation/testing/page_testing.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/recipients/main_blacklists.h"
#include "app/shell/recipients/main_recipients.h"
#include "app/shell/recipients/recipients_host.h"
#include "recipients/blacklist.h"
#include "tracking/tracked_links.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "datalist/content_kinds.h"
#include "datalist/grid/cell_editors.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/grid_table.h"
#include "datalist/grid/key_view.h"
#include "datalist/row.h"
#include "foundation/data_folder.h"
#include "foundation/msg_dialog.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "platform/special_folders.h"
#include "recipients/card/recipient_card.h"
#include "recipients/views/view_prefs.h"
#include "test_env.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTabWidget>
#include <QSplitter>
#include <QToolButton>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <set>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {


class RecipientsHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program = test_env::NewFolder(QStringLiteral("program"));
        Campaign = PrepareWindowStart(Program, "fr", QStringLiteral("Automne"),
                                      "<html><body><p>Bonjour {Name}</p></body></html>");
        test_env::WriteFile(Campaign + QStringLiteral("/Text/Content.txt"), "Bonjour {Name}\r\nA bient\xf4t");
        test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                            "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\ncarl@other.net\tCarl\r\n");
    }
    void TearDown() override
    {
        special_folders::SetProgramFolder(QString());
        SetPageLibraryRoot(QString());
    }
    TMainForm* StartForm() { return StartMainWindow(); }
    static void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent over(QEvent::ShortcutOverride, key, mods);
        QApplication::sendEvent(w, &over);
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(w, &press);
    }
    QString Program, Campaign;
};

}  // namespace

// The recipients page hosts the grid with its commands: the page menu, the
// Edit menu's clipboard commands, Ctrl+F and F3, the index view, the card,
// and the move to the results page.
TEST_F(RecipientsHostTest, GridCommandsKeysAndViewsFromTheWindow)
{
    TMainForm* form = StartForm();
    TMainRecipients& host = form->RecipientsPage().GridHost();
    TDataView* grid = form->RecipientsPage().Grid();
    ASSERT_EQ(grid->DataList()->GetRowCount(), 3);
    form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    EXPECT_TRUE(host.RecipientsPage()->isAncestorOf(grid));
    grid->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == grid->Table(); }, 5000));

    // The Edit menu follows the grid and copies its rows as a spreadsheet would.
    grid->SelectAll();
    form->UpdateEditCommands();
    EXPECT_EQ(form->EditTarget(), grid);
    QAction* copy = form->findChild<QAction*>(QStringLiteral("EditCopy"));
    ASSERT_TRUE(copy->isEnabled());
    EXPECT_TRUE(form->findChild<QAction*>(QStringLiteral("InsertColDV"))->isVisible());
    copy->trigger();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QStringLiteral("bob@example.org\tBob"))) << copied.toStdString();
    // A selected cell: Cut and Copy are offered, as Ctrl+C copies it.
    grid->SetSelectionMode(smCell, true);
    grid->SelectCell(grid->GetCol(1), 2, true);
    form->UpdateEditCommands();
    EXPECT_TRUE(form->findChild<QAction*>(QStringLiteral("EditCut"))->isEnabled());
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Carl"));
    grid->SetSelectionMode(smRows, true);

    // The page menu's entries run the grid's commands.
    QAction* markAll = form->findChild<QAction*>(QStringLiteral("MarkAllDV"));
    ASSERT_NE(markAll, nullptr);
    host.UpdateMenu(TMainForm::mpRecipients);
    ASSERT_TRUE(markAll->isEnabled());
    markAll->trigger();
    EXPECT_EQ(grid->DataList()->GetFlagCount(rfTagged), 3);
    form->findChild<QAction*>(QStringLiteral("InvertMarksDV"))->trigger();
    EXPECT_EQ(grid->DataList()->GetFlagCount(rfTagged), 0);

    // Ctrl+F opens the page's seek bar; typing selects the first match, F3 the next.
    Key(grid, Qt::Key_F, Qt::ControlModifier);
    TRecipientSeekBar* seek = host.SeekBar();
    ASSERT_TRUE(seek->isVisible());
    EXPECT_TRUE(host.RecipientsPage()->isAncestorOf(seek));
    seek->Text()->setText(QStringLiteral("example.org"));
    EXPECT_EQ(grid->FocusRow(), 0);
    Key(grid, Qt::Key_F3);
    EXPECT_EQ(grid->FocusRow(), 1);

    // The index on domains shows the key panel beside the grid.
    QComboBox* index = host.IndexCombo();
    const int domains = index->findData(1);
    ASSERT_GE(domains, 0);
    index->setCurrentIndex(domains);
    EXPECT_TRUE(host.KeyView()->parentWidget()->isVisible());
    EXPECT_EQ(grid->DataList()->GetKeyField(), 0);

    // The card docks on the right and shows the current recipient.
    host.PlaceCard(2);
    TRecipientCard* card = host.Card();
    ASSERT_TRUE(card->isVisible());
    EXPECT_TRUE(host.RecipientsPage()->isAncestorOf(card));
    ASSERT_GE(card->Panels().size(), 2u);
    auto* email = qobject_cast<QLineEdit*>(card->EditorOf(card->PanelOfField(0)));
    ASSERT_NE(email, nullptr);
    EXPECT_EQ(email->text(), QStringLiteral("bob@example.org"));

    // The results page takes the grid; its own seek bar state starts closed.
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    EXPECT_TRUE(host.ResultsPage()->isAncestorOf(grid));
    EXPECT_FALSE(seek->isVisible());
    EXPECT_EQ(index->findData(2) >= 0, true);  // the sent index exists there only
    // On the results page the card shows the current recipient's tracking
    // flags (the page's own view selects none until the user does).
    EXPECT_EQ(grid->FocusRow(), -1);
    grid->SelectRow(1);
    form->MarkAllSent(true);
    host.PlaceCard(4);
    QToolBar* flags = card->findChild<QToolBar*>(QStringLiteral("tbFlags"));
    ASSERT_NE(flags, nullptr);
    EXPECT_TRUE(flags->isVisible());
    QAction* sentFlag = flags->findChild<QAction*>(QStringLiteral("sent"));
    ASSERT_NE(sentFlag, nullptr);
    EXPECT_TRUE(sentFlag->isChecked());
    EXPECT_FALSE(sentFlag->icon().isNull());
    if (qEnvironmentVariableIsSet("KESTRAP_SHOT"))
        form->grab().save(qEnvironmentVariable("KESTRAP_SHOT"));
    host.PlaceCard(0);
    form->MarkAllSent(false);
    form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    EXPECT_TRUE(host.RecipientsPage()->isAncestorOf(grid));
    EXPECT_TRUE(seek->isVisible());
    EXPECT_LT(index->findData(2), 0);
    // The card came back where the page left it.
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->Position(), 2);
    EXPECT_TRUE(host.RecipientsPage()->isAncestorOf(card));

    // The sort menu sorts the current column by the chosen kind, then in the chosen direction.
    index->setCurrentIndex(index->findData(0));
    grid->SelectCell(grid->ColOfField(1), 0, true);
    form->findChild<QAction*>(QStringLiteral("TriValeur"))->trigger();
    form->findChild<QAction*>(QStringLiteral("TriDecroissant"))->trigger();
    EXPECT_EQ(grid->DisplayedRow(0)->GetField(1), "Carl");
    EXPECT_EQ(grid->DisplayedRow(2)->GetField(1), "Ann");

    // The HTML editing menu is a copy of the editor's pop-up menu.
    QMenu* html = form->findChild<QMenu*>(QStringLiteral("TBXEditionHTML"));
    ASSERT_NE(html, nullptr);
    QMetaObject::invokeMethod(html, "aboutToShow");
    ASSERT_FALSE(html->actions().isEmpty());
    EXPECT_NE(html->findChild<QAction*>(QStringLiteral("pmInsertTextEdit")), nullptr);

    form->RecipientsPage().List().List().SetModified(false);
    form->SetCampaignModified(false);
    EXPECT_TRUE(form->close());
    delete form;
}

// A column rename follows into the subject, the text part and the HTML part,
// and the views show it.
TEST_F(RecipientsHostTest, ColumnRenameFollowsIntoTheMessage)
{
    TMainForm* form = StartForm();
    TRecipientGridCommands& commands = form->RecipientsPage().GridHost().Commands();
    ASSERT_NE(commands.Content, nullptr);
    form->Store().Data().Header.Subject = "Pour {Name}";
    commands.Content->ReplaceInContent("{Name}", "{Pr\xe9nom}");
    const TCampaignData& data = form->Store().Data();
    EXPECT_EQ(data.Header.Subject, "Pour {Pr\xe9nom}");
    EXPECT_NE(data.TextPart.find("Bonjour {Pr\xe9nom}"), std::string::npos);
    EXPECT_NE(data.HtmlBody.find("Bonjour {Pr\xe9nom}"), std::string::npos);
    EXPECT_EQ(data.HtmlBody.find("{Name}"), std::string::npos);
    EXPECT_TRUE(form->EditorViews()->TextMemo()->toPlainText().startsWith(QStringLiteral("Bonjour {Pr\u00e9nom}")));
    EXPECT_TRUE(form->IsModified());
    form->SetCampaignModified(false);
    EXPECT_TRUE(form->close());
    delete form;
}

// Every recipient marked sent, then none (the about window's shortcuts).
TEST_F(RecipientsHostTest, MarkAllSent)
{
    TMainForm* form = StartForm();
    TDataList& list = form->RecipientsPage().List().List();
    form->MarkAllSent(true);
    const int sent = list.FindContentField(ckSentFlag);
    ASSERT_GE(sent, 0);
    for (int i = 0; i < list.GetRowCount(); ++i)
        EXPECT_EQ(list.GetRow(i)->GetField(sent), "1");
    form->MarkAllSent(false);
    for (int i = 0; i < list.GetRowCount(); ++i)
        EXPECT_EQ(list.GetRow(i)->GetField(sent), "");
    form->SetCampaignModified(false);
    EXPECT_TRUE(form->close());
    delete form;
}

// The edit commands act on a page only while one of its text inputs has the focus.
TEST_F(RecipientsHostTest, PageEditCommandsFollowTheFocusedInput)
{
    TMainForm* form = StartForm();
    form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
    form->SubPages(TMainForm::mpMessages)->setCurrentIndex(4);  // the header page
    TPageHost* header = form->StartPage(TMainForm::pgHeader);
    header->setFocus();
    ASSERT_TRUE(WaitFor([&] { return header->hasFocus() || header->isAncestorOf(QApplication::focusWidget()); }, 5000));
    header->page()->runJavaScript(QStringLiteral("document.getElementById('EditObject').focus();"));
    ASSERT_TRUE(WaitFor([&] { return header->TextInputFocused(); }, 10000));
    form->UpdateEditCommands();
    EXPECT_EQ(form->EditTarget(), header);
    EXPECT_TRUE(form->findChild<QAction*>(QStringLiteral("EditSelectAll"))->isEnabled());
    header->page()->runJavaScript(QStringLiteral("document.getElementById('CheckUseCC').focus();"));
    ASSERT_TRUE(WaitFor([&] { return !header->TextInputFocused(); }, 10000));
    form->UpdateEditCommands();
    EXPECT_EQ(form->EditTarget(), nullptr);
    EXPECT_FALSE(form->findChild<QAction*>(QStringLiteral("EditSelectAll"))->isEnabled());
    EXPECT_TRUE(form->close());
    delete form;
}

// The first tracking request of the start-up goes to the configured service;
// an answer the client cannot use still lets the start-up finish.
TEST_F(RecipientsHostTest, FirstTrackingRequestReachesTheService)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QByteArray request;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            request += socket->readAll();
            if (!request.contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nERROR");
            socket->disconnectFromHost();
        });
    });
    {
        ProfileIni ini(OptionsIniPath());
        ini.WriteString("Tracking", "Service", QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()).toStdString());
        ini.WriteBool("Tracking", "ForceConnected", true);
        ini.UpdateFile();
    }
    TMainForm* form = StartForm();
    EXPECT_TRUE(request.startsWith("GET /checkregister.asp?Prd=KX&CampaignID=")) << request.toStdString();
    EXPECT_TRUE(request.contains("&Lng=fr"));
    EXPECT_TRUE(form->close());
    delete form;
}

// The filters page shows both blacklists in grids with their tool bars: adding
// (with the syntax check and no double), searching with wildcards, deleting,
// importing, clearing, and the save that drops the file of an empty list.
TEST_F(RecipientsHostTest, BlacklistGridsOnTheFiltersPage)
{
    TMainForm* form = StartForm();
    TMainRecipientsHost& host = form->RecipientsPage().ListHost();
    TBlacklists& lists = host.Blacklists();
    TMainBlacklists& page = host.BlacklistsPage();
    int beeps = 0;
    page.Beep = [&] { ++beeps; };
    page.ConfirmClear = [] { return true; };
    QWidget* filters = form->SubPages(TMainForm::mpFilters);
    auto* emails = filters->findChild<TDataView*>(QStringLiteral("DataViewBlack"));
    auto* domains = filters->findChild<TDataView*>(QStringLiteral("DataViewBlackDom"));
    ASSERT_TRUE(emails && domains);
    EXPECT_EQ(emails->DataList(), &lists.Emails());
    auto* edit = filters->findChild<QLineEdit*>(QStringLiteral("NewBlackAddEdit"));
    auto* add = filters->findChild<QToolButton*>(QStringLiteral("BlackAddBut"));
    ASSERT_TRUE(edit && add);
    EXPECT_FALSE(add->isEnabled());

    for (const char* address : {"spam@Example.org ", "bad address", "SPAM@example.org", "zoe@mail.example.net"}) {
        edit->setText(QString::fromUtf8(address));
        add->click();
    }
    EXPECT_EQ(beeps, 1);
    ASSERT_EQ(lists.Emails().GetRowCount(), 2);
    EXPECT_EQ(emails->RowCount(), 2);
    EXPECT_EQ(lists.Emails().GetRow(0)->GetField(0), "spam@Example.org");
    EXPECT_EQ(emails->FocusRow(), 1);
    // The e-mail edit keeps the address added: the next one is often a variant.
    EXPECT_EQ(edit->text(), QStringLiteral("zoe@mail.example.net"));

    // "*MAIL*" finds the second address, whatever its case.
    edit->setText(QStringLiteral("*MAIL*"));
    filters->findChild<QToolButton*>(QStringLiteral("BlackSearchBut"))->click();
    EXPECT_EQ(emails->FocusRow(), 1);
    emails->SelectRow(0);
    filters->findChild<QToolButton*>(QStringLiteral("BlacklistDeleteBut"))->click();
    ASSERT_EQ(lists.Emails().GetRowCount(), 1);
    EXPECT_EQ(lists.Emails().GetRow(0)->GetField(0), "zoe@mail.example.net");

    // Domains: Enter in the edit adds and empties it; an import adds repeats once.
    auto* domainEdit = filters->findChild<QLineEdit*>(QStringLiteral("NewBlackDomEdit"));
    domainEdit->setText(QStringLiteral(".ru"));
    Key(domainEdit, Qt::Key_Return);
    EXPECT_TRUE(domainEdit->text().isEmpty());
    const QString file = test_env::NewFolder(QStringLiteral("import")) + QStringLiteral("/domains.txt");
    test_env::WriteFile(file, "spam.example\r\n.RU\r\nspam.example\r\n");
    std::string report;
    page.ShowImportReport = [&](const std::string& text, bool) { report = text; };
    page.Import(false, file);
    EXPECT_NE(report.find(Translate("qsBlackImportAddedDomain").substr(3)), std::string::npos) << report;
    EXPECT_EQ(lists.Domains().GetRowCount(), 2);
    EXPECT_EQ(domains->RowCount(), 2);
    EXPECT_TRUE(lists.IsBlacklisted("ivan@mail.ru", true));

    // Saving keeps the e-mails; the emptied domain list loses its file.
    ASSERT_TRUE(host.SaveBlacklists());
    const QString folder = GetDataFolder();
    EXPECT_TRUE(QFile::exists(folder + QLatin1String(kBlacklistDomainsFile)));
    filters->findChild<QToolButton*>(QStringLiteral("BlackDomDelAllBut"))->click();
    EXPECT_EQ(domains->RowCount(), 0);
    ASSERT_TRUE(host.SaveBlacklists());
    EXPECT_FALSE(QFile::exists(folder + QLatin1String(kBlacklistDomainsFile)));
    EXPECT_TRUE(QFile::exists(folder + QLatin1String(kBlacklistEmailsFile)));
    TBlacklists reloaded;
    reloaded.Load(folder);
    EXPECT_EQ(reloaded.Emails().GetRowCount(), 1);
    delete form;
}

// Answers the next file dialog the window opens with `file` (open or save).
void AnswerFileDialog(const QString& file)
{
    auto* watch = new TWindowWatch;
    watch->OnNext<QFileDialog>([watch, file](QFileDialog* dialog) {
        // The typed name counts at once (a selection waits for the folder's listing).
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(file);
        static_cast<QDialog*>(dialog)->accept();
        watch->deleteLater();
    });
}

// The seek bar's first choice stays "all columns" in the user's language
// whatever refills the choice (a column inserted, deleted, renamed), and
// Return in its text searches as "Go" does.
TEST_F(RecipientsHostTest, SeekBarKeepsAllColumnsAndSearchesOnReturn)
{
    TShippedDictionary dictionary;
    TMainForm* form = StartForm();
    TMainRecipients& host = form->RecipientsPage().GridHost();
    TDataView* grid = form->RecipientsPage().Grid();
    form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    Key(grid, Qt::Key_F, Qt::ControlModifier);
    TRecipientSeekBar* seek = host.SeekBar();
    ASSERT_TRUE(seek->isVisible());
    const QString all = QStringLiteral("Toutes les colonnes");
    EXPECT_EQ(seek->Space()->itemText(0), all);

    TWindowWatch boxes(PressButton("BtnYes"));
    TRecipientGridCommands& commands = host.Commands();
    grid->SetSelectionMode(smColumn, true);
    grid->SelectCol(1);
    commands.InsertColumn(commands.NewColumnName(), 0);
    EXPECT_EQ(seek->Space()->itemText(0), all) << "after a column inserted";
    commands.DeleteColumn(true);
    EXPECT_EQ(seek->Space()->itemText(0), all) << "after a column deleted";
    grid->SetSelectionMode(smColumn, true);
    grid->SelectCol(1);
    commands.ColumnDialog = [](const TColumnNaming& current, TColumnNaming& chosen) {
        chosen = current;
        chosen.Name = "Prenom";
        return true;
    };
    ASSERT_TRUE(commands.ColumnProperties(false));
    EXPECT_EQ(seek->Space()->itemText(0), all) << "after a column renamed";
    EXPECT_GE(seek->Space()->findText(QStringLiteral("Prenom")), 1);

    // "Marque" waits for "Go": Return in the text is "Go".
    seek->Space()->setCurrentIndex(0);
    seek->Action()->setCurrentIndex(1);
    seek->Kind()->setCurrentIndex(0);
    seek->Text()->setText(QStringLiteral("example.org"));
    EXPECT_EQ(grid->DataList()->GetFlagCount(rfTagged), 0);
    seek->Text()->setFocus();
    Key(seek->Text(), Qt::Key_Return);
    EXPECT_EQ(grid->DataList()->GetFlagCount(rfTagged), 2);
    delete form;
}

// The index panel opens wide enough for its keys beside the count and
// percentage, and the line between it and the grid widens it further.
TEST_F(RecipientsHostTest, IndexPanelShowsItsKeysWholeAndWidens)
{
    TMainForm* form = StartForm();
    form->resize(1400, 900);
    TMainRecipients& host = form->RecipientsPage().GridHost();
    form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    QApplication::processEvents();
    host.IndexCombo()->setCurrentIndex(host.IndexCombo()->findData(1));
    QApplication::processEvents();
    TKeyView* keys = host.KeyView();
    QWidget* panel = keys->parentWidget();
    ASSERT_TRUE(panel->isVisible());
    keys->LayoutIfPending();
    // "example.org" whole in the key column.
    TCol* key = keys->GetCol(0);
    const int needed = QFontMetrics(keys->font()).horizontalAdvance(QStringLiteral("example.org"));
    EXPECT_GT(key->GetWidth(), needed) << "panel " << panel->width();
    auto* splitter = qobject_cast<QSplitter*>(panel->parentWidget());
    ASSERT_NE(splitter, nullptr);
    const int before = panel->width();
    splitter->setSizes({before + 150, splitter->width() - before - 150});
    QApplication::processEvents();
    EXPECT_GE(panel->width(), before + 100);
    delete form;
}

// An import into a blacklist takes every valid line of the file, refuses the
// others by name and says how many went in: for addresses (one line that is
// no address once made the whole file count for nothing) and for domains
// (which took any text).
TEST_F(RecipientsHostTest, BlacklistImportAddsTheGoodLinesAndNamesTheRefusedOnes)
{
    TShippedDictionary dictionary;   // the reports read as the user reads them
    TMainForm* form = StartForm();
    TBlacklists& lists = form->RecipientsPage().ListHost().Blacklists();
    QWidget* filters = form->SubPages(TMainForm::mpFilters);
    form->Notebook()->setCurrentIndex(TMainForm::mpFilters);
    const QString folder = test_env::NewFolder(QStringLiteral("import"));
    const QString emails = folder + QStringLiteral("/adresses.txt");
    test_env::WriteFile(emails, "anne@exemple.fr\r\nbruno@exemple.fr\r\npas-une-adresse\r\nchloe@exemple.fr\r\n");
    const QString domains = folder + QStringLiteral("/domaines.txt");
    test_env::WriteFile(domains, "exemple.org\r\nceci n est pas un domaine\r\n.ru\r\n");
    // The reports: message boxes read and closed (the file dialogs are answered apart).
    struct {
        QStringList Shown;
    } boxes;
    TWindowWatch reader([&](QWidget* box, int) {
        if (box->objectName() != QLatin1String("msgform"))
            return;
        boxes.Shown << WindowMessage(box);
        Click(box, "BtnOk");
    });
    for (const auto& [button, file] : {std::pair{"BlacklistImportBut", emails}, {"BlackDomImportBut", domains}}) {
        AnswerFileDialog(file);
        filters->findChild<QToolButton*>(QLatin1String(button))->click();
        QApplication::processEvents();
    }
    ASSERT_EQ(lists.Emails().GetRowCount(), 3);
    EXPECT_EQ(lists.Emails().GetRow(2)->GetField(0), "chloe@exemple.fr");
    ASSERT_EQ(lists.Domains().GetRowCount(), 2);
    EXPECT_EQ(lists.Domains().GetRow(1)->GetField(0), ".ru");
    ASSERT_EQ(boxes.Shown.size(), 2);
    EXPECT_TRUE(boxes.Shown[0].contains(QStringLiteral("3 adresses ont été ajoutées"))) << boxes.Shown[0].toStdString();
    EXPECT_TRUE(boxes.Shown[0].contains(QStringLiteral("pas-une-adresse")));
    EXPECT_TRUE(boxes.Shown[1].contains(QStringLiteral("2 domaines ont été ajoutés"))) << boxes.Shown[1].toStdString();
    EXPECT_TRUE(boxes.Shown[1].contains(QStringLiteral("ceci n est pas un domaine")));
    delete form;
}

QStringList KeyTexts(TKeyView* keys)
{
    QStringList texts;
    for (int r = 0; r < keys->RowCount(); ++r) {
        std::string text;
        keys->GetCellText(keys->GetCol(0), r, text);
        texts << cp1252::ToQString(text);
    }
    return texts;
}

// The domain index beside the e-mail blacklist: the check item of the tool
// bar and of the Filters menu shows the domains with their counts; it follows
// additions and deletions, an address added outside the checked domains shows
// all of them again, and hiding it removes the key.
TEST_F(RecipientsHostTest, BlacklistDomainIndexFollowsTheList)
{
    TMainForm* form = StartForm();
    TMainBlacklists& page = form->RecipientsPage().ListHost().BlacklistsPage();
    TBlacklists& lists = form->RecipientsPage().ListHost().Blacklists();
    for (const char* a : {"ann@spam.example", "bob@spam.example", "eve@mail.ru"})
        lists.AddEmail(a, true);
    page.Refresh();
    TDataView* grid = page.Grid(true);
    QAction* index = form->findChild<QAction*>(QStringLiteral("TBXIndexationBlack"));
    ASSERT_NE(index, nullptr);
    EXPECT_TRUE(form->findChild<QMenu*>(QStringLiteral("TBXFiltres"))->actions().contains(index));
    auto* panel = form->findChild<QWidget*>(QStringLiteral("pnlKeyViewBlack"));
    EXPECT_TRUE(panel->isHidden());

    index->trigger();
    EXPECT_TRUE(index->isChecked());
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(lists.Emails().KeyFieldIndex(), 0);
    QStringList keys = KeyTexts(page.KeyView());
    EXPECT_TRUE(keys.contains(QStringLiteral("spam.example"))) << keys.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(keys.contains(QStringLiteral("mail.ru")));

    // Only "mail.ru" checked: one row shows; a new address of another domain
    // shows every domain again and is selected.
    page.KeyView()->SelectKey(int(keys.indexOf(QStringLiteral("mail.ru"))));
    ASSERT_EQ(grid->RowCount(), 1);
    auto* edit = form->findChild<QLineEdit*>(QStringLiteral("NewBlackAddEdit"));
    edit->setText(QStringLiteral("zoe@new.example"));
    form->findChild<QToolButton*>(QStringLiteral("BlackAddBut"))->click();
    EXPECT_EQ(grid->RowCount(), 4);
    EXPECT_EQ(grid->DisplayedRow(grid->FocusRow())->GetField(0), "zoe@new.example");
    EXPECT_TRUE(KeyTexts(page.KeyView()).contains(QStringLiteral("new.example")));

    // A deletion leaves the index without its domain.
    grid->SelectRow(grid->IndexOfRow(lists.Emails().GetRow(3)));
    page.DeleteSelection(true);
    EXPECT_FALSE(KeyTexts(page.KeyView()).contains(QStringLiteral("new.example")));

    // An address typed over in its cell: the list has it, the index its domain.
    grid->SetSelectionMode(smCell, true);
    grid->SelectCell(grid->GetCol(0), grid->IndexOfRow(lists.Emails().GetRow(2)), true);
    auto press = [](QWidget* target, int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
    };
    press(grid->Table(), Qt::Key_F2);
    ASSERT_NE(grid->CellEditor(), nullptr);
    auto* cell = qobject_cast<QLineEdit*>(grid->CellEditor()->Control());
    ASSERT_NE(cell, nullptr);
    cell->setText(QStringLiteral("eve@typed.example"));
    press(cell, Qt::Key_Return);
    QCoreApplication::processEvents();   // the edit ends on the next turn of the loop
    EXPECT_EQ(lists.Emails().GetRow(2)->GetField(0), "eve@typed.example");
    keys = KeyTexts(page.KeyView());
    EXPECT_TRUE(keys.contains(QStringLiteral("typed.example"))) << keys.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(keys.contains(QStringLiteral("mail.ru")));

    // The tool bar button is the same item: hiding removes the key.
    form->findChild<QToolButton*>(QStringLiteral("BlackIndexBut"))->click();
    EXPECT_FALSE(index->isChecked());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(lists.Emails().KeyFieldIndex(), -1);
    EXPECT_EQ(grid->RowCount(), 3);
    delete form;
}

// The blacklist grids share the grid menu and the clipboard keys, acting on
// the grid shown: a tab-separated round trip through the clipboard, the
// domain captions of the menu, no edit while a send runs; the Filters menu
// imports and exports the domains through the file dialogs.
TEST_F(RecipientsHostTest, BlacklistGridCommandsAndFiltersMenu)
{
    TMainForm* form = StartForm();
    TMainBlacklists& page = form->RecipientsPage().ListHost().BlacklistsPage();
    TBlacklists& lists = form->RecipientsPage().ListHost().Blacklists();
    const QString folder = test_env::NewFolder(QStringLiteral("filters"));
    const QString importFile = folder + QStringLiteral("/domains.txt");
    test_env::WriteFile(importFile, "spam.example\r\n.ru\r\nspam.example\r\nbulk.example\r\n");

    // The Filters menu's domain import shows the domain tab and reads the file.
    std::string report;
    page.ShowImportReport = [&](const std::string& text, bool) { report = text; };
    AnswerFileDialog(importFile);
    form->findChild<QAction*>(QStringLiteral("TBXImportBlackDomains"))->trigger();
    EXPECT_EQ(form->Notebook()->currentIndex(), TMainForm::mpFilters);
    EXPECT_EQ(form->SubPages(TMainForm::mpFilters)->currentWidget()->objectName(), QStringLiteral("TsFiltresDomaines"));
    ASSERT_EQ(lists.Domains().GetRowCount(), 3);
    TDataView* grid = page.Grid(false);
    form->activateWindow();
    grid->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == grid->Table(); }, 5000));
    EXPECT_EQ(page.ActiveCommands(), &page.Commands(false));
    QWidget* table = grid->Table();  // the cell area takes the keys

    // The shared menu names the domains and offers the clipboard.
    QMenu* menu = form->RecipientsPage().GridHost().PopupFor(TMainForm::mpFilters);
    auto item = [menu](const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); };
    EXPECT_EQ(item("InsertRowDV")->text(), TranslateQ("qsDVInsertBlackDomain"));
    EXPECT_TRUE(item("CopyDV")->isVisible());
    EXPECT_FALSE(item("InsertColDVMenu")->isVisible());
    EXPECT_FALSE(item("MarkByRulesDV")->isVisible());

    // Ctrl+C on two rows, Delete, then Ctrl+V before the remaining row puts
    // them back in their order.
    grid->SetSelectionMode(smRows, true);
    grid->SelectRow(0);
    grid->SetSelEnd(1);
    ASSERT_EQ(grid->SelectionMode(), smRows);
    Key(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("spam.example\r\n.ru"));
    Key(table, Qt::Key_Delete);
    ASSERT_EQ(lists.Domains().GetRowCount(), 1);
    EXPECT_EQ(lists.Domains().GetRow(0)->GetField(0), "bulk.example");
    form->Store().SetCampaignModified(false);
    grid->SelectRow(0);
    Key(table, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(lists.Domains().GetRowCount(), 3);
    EXPECT_EQ(lists.Domains().GetRow(0)->GetField(0), "spam.example");
    EXPECT_EQ(lists.Domains().GetRow(1)->GetField(0), ".ru");
    EXPECT_TRUE(lists.IsBlacklisted("ivan@mail.ru", true));
    EXPECT_FALSE(form->Store().Modified()) << "a blacklist is no part of the campaign";

    // The menu's copy and the Edit menu act on this grid too.
    grid->SelectRow(2);
    item("CopyDV")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("bulk.example"));
    form->UpdateEditCommands();
    EXPECT_EQ(form->EditTarget(), grid);

    // While a send runs the keys and the page change nothing.
    form->SetStateFlag(msfSending, true);
    Key(table, Qt::Key_V, Qt::ControlModifier);
    Key(table, Qt::Key_Delete);
    auto* domainEdit = form->findChild<QLineEdit*>(QStringLiteral("NewBlackDomEdit"));
    domainEdit->setText(QStringLiteral("late.example"));
    Key(domainEdit, Qt::Key_Return);
    EXPECT_EQ(lists.Domains().GetRowCount(), 3);
    form->SetStateFlag(msfSending, false);

    // The domain export writes one domain a line.
    const QString exported = folder + QStringLiteral("/out.txt");
    AnswerFileDialog(exported);
    form->findChild<QAction*>(QStringLiteral("TBXExportBlackDomains"))->trigger();
    QFile out(exported);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(out.readAll());
    for (const char* domain : {"spam.example", ".ru", "bulk.example"})
        EXPECT_TRUE(text.contains(QLatin1String(domain))) << text.toStdString();
    delete form;
}

// On the results page the card shows one flag per tracked link of the
// campaign: an unsubscription link as a stop flag, a plain link with its
// position among the tracked links, each on when the recipient hit it.
TEST_F(RecipientsHostTest, CardFlagsFollowTheTrackedLinks)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\t3\t5\r\nann@example.org\tAnn\t2\t\r\nbob@example.org\tBob\t\t1\r\n");
    TMainForm* form = StartForm();
    TTrackedLinks& links = form->Store().Data().Lists.Tracked;
    links.Add(TTrackedLink{"https://example.org/offer", true, false, 3, 0});
    links.Add(TTrackedLink{"https://example.org/stop", true, true, 5, 0});
    ASSERT_TRUE(form->LoadRecipientFile(Campaign + QStringLiteral("/Recipients/Recipients.txt")));
    TMainRecipients& host = form->RecipientsPage().GridHost();
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    form->PageChanged();
    host.PlaceCard(2);
    TDataView* grid = form->RecipientsPage().Grid();
    TRecipientCard* card = host.Card();
    struct Expect {
        int Row;
        bool LinkOn, StopOn;
    };
    for (const Expect& e : {Expect{0, true, false}, Expect{1, false, true}}) {
        grid->SelectRow(e.Row);
        card->BuildTrackingFlags();
        const TRecipientCard::TFlag* link = nullptr;
        const TRecipientCard::TFlag* stop = nullptr;
        for (const auto& flag : card->Flags()) {
            if (flag.Name.rfind("link_", 0) == 0) link = &flag;
            if (flag.Name.rfind("stop_", 0) == 0) stop = &flag;
        }
        ASSERT_TRUE(link && stop) << e.Row;
        EXPECT_EQ(link->Hint, "1");
        EXPECT_EQ(link->On, e.LinkOn) << e.Row;
        EXPECT_EQ(stop->On, e.StopOn) << e.Row;
    }
    delete form;
}

// The card's menu offers the fields it may add, each with its picture, and
// those it may delete; choosing one adds or removes the grid's column.
TEST_F(RecipientsHostTest, CardFieldMenusAddAndDeleteColumns)
{
    TMainForm* form = StartForm();
    form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    form->PageChanged();
    TMainRecipients& host = form->RecipientsPage().GridHost();
    host.PlaceCard(2);
    TDataList& list = *form->RecipientsPage().Grid()->DataList();
    const int before = list.GetFieldCount();
    auto* add = form->findChild<QMenu*>(QStringLiteral("tbx_addFieldDest"));
    auto* del = form->findChild<QMenu*>(QStringLiteral("tbx_delFieldDest"));
    ASSERT_TRUE(add && del);
    emit add->aboutToShow();
    QAction* phone = nullptr;
    int fields = 0;
    for (QAction* a : add->actions()) {
        if (a->isSeparator()) continue;
        ++fields;
        EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        if (!phone && a->isEnabled() && a->text() != TranslateQ("qsDefaultFields") &&
            a->text() != TranslateQ("qsUserField"))
            phone = a;
    }
    EXPECT_GT(fields, 5);
    ASSERT_NE(phone, nullptr);
    std::set<std::string> names;
    for (int i = 0; i < before; ++i) names.insert(list.Fields().GetFieldDef(i)->Name);
    phone->trigger();
    ASSERT_EQ(list.GetFieldCount(), before + 1);
    QString offer;
    for (int i = 0; i < list.GetFieldCount(); ++i)
        if (!names.count(list.Fields().GetFieldDef(i)->Name)) offer = cp1252::ToQString(list.Fields().GetFieldDef(i)->Name);

    emit del->aboutToShow();
    QAction* remove = nullptr;
    for (QAction* a : del->actions())
        if (a->text() == offer) remove = a;
    ASSERT_NE(remove, nullptr) << offer.toStdString();
    host.Commands().Ask = [](const std::string&, std::string_view, int, int) { return int(mrYes); };
    remove->trigger();
    EXPECT_EQ(list.GetFieldCount(), before);
    delete form;
}
