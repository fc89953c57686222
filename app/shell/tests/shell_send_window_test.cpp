// A send from the main window against scripted SMTP servers on loopback:
// nothing changes the campaign while a session runs, the relay service is
// recognised by its greeting, the results of the test addresses go before a
// real send; and the message menu's one import road.
#include "foundation/testing/window_watch.h"
#include "app/shell/tests/window_start.h"
#include "foundation/testing/page_testing.h"
#include "app/shell/message/main_content.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/recipients/main_recipients.h"
#include "app/shell/recipients/recipients_host.h"
#include "app/shell/sending/send_host.h"
#include "app/shell/core/settings.h"
#include "content/content_header_view.h"
#include "foundation/data_folder.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "content/editor/editor_dialogs.h"
#include <QComboBox>
#include "content/sources/content_src_form.h"
#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "datalist/grid/data_view.h"
#include "foundation/digests.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "foundation/program_version.h"
#include "platform/profile_ini.h"
#include "platform/registry_store.h"
#include "platform/special_folders.h"
#include "recipients/blacklist.h"
#include "recipients/commands/recipient_commands.h"
#include "recipients/recipient_list.h"
#include "sending/smtp_setup_form.h"
#include "sending/tests/smtp_test_server.h"
#include "tracking/results_merge.h"
#include "foundation/small_controls.h"
#include "full_disk.h"
#include "test_env.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTextCursor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTcpSocket>
#include <QTcpServer>
#include <QToolBar>
#include <QToolButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <map>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

// An SMTP server that takes every command and answers each message slowly.
std::string SlowServer(const std::string& line)
{
    if (line == "<data>")
        return "!slow:300:250 queued";
    if (line.rfind("DATA", 0) == 0)
        return "354 go";
    if (line == "FLINDOR")
        return "250 relay";
    return "250 ok";
}

class SendWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program = test_env::NewFolder(QStringLiteral("program"));
        QFile dictionary(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/languages.bdd"));
        if (dictionary.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = dictionary.readAll();
            std::vector<TLangRow> rows;
            ParseLanguageFile(std::string_view(bytes.constData(), size_t(bytes.size())), rows);
            SetLanguageRows(std::move(rows));
        }
        Campaign = PrepareWindowStart(Program, "fr", QStringLiteral("Printemps"),
                                      "<html><body><p>Bonjour {Name}</p><a href=\"http://shop.example.org/promo\">Promo</a></body></html>");
        test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                            "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\ncat@example.org\tCat\r\n");
    }
    void TearDown() override
    {
        delete Form;
        SetServiceAddressSource({});
        special_folders::SetProgramFolder(QString());
        SetPageLibraryRoot(QString());
    }
    TMainForm& Open()
    {
        Form = new TMainForm;
        Form->show();
        Form->SendFirstTrackingRequest();
        EXPECT_TRUE(WaitFor([&] { return Form->Startup().Phase() == 2; }));
        QApplication::setActiveWindow(Form);
        return *Form;
    }
    void UseServer(const std::string& server, quint16 port)
    {
        TMainSendHost& host = Form->SendHost();
        host.Settings().Smtp.Server = server;
        host.Settings().Smtp.Port = port;
        host.Settings().Smtp.Sender = "shop@example.org";
        host.Settings().CheckListBits = 0;
        host.Settings().LogUse = true;
        host.SetCampaignModified();
        host.Refresh();
    }
    std::vector<std::string> Recipients(const TScriptServer& server)
    {
        std::vector<std::string> out;
        for (const std::string& line : server.Received)
            if (line.rfind("RCPT TO:", 0) == 0)
                out.push_back(line.substr(8));
        return out;
    }
    QString Program, Campaign;
    TMainForm* Form = nullptr;
};

}  // namespace

// While the session runs, the campaign commands are off wherever they live
// (menu, tool bar, shortcut) and the list cannot be edited; the session
// sends the campaign's own rows and the commands come back afterwards.
TEST_F(SendWindowTest, NothingChangesTheCampaignUnderASend)
{
    CopyShippedIcons(Program);
    TMainForm& form = Open();
    TScriptServer server{{{"220 mail.example.org ESMTP"}}};
    server.Responder = SlowServer;
    UseServer("127.0.0.1", server.Port());
    const QString folder = form.CampaignFolder();
    QAction* open = form.findChild<QAction*>(QStringLiteral("TBXOpenCampaign"));
    ASSERT_NE(open, nullptr);
    auto* bar = form.findChild<QToolBar*>(QStringLiteral("TBXToolbarCampaign"));
    ASSERT_NE(bar, nullptr);
    auto* openButton = qobject_cast<QToolButton*>(bar->widgetForAction(open));
    ASSERT_NE(openButton, nullptr);

    // Any window a command would open is counted and closed.
    TWindowWatch closer(CloseEach());

    bool tried = false;
    int rowsDuring = -1;
    std::vector<std::string> lockedButOn, darkButtons;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (tried || std::count(server.Received.begin(), server.Received.end(), "<data>") < 1)
            return;
        tried = true;
        EXPECT_TRUE(form.HasStateFlag(msfSending));
        for (const char* name : {"TBXNewCampaign", "TBXOpenCampaign", "TBXSaveCampaign", "TBXSaveCampaignAs", "TBXImportHtml",
                                 "TBXClearHtml", "TBXImportTextFile", "TBXSendMailing", "TBXItemUpdateResultats", "EditPaste"})
            if (QAction* a = form.findChild<QAction*>(QLatin1String(name)); a && a->isEnabled())
                lockedButOn.push_back(name);
        // The locked tool bar buttons look it: their glyphs are greyed.
        for (QAction* a : bar->actions()) {
            const QImage shown = bar->widgetForAction(a)->grab().toImage();
            int darkest = 255;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    darkest = std::min(darkest, qGray(shown.pixel(x, y)));
            if (darkest < 110)
                darkButtons.push_back(a->objectName().toStdString());
        }
        for (int key : {Qt::Key_O, Qt::Key_N, Qt::Key_S})
            QTest::keyClick(&form, Qt::Key(key), Qt::ControlModifier);
        openButton->click();
        open->trigger();
        TDataView* grid = form.RecipientsPage().Grid();
        grid->SelectCell(grid->ColOfField(1), 0, true);
        form.RecipientsPage().GridHost().Commands().DeleteSelection();
        rowsDuring = form.RecipientsPage().List().List().GetRowCount();
    });
    during.start(10);

    form.SendHost().PrepareAndSend(false);
    EXPECT_TRUE(tried);
    EXPECT_TRUE(lockedButOn.empty()) << lockedButOn.front();
    EXPECT_TRUE(darkButtons.empty()) << darkButtons.front();
    EXPECT_EQ(closer.Count(), 0);
    EXPECT_EQ(rowsDuring, 3);
    EXPECT_EQ(form.CampaignFolder(), folder);
    EXPECT_EQ(Recipients(server),
              (std::vector<std::string>{"<ann@example.org>", "<bob@example.org>", "<cat@example.org>"}));
    EXPECT_EQ(form.SendHost().SentRowCount(), 3);
    // The commands are back, each as it was.
    EXPECT_FALSE(form.HasStateFlag(msfSending));
    EXPECT_TRUE(open->isEnabled());
    EXPECT_TRUE(form.findChild<QAction*>(QStringLiteral("TBXSendMailing"))->isEnabled());
    // The session moved the status bar's progress and the program's total.
    EXPECT_EQ(form.SendHost().ProgressBar()->maximum(), 3);
    EXPECT_FALSE(form.SendHost().ProgressBar()->isVisible());
    EXPECT_EQ(form.Store().Environment().ProgramSentCount, 3);
    EXPECT_TRUE(QFile::exists(Campaign + QStringLiteral("/Journal.log")));
    EXPECT_EQ(closer.Count(), 0) << closer.Texts().join(u'|').toStdString();  // nor one that came late
    closer.Stop();
    form.SetCampaignModified(false);
}

// After a real send of more than three addresses, the usage report (the
// product, the program's version and the count) reaches the address the
// user gave in "Options.Ini"; a smaller send reports nothing.
TEST_F(SendWindowTest, UsageReportFollowsASendOfMoreThanThreeAddresses)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\ncat@example.org\tCat\r\n"
                        "dan@example.org\tDan\r\n");
    QTcpServer stats;
    QStringList requests;
    QObject::connect(&stats, &QTcpServer::pendingConnectionAvailable, [&] {
        while (QTcpSocket* s = stats.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, s, [&requests, s] {
                requests << QString::fromLatin1(s->readAll().split('\r').value(0));
                s->write("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nOK");
                s->disconnectFromHost();
            });
    });
    ASSERT_TRUE(stats.listen(QHostAddress::LocalHost));
    {
        ProfileIni ini(OptionsIniPath());
        ini.WriteString("Update", "UsageReport", QStringLiteral("http://127.0.0.1:%1/count.asp").arg(stats.serverPort()).toStdString());
    }
    TMainForm& form = Open();
    TScriptServer server{{{"220 mail.example.org ESMTP"}}};
    server.Responder = [](const std::string& line) { return std::string(line.rfind("DATA", 0) == 0 ? "354 go" : "250 ok"); };
    UseServer("127.0.0.1", server.Port());

    // Three addresses: no report.
    form.SendHost().Settings().MaxCount = 3;
    form.SendHost().SetCampaignModified();
    form.SendHost().PrepareAndSend(false);
    ASSERT_EQ(form.SendHost().LastCounters().Sent, 3);
    // Four: one report, with the program's own version tag.
    form.SendHost().ClearSentFlags();
    form.SendHost().Settings().MaxCount = 0;
    form.SendHost().SetCampaignModified();
    form.SendHost().PrepareAndSend(false);
    ASSERT_EQ(form.SendHost().LastCounters().Sent, 4);
    ASSERT_TRUE(WaitFor([&] { return !requests.isEmpty(); }));
    ASSERT_EQ(requests.size(), 1);
    // Percent-encoded dots may reach the server as dots: the same address.
    EXPECT_EQ(QUrl::fromPercentEncoding(requests[0].toLatin1()),
              QStringLiteral("GET /count.asp?prd=KX%1&count=4 HTTP/1.1").arg(QString::fromStdString(GetVersionTag())));
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}

// A send shows its progress at once; until it ends, nothing on the pages
// changes, saves or sends the campaign again (Ctrl+S in a page, the pages'
// buttons and boxes, a second Send), and its totals reach "Preferences.ini"
// with the sent marks.
TEST_F(SendWindowTest, ASendOwnsTheCampaignUntilItEnds)
{
    TMainForm& form = Open();
    TScriptServer server{{{"220 mail.example.org ESMTP"}}};
    server.Responder = SlowServer;
    UseServer("127.0.0.1", server.Port());
    form.Notebook()->setCurrentIndex(TMainForm::mpSend);
    form.SubPages(TMainForm::mpSend)->setCurrentIndex(1);
    TPageHost& send = *form.StartPage(TMainForm::pgSend);
    TPageHost& send2 = *form.StartPage(TMainForm::pgSend2);
    const QString prefs = Campaign + QStringLiteral("/Preferences.ini");
    const bool dupes = form.SendHost().Settings().SetupFlags & sfDropDuplicatesBit;
    auto disabled = [](TPageHost& page, const char* id) {
        return Eval(page, QStringLiteral("String(document.getElementById('%1').disabled)").arg(QLatin1String(id)))
            .toStdString();
    };

    bool tried = false;
    QByteArray prefsBefore, prefsDuring;
    QDateTime stampBefore, stampDuring;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (tried || std::count(server.Received.begin(), server.Received.end(), "<data>") < 1)
            return;
        tried = true;
        during.stop();
        prefsBefore = test_env::ReadFile(prefs);
        stampBefore = QFileInfo(prefs).lastModified();
        EXPECT_EQ(form.Notebook()->currentIndex(), TMainForm::mpSend);
        EXPECT_EQ(form.SubPages(TMainForm::mpSend)->currentWidget()->objectName().toStdString(), "tsSuivi");
        for (const char* id : {"BtnSend", "BtnTest", "BtnAddEmail", "CheckDeleteDupes", "CheckDest"})
            EXPECT_EQ(disabled(send2, id), "true") << id;
        for (const char* id : {"EditSMTP", "CheckJournal", "BtnSMTPProperties"})
            EXPECT_EQ(disabled(send, id), "true") << id;
        // Ctrl+S typed in a page.
        QWidget* inPage = send2.focusProxy() ? send2.focusProxy() : &send2;
        QTest::keyClick(inPage, Qt::Key_S, Qt::ControlModifier);
        // The pages' calls, as a script still able to make them would.
        Eval(send2, QStringLiteral("window.external.CheckClick('CheckDeleteDupes', %1), 1").arg(dupes ? "false" : "true"));
        Eval(send, QStringLiteral("window.external.EditChanged('EditSMTP', 'other.example.org'), 1"));
        Eval(send2, QStringLiteral("window.external.BtnClick('BtnSend'), 1"));
        Eval(send2, QStringLiteral("window.external.BtnClick('BtnTest'), 1"));
        // A second Send, however it comes.
        form.SendHost().PrepareAndSend(false);
        QTest::qWait(100);
        prefsDuring = test_env::ReadFile(prefs);
        stampDuring = QFileInfo(prefs).lastModified();
    });
    during.start(10);

    form.SendHost().PrepareAndSend(false);
    QTest::qWait(100);
    ASSERT_TRUE(tried);
    EXPECT_EQ(prefsDuring.toStdString(), prefsBefore.toStdString());
    EXPECT_EQ(stampDuring, stampBefore);
    EXPECT_EQ(std::count(server.Received.begin(), server.Received.end(), "<data>"), 3);
    const TCampaignSettings& s = form.Store().Data().Prefs.Settings;
    EXPECT_EQ(s.Smtp.Server, "127.0.0.1");
    EXPECT_EQ(bool(s.SetupFlags & sfDropDuplicatesBit), dupes);
    // The totals count the one session and its three messages, in the file too.
    EXPECT_EQ(s.SendCount, 3);
    EXPECT_EQ(s.SessionCount, 1);
    const ProfileIni saved(prefs);
    EXPECT_EQ(saved.ReadInteger("History", "SendCount", 0), 3);
    EXPECT_EQ(saved.ReadInteger("History", "SessionCount", 0), 1);
    EXPECT_EQ(saved.ReadString("Others", "StartSendCmp", "").size(), 12u);
    EXPECT_EQ(saved.ReadString("Others", "StartSendCmp", ""), s.StartSendCmp);
    // The pages are usable again.
    EXPECT_TRUE(WaitFor([&] { return disabled(send2, "BtnTest") == "false"; }));
    EXPECT_EQ(disabled(send, "EditSMTP"), "false");
    form.SetCampaignModified(false);
}

// While a send runs, what it refuses looks disabled: the page buttons and
// the sending page's other tabs, "Test and send" among them; all of them
// come back once it ends.
TEST_F(SendWindowTest, WhatASendRefusesLooksDisabled)
{
    TMainForm& form = Open();
    TScriptServer server{{{"220 mail.example.org ESMTP"}}};
    server.Responder = SlowServer;
    UseServer("127.0.0.1", server.Port());
    QTabWidget* tabs = form.SubPages(TMainForm::mpSend);
    const char* const buttons[] = {"TBXItemMessage", "TBXItemDestinataires", "TBXItemFiltres", "TBXItemEnvoi",
                                   "TBXItemResultats"};
    auto enabledButtons = [&] {
        std::vector<std::string> on;
        for (const char* name : buttons)
            if (QAction* a = form.findChild<QAction*>(QLatin1String(name)); a && a->isEnabled())
                on.push_back(name);
        return on;
    };
    auto enabledTabs = [&] {
        std::vector<std::string> on;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabEnabled(i))
                on.push_back(tabs->widget(i)->objectName().toStdString());
        return on;
    };
    bool tried = false;
    std::vector<std::string> buttonsDuring, tabsDuring;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (tried || std::count(server.Received.begin(), server.Received.end(), "<data>") < 1)
            return;
        tried = true;
        buttonsDuring = enabledButtons();
        tabsDuring = enabledTabs();
    });
    during.start(10);
    form.SendHost().PrepareAndSend(false);
    ASSERT_TRUE(tried);
    EXPECT_TRUE(buttonsDuring.empty()) << buttonsDuring.front();
    EXPECT_EQ(tabsDuring, std::vector<std::string>{"tsSuivi"});
    EXPECT_EQ(enabledButtons().size(), std::size(buttons));
    EXPECT_EQ(enabledTabs(), (std::vector<std::string>{"tsSendProperties", "tsTestOrSend", "tsSuivi"}));
    form.SetCampaignModified(false);
}

// Listed addresses and domains, entered in any order, receive nothing
// whether the send removes them first or skips them on the way; marking by
// the blacklists tags the same rows the send leaves out.
TEST_F(SendWindowTest, BlacklistedAddressesAndDomainsAreNeverSent)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\nloic.roux@spam.example\tLoic\r\n"
                        "juergen.muller@example.de\tJuergen\r\nivan@mail.net\tIvan\r\n");
    TMainForm& form = Open();
    TBlacklists& lists = form.RecipientsPage().ListHost().Blacklists();
    // Each list filled against its sorted order.
    for (const char* address : {"zoe@example.org", "bob@example.org"})
        lists.AddEmail(address);
    for (const char* domain : {"spam.example", ".de"})
        lists.AddDomain(domain);
    const std::vector<std::string> expected{"<ann@example.org>", "<ivan@mail.net>"};

    TRecipientGridCommands& commands = form.RecipientsPage().GridHost().Commands();
    commands.MarkByRules(mrRulesBlacklisted);
    TDataList& list = form.RecipientsPage().List().List();
    std::vector<std::string> untagged;
    for (int row = 0; row < list.GetRowCount(); ++row)
        if (!list.GetRow(row)->GetFlag(rfTagged))
            untagged.push_back('<' + list.GetRow(row)->GetField(0) + '>');
    EXPECT_EQ(untagged, expected);
    commands.MarkByRules(0);

    for (const uint8_t removeFirst : {uint8_t(0), uint8_t(sfDropBlacklistedBit)}) {
        TScriptServer server{{{"220 mail.example.org ESMTP"}}};
        server.Responder = SlowServer;
        UseServer("127.0.0.1", server.Port());
        form.SendHost().Settings().SetupFlags = removeFirst;
        form.SendHost().SetCampaignModified();
        form.SendHost().ClearSentFlags();
        form.SendHost().PrepareAndSend(false);
        EXPECT_EQ(Recipients(server), expected) << int(removeFirst);
        EXPECT_EQ(form.SendHost().LastCounters().Filtered, removeFirst ? 0 : 3);
    }
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}

// Every session asks the server whether it is the relay service: one that
// greets as the relay gets one job message with the list attached, any
// other server is answered at once and gets ordinary messages.
TEST_F(SendWindowTest, RelayServiceRecognisedByItsGreeting)
{
    TMainForm& form = Open();
    for (const bool relay : {true, false}) {
        TScriptServer server{{{relay ? "220 Flindor SMTP Relay ready" : "220 mail.example.org ESMTP"}}};
        server.Responder = SlowServer;
        UseServer("127.0.0.1", server.Port());
        form.SendHost().ClearSentFlags();
        form.SendHost().PrepareAndSend(false);
        const bool probed = std::count(server.Received.begin(), server.Received.end(), "FLINDOR") == 1;
        EXPECT_EQ(probed, relay);
        ASSERT_EQ(server.Bodies.size(), relay ? 1u : 3u) << relay;
        EXPECT_EQ(server.Bodies[0].contains("Recipients.txt"), relay);
        if (relay) {
            EXPECT_EQ(Recipients(server), std::vector<std::string>{"<jobs@relay.kestrap.net>"});
        }
        // The relay gives each message it makes its own Message-ID; ordinary
        // messages carry theirs.
        const QByteArray header = server.Bodies[0].left(server.Bodies[0].indexOf("\r\n\r\n"));
        EXPECT_EQ(header.contains("\r\nMessage-ID: "), !relay) << header.toStdString();
        EXPECT_EQ(form.SendHost().SentRowCount(), 3) << relay;
    }
    // The history tree under the progress page shows both sessions; its
    // pop-up's delete command takes the selected one away.
    QTreeWidget* history = form.SendHost().HistoryView();
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->topLevelItemCount(), 1);
    QTreeWidgetItem* day = history->topLevelItem(0)->child(0);
    ASSERT_NE(day, nullptr);
    ASSERT_EQ(day->childCount(), 2);
    history->setCurrentItem(day->child(0));
    QAction* remove = history->findChild<QAction*>(QStringLiteral("HistoryDeleteItem"));
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    const auto& days = form.Store().Data().History.Roots().front().Children;
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].Children.size(), 1u);
    EXPECT_EQ(history->topLevelItem(0)->child(0)->childCount(), 1);
    form.SetCampaignModified(false);
}

// The relay service as a real SMTP server on loopback (relay_peer.py): it
// greets as the relay, answers the probe, and reads a job slowly, as a line
// to the Internet would. Stopped when the object goes.
class TRelayPeer {
public:
    explicit TRelayPeer(double delay)
    {
        FProcess.start(QStringLiteral(SMTP_TEST_PYTHON), {QStringLiteral(SMTP_TEST_SCRIPT_DIR "/relay_peer.py"),
                                                          FJobs.path(), QString::number(delay)});
        QByteArray line;
        while (!line.contains('\n') && FProcess.waitForReadyRead(15000)) line += FProcess.readAllStandardOutput();
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 2 && words[0] == "READY") Port = quint16(words[1].toInt());
    }
    ~TRelayPeer()
    {
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(5000)) FProcess.kill(), FProcess.waitForFinished(2000);
    }
    int Jobs() const { return int(QDir(FJobs.path()).entryList({QStringLiteral("*.env")}, QDir::Files).size()); }
    quint16 Port = 0;

private:
    QTemporaryDir FJobs;
    QProcess FProcess;
};

// A relay job of several hundred kilobytes: the bar follows the upload, and
// neither pause nor stop is offered while the job is made and goes (a job is
// one message, which the relay takes whole): both are off on the page and in
// the menu, a click on either does nothing, and the whole job is counted.
TEST_F(SendWindowTest, RelayUploadShowsItsProgressAndOffersNoStop)
{
    constexpr int kRows = 4000;
    QByteArray rows = "Email\tName\tNotes\r\n";
    const QByteArray notes(150, 'n');
    for (int i = 0; i < kRows; ++i)
        rows += "r" + QByteArray::number(i) + "@example.org\tName" + QByteArray::number(i) + "\t" + notes + "\r\n";
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"), rows);
    TMainForm& form = Open();
    TRelayPeer relay(0.05);  // slow enough that the bar is seen between its ends, even on a loaded machine
    ASSERT_NE(relay.Port, 0) << "relay peer did not start";
    UseServer("127.0.0.1", relay.Port);
    auto* status = form.findChild<QLabel*>(QStringLiteral("PanelstAction"));
    ASSERT_NE(status, nullptr);
    QAction* pause = form.findChild<QAction*>(QStringLiteral("PauseItem"));
    QAction* stop = form.findChild<QAction*>(QStringLiteral("AbortItem"));
    QMenu* sendMenu = form.findChild<QMenu*>(QStringLiteral("SendMenu"));
    ASSERT_TRUE(pause && stop && sendMenu);
    TPageHost& suivi = *form.StartPage(TMainForm::pgSuivi);
    const QString uploading = TranslateQ("qsSendFlindor");
    const auto disabled = [&](const char* id) {
        return Eval(suivi, QStringLiteral("String(document.getElementById('%1').disabled)").arg(QLatin1String(id)))
                   .toStdString();
    };

    std::vector<int> percents;
    bool checked = false, clicked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (clicked || status->text() != uploading)
            return;
        QProgressBar* bar = form.SendHost().ProgressBar();
        const int percent = bar->maximum() > 0 ? bar->value() * 100 / bar->maximum() : -1;
        if (percents.empty() || percents.back() != percent)
            percents.push_back(percent);
        if (!checked) {
            checked = true;
            emit sendMenu->aboutToShow();  // the menu sets its entries as it opens
            EXPECT_FALSE(pause->isEnabled());
            EXPECT_FALSE(stop->isEnabled());
            EXPECT_EQ(disabled("PauseBut"), "true");
            EXPECT_EQ(disabled("AbortBut"), "true");
        }
        // Between the bar's ends the user tries both stops.
        if (std::any_of(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; })) {
            clicked = true;
            stop->trigger();
            Eval(suivi, QStringLiteral("document.getElementById('AbortBut').click(); 'clicked'"));
            EXPECT_FALSE(form.HasStateFlag(sbAbort));
        }
    });
    watch.start(20);
    TWindowWatch boxes(PressButton("BtnOk"));
    form.SendHost().PrepareAndSend(false);
    watch.stop();

    ASSERT_TRUE(checked) << "no upload seen";
    EXPECT_TRUE(clicked) << "the bar never moved during the upload";
    // The bar went forward while the job went up.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << ::testing::PrintToString(percents);
    EXPECT_EQ(relay.Jobs(), 1);
    EXPECT_EQ(form.SendHost().SentRowCount(), kRows);
    EXPECT_EQ(form.SendHost().LastCounters().Sent, kRows);
    // The job with its list of recipients was shown red; once it is gone the
    // size is the campaign's message again, green.
    auto* size = form.findChild<QLabel*>(QStringLiteral("PanelMsgSize"));
    ASSERT_NE(size, nullptr);
    EXPECT_LT(form.MessageSize(), 81920);
    EXPECT_EQ(size->palette().color(QPalette::WindowText), QColor(0x00, 0x80, 0x00));
    std::string lines;
    for (const auto& day : form.Store().Data().History.Roots().front().Children)
        for (const auto& session : day.Children)
            for (const auto& entry : session.Children)
                lines += entry.Text + "\n";
    EXPECT_EQ(lines.find(Translate("qsSessionAborted")), std::string::npos) << lines;
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}

namespace {

// The boxes of a session on a full disk: every write is given up (No), the
// other boxes are read and closed.
QString GiveUpWrites(const QString& text)
{
    return text.contains(QString::fromUtf8("Impossible d'écrire")) ? QStringLiteral("BtnNo") : QStringLiteral("BtnOk");
}

// A campaign of `rows` recipients on the small disk, opened by the window.
QString CampaignOnDisk(const TFullDisk& disk, int rows)
{
    const QString campaign = disk.Path() + QStringLiteral("/Campaigns/Promo/");
    test_env::WriteFile(campaign + QStringLiteral("Html/Content.html"),
                        "<html><body><p>Bonjour {Name}</p></body></html>");
    QByteArray list = "Email\tName\r\n";
    for (int i = 0; i < rows; ++i)
        list += "p" + QByteArray::number(i) + "@example.org\tP" + QByteArray::number(i) + "\r\n";
    test_env::WriteFile(campaign + QStringLiteral("Recipients/Recipients.txt"), list);
    ProgramRun().Params = {campaign};
    return campaign;
}

// The close once a full disk stopped the marks of mailed recipients from
// reaching any file: No to the save question, which warns of them, and No to
// the box that cannot write them keep the window open. Once the disk frees
// they are written unasked, and the window closes after the save question
// alone.
void CloseThroughAFullDisk(TMainForm& form, TFullDisk& disk)
{
    const int count = form.Store().UnrecordedSentCount();
    ASSERT_GT(count, 0);
    {
        TWindowWatch boxes(PressButton("BtnNo"));
        EXPECT_FALSE(form.close());
        ASSERT_EQ(boxes.Texts().size(), 2) << boxes.Texts().join('\n').toStdString();
        const QString counted = QStringLiteral("(%1)").arg(count);
        EXPECT_TRUE(boxes.Texts()[0].contains(QString::fromUtf8("déjà servis ") + counted)) << boxes.Texts()[0].toStdString();
        EXPECT_TRUE(boxes.Texts()[1].contains(QStringLiteral("Received.txt"))) << boxes.Texts()[1].toStdString();
        // What each answer costs, the count of those mailed again among it.
        EXPECT_TRUE(boxes.Texts()[1].contains(QString::fromUtf8("Ces destinataires ") + counted)) << boxes.Texts()[1].toStdString();
    }
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Store().UnrecordedSentCount(), count);
    disk.Free();
    EXPECT_TRUE(WaitFor([&] { return form.Store().UnrecordedSentCount() == 0; }));
    TWindowWatch boxes(PressButton("BtnNo"));
    EXPECT_TRUE(form.close());
    EXPECT_EQ(boxes.Texts().size(), 1) << boxes.Texts().join('\n').toStdString();
}

}  // namespace

// A send of 300 that a full disk stops after some 100 messages (the file of
// the addresses sent takes lines while its last block has room), the
// campaign closed without saving: after the two "No"s the window stays until
// the last message's mark is on disk, and the campaign opened again mails
// each of the 300 once.
TEST_F(SendWindowTest, AFullDiskStopsASendAndTheCloseLosesNoMark)
{
    TFullDisk disk(16384);
    SKIP_WITHOUT_FULL_DISK(disk);
    constexpr int kPeople = 300;
    const QString campaign = CampaignOnDisk(disk, kPeople);
    TMainForm& form = Open();
    ASSERT_EQ(form.CampaignFolder(), campaign);
    int messages = 0;
    TScriptServer server{{{"220 mail.example.org ESMTP"}}};
    server.Responder = [&](const std::string& line) -> std::string {
        if (line == "<data>") {
            // The disk fills while the server takes the 100th message.
            if (++messages == 100)
                disk.Fill();
            return "250 queued";
        }
        return line.rfind("DATA", 0) == 0 ? "354 go" : "250 ok";
    };
    UseServer("127.0.0.1", server.Port());
    form.SendHost().Settings().LogUse = false;
    {
        TWindowWatch boxes(PressButton(GiveUpWrites));
        form.SendHost().PrepareAndSend(false);
    }
    ASSERT_GE(messages, 100);
    ASSERT_LT(messages, kPeople);
    EXPECT_EQ(form.Store().UnrecordedSentCount(), 1);
    CloseThroughAFullDisk(form, disk);
    delete Form;
    Form = nullptr;

    ProgramRun().Params = {campaign};
    TMainForm& again = Open();
    UseServer("127.0.0.1", server.Port());
    again.SendHost().Settings().LogUse = false;
    EXPECT_EQ(again.SendHost().SentRowCount(), messages);
    {
        TWindowWatch boxes(PressButton("BtnOk"));
        again.SendHost().PrepareAndSend(false);
    }
    std::map<std::string, int> times;
    for (const std::string& rcpt : Recipients(server))
        ++times[rcpt];
    EXPECT_EQ(int(times.size()), kPeople);
    for (const auto& [address, count] : times)
        EXPECT_EQ(count, 1) << address;
    EXPECT_EQ(again.SendHost().SentRowCount(), kPeople);
    again.SetCampaignModified(false);
}

// A relay job of 2,000 rows goes whole, but the disk is full and the save of
// its marks fails: after the two "No"s at the close the window stays until
// the marks are on disk, and the campaign opened again sends the relay no
// second job.
TEST_F(SendWindowTest, AFullDiskAfterARelayJobAndTheCloseLosesNoMark)
{
    TFullDisk disk(16384);
    SKIP_WITHOUT_FULL_DISK(disk);
    constexpr int kRows = 2000;
    const QString campaign = CampaignOnDisk(disk, kRows);
    TMainForm& form = Open();
    TRelayPeer relay(0);
    ASSERT_NE(relay.Port, 0) << "relay peer did not start";
    UseServer("127.0.0.1", relay.Port);
    form.SendHost().Settings().LogUse = false;
    disk.Fill();
    {
        TWindowWatch boxes(PressButton(GiveUpWrites));
        form.SendHost().PrepareAndSend(false);
    }
    ASSERT_EQ(relay.Jobs(), 1);
    EXPECT_EQ(form.SendHost().SentRowCount(), kRows);
    EXPECT_EQ(form.Store().UnrecordedSentCount(), kRows);
    CloseThroughAFullDisk(form, disk);
    delete Form;
    Form = nullptr;

    ProgramRun().Params = {campaign};
    TMainForm& again = Open();
    EXPECT_EQ(again.SendHost().SentRowCount(), kRows);
    UseServer("127.0.0.1", relay.Port);
    {
        TWindowWatch boxes(PressButton("BtnOk"));
        again.SendHost().PrepareAndSend(false);
    }
    EXPECT_EQ(relay.Jobs(), 1);
    again.SetCampaignModified(false);
}

// The server dies after the first message, or is not there at all: the
// session ends with a box that says, in the user's language, what the
// network said and how many messages went out; the history names the last
// address a message reached, and nothing went out twice.
TEST_F(SendWindowTest, ASessionTheServerStopsSaysSoInABox)
{
    TMainForm& form = Open();
    auto server = std::make_unique<TScriptServer>(std::vector<TScriptServer::TScript>{{{"220 mail.example.org ESMTP"}}});
    const quint16 port = server->Port();
    int messages = 0;
    server->Responder = [&](const std::string& line) -> std::string {
        if (line == "<data>") {
            // The server goes away once the first message is in.
            QTimer::singleShot(0, [&] { server.reset(); });
            ++messages;
            return "250 queued";
        }
        return line.rfind("DATA", 0) == 0 ? "354 go" : "250 ok";
    };
    UseServer("127.0.0.1", port);
    auto boxes = std::make_unique<TWindowWatch>(PressButton("BtnOk"));
    form.SendHost().PrepareAndSend(false);
    const QStringList shown = boxes->Texts();
    boxes.reset();
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(form.SendHost().SentRowCount(), 1);
    QString box;
    for (const QString& text : shown)
        if (text.contains(QString::fromUtf8("L'envoi s'est arrêté")))
            box = text;
    EXPECT_TRUE(box.contains(QString::fromUtf8("Messages envoyés avant l'arrêt : 1."))) << box.toStdString();
    EXPECT_TRUE(box.contains(QString::fromUtf8("refusé la connexion")) || box.contains(QString::fromUtf8("a été coupée")))
        << box.toStdString();
    std::string lines;
    for (const auto& day : form.Store().Data().History.Roots().front().Children)
        for (const auto& session : day.Children)
            for (const auto& entry : session.Children)
                lines += entry.Text + "\n";
    EXPECT_NE(lines.find("Derni\xE8re adresse envoy\xE9" "e : ann@example.org"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Derni\xE8re adresse envoy\xE9" "e : bob@example.org"), std::string::npos) << lines;

    // No server at all: the same box, nothing sent.
    TWindowWatch again(PressButton("BtnOk"));
    form.SendHost().PrepareAndSend(false);
    ASSERT_FALSE(again.Texts().isEmpty());
    EXPECT_TRUE(again.Texts().join('\n').contains(QString::fromUtf8("refusé la connexion")))
        << again.Texts().join('\n').toStdString();
    EXPECT_TRUE(again.Texts().join('\n').contains(QString::fromUtf8("Messages envoyés avant l'arrêt : 0.")));
    EXPECT_EQ(form.SendHost().SentRowCount(), 1);
    form.SetCampaignModified(false);
}

// Before a real send, with the option on, the test addresses lose their
// sent flags, hit cells and results lines; other readers keep theirs. A
// cleared message forgets every hit.
TEST_F(SendWindowTest, TestAddressResultsGoBeforeARealSend)
{
    TMainForm& form = Open();
    SetServiceAddressSource([] {
        return TServiceAddresses{"http://track.example.net/h?", "http://track.example.net/u?", "http://track.example.net/p/", "K"};
    });
    TCampaignData& d = form.Store().Data();
    d.Prefs.Settings.TrackingActive = true;
    d.Prefs.Settings.TrackingOptions = 2;
    d.Prefs.Settings.TestAddresses = "ann@example.org";
    d.Lists.Tracked.TrackLink("http://shop.example.org/promo", false);
    form.LoadRecipientFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"));  // the link's column
    TDataList& list = form.RecipientsPage().List().List();
    const std::string id = std::to_string(d.Lists.Tracked.Items().front().Id);
    const int hit = list.Fields().IndexOfName(id);
    ASSERT_GE(hit, 0);
    // Ann (the test address) was sent a test and clicked; so was an unknown reader.
    const QString results = Campaign + QStringLiteral("/Tracking/Results.txt");
    ASSERT_TRUE(SaveTrackingResults(results, {{"202606011200", MD5Base64("ann@example.org"), id, "", "", "", "", "", ""},
                                              {"202606011201", MD5Base64("zed@example.org"), id, "", "", "", "", "", ""}}));
    form.RecipientsPage().List().MarkRowSent(0);
    list.GetRow(0)->SetField(hit, "1");
    form.SendHost().Refresh();

    TScriptServer server{{{"220 mail.example.org ESMTP"}}};
    server.Responder = [&](const std::string& line) {
        // The results are gone before the first message leaves.
        if (line.rfind("MAIL FROM", 0) == 0 && Recipients(server).empty()) {
            EXPECT_EQ(list.GetRow(0)->GetField(hit), "");
            EXPECT_EQ(LoadTrackingResults(results).size(), 1u);
        }
        return SlowServer(line);
    };
    UseServer("127.0.0.1", server.Port());
    form.SendHost().PrepareAndSend(false);
    const std::vector<TResultRow> left = LoadTrackingResults(results);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].MD5, MD5Base64("zed@example.org"));
    EXPECT_EQ(d.Lists.Tracked.Items().front().Hits, 1);
    // Ann's row was sent again by the real send, as a real reader.
    EXPECT_EQ(Recipients(server).size(), 3u);

    list.GetRow(1)->SetField(hit, "1");
    form.Content().ClearMessage();
    // Hits recorded stay with their link whatever the message becomes.
    const int after = list.Fields().IndexOfName(id);
    ASSERT_GE(after, 0);
    EXPECT_EQ(list.GetRow(1)->GetField(after), "1");
    const int at = d.Lists.Tracked.IndexOfId(std::stoi(id));
    ASSERT_GE(at, 0);
    EXPECT_EQ(d.Lists.Tracked.Items()[size_t(at)].Hits, 1);
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}

// One click on Message > Import HTML shows one source chooser; a page then
// replaces the text part only once the question is answered yes.
TEST_F(SendWindowTest, ImportHtmlHasOneRoad)
{
    const QString site = test_env::NewFolder(QStringLiteral("site"));
    test_env::WriteFile(site + QStringLiteral("/page.html"), "<html><body><p>Nouvelle page</p></body></html>");
    TMainForm& form = Open();
    TEditorViews* views = form.EditorViews();
    views->TextMemo()->selectAll();  // typed, as a user would
    views->TextMemo()->insertPlainText(QStringLiteral("Mon texte"));

    int choosers = 0, others = 0;
    TWindowWatch answer([&](QWidget* w, int) {
        if (qobject_cast<TContentSrcForm*>(w)) {
            ++choosers;
            w->close();
        } else if (auto* no = w->findChild<QPushButton*>(QStringLiteral("BtnNo")); no && no->isVisible()) {
            ++others;
            no->click();
        }
    });
    QAction* import = form.findChild<QAction*>(QStringLiteral("TBXImportHtml"));
    ASSERT_NE(import, nullptr);
    import->trigger();  // the overwrite question is answered no: nothing else shows
    EXPECT_EQ(choosers, 0);
    EXPECT_EQ(others, 1);
    views->HtmlMemo()->clear();
    import->trigger();
    EXPECT_EQ(choosers, 1);

    // The conversion question: no keeps the text, yes replaces it.
    ASSERT_TRUE(form.Content().ImportContentFrom(site + QStringLiteral("/page.html"), true));
    EXPECT_EQ(others, 2);
    EXPECT_EQ(views->TextMemo()->toPlainText(), QStringLiteral("Mon texte"));
    answer.Stop();
    TWindowWatch yes([](QWidget* w, int) { Click(w, "BtnYes"); });
    ASSERT_TRUE(form.Content().ImportContentFrom(site + QStringLiteral("/page.html"), true));
    EXPECT_EQ(views->TextMemo()->toPlainText(), QStringLiteral("Nouvelle page"));
    yes.Stop();
    form.SetCampaignModified(false);
}

// Edit > Insert field puts the field at the caret, or over the selection, of
// the message view in use; the user's clipboard stays as it was.
TEST_F(SendWindowTest, InsertFieldActsInTheMessageViews)
{
    TMainForm& form = Open();
    TEditorViews* views = form.EditorViews();
    form.Notebook()->setCurrentIndex(TMainForm::mpMessages);
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    form.RecipientsPage().ListHost().BuildFieldMenus();
    auto* fields = form.findChild<QMenu*>(QStringLiteral("TBXChampEdit"));
    ASSERT_NE(fields, nullptr);
    QAction* name = nullptr;
    for (QAction* a : fields->actions())
        if (a->statusTip() == QLatin1String("{Name}"))
            name = a;
    ASSERT_NE(name, nullptr);
    struct {
        const char* tab;
        QPlainTextEdit* memo;
    } const cases[] = {{"tsText", views->TextMemo()}, {"tsSource", views->HtmlMemo()}};
    for (const auto& c : cases) {
        form.SubPages(TMainForm::mpMessages)->setCurrentWidget(form.findChild<QWidget*>(QLatin1String(c.tab)));
        c.memo->setPlainText(QStringLiteral("Bonjour !"));
        c.memo->setFocus();
        QTextCursor at = c.memo->textCursor();
        at.setPosition(8);
        c.memo->setTextCursor(at);
        form.UpdateEditCommands();
        EXPECT_TRUE(fields->menuAction()->isEnabled()) << c.tab;
        name->trigger();
        EXPECT_EQ(c.memo->toPlainText(), QStringLiteral("Bonjour {Name}!")) << c.tab;
        // Over a selection: "!" replaced.
        at.setPosition(14);
        at.setPosition(15, QTextCursor::KeepAnchor);
        c.memo->setTextCursor(at);
        name->trigger();
        EXPECT_EQ(c.memo->toPlainText(), QStringLiteral("Bonjour {Name}{Name}")) << c.tab;
    }
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    // The WYSIWYG view takes it at its caret too.
    form.SubPages(TMainForm::mpMessages)->setCurrentWidget(form.findChild<QWidget*>(QStringLiteral("tsWysiwyg")));
    views->Editor()->WaitReady();
    views->Editor()->setFocus();
    // The page as the source view left it, its two fields.
    views->SyncActiveHtmlView();
    ASSERT_EQ(form.Content().HtmlBody().count(QStringLiteral("{Name}")), 2) << form.Content().HtmlBody().toStdString();
    form.UpdateEditCommands();
    EXPECT_TRUE(fields->menuAction()->isEnabled());
    form.RecipientsPage().ListHost().BuildFieldMenus();  // the entries are made again for the view
    for (QAction* a : fields->actions())
        if (a->statusTip() == QLatin1String("{Name}"))
            a->trigger();
    // The caret gets a third.
    EXPECT_TRUE(WaitFor([&] {
        views->SyncActiveHtmlView();
        return form.Content().HtmlBody().count(QStringLiteral("{Name}")) == 3;
    })) << form.Content().HtmlBody().toStdString();
    // Off the message views the entry is off.
    form.Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    form.setFocus();
    form.UpdateEditCommands();
    EXPECT_FALSE(fields->menuAction()->isEnabled());
    form.SetCampaignModified(false);
}

// The developer tool's generation starts from nothing: earlier sent flags,
// hit cells, link counts and results lines are gone, the archive stays.
TEST_F(SendWindowTest, DevToolResetClearsSentFlagsAndResults)
{
    test_env::WriteFile(Program + QStringLiteral("/mmIP.txt"), "48.85\t2.35\tParis\t75\tFR\r\n");
    TMainForm& form = Open();
    TCampaignData& d = form.Store().Data();
    d.Lists.Tracked.TrackLink("http://shop.example.org/promo", false);
    form.LoadRecipientFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"));
    TDataList& list = form.RecipientsPage().List().List();
    const std::string id = std::to_string(d.Lists.Tracked.Items().front().Id);
    const int hit = list.Fields().IndexOfName(id);
    ASSERT_GE(hit, 0);
    form.RecipientsPage().List().MarkRowSent(1);
    list.GetRow(1)->SetField(hit, "1");
    const QString results = Campaign + QStringLiteral("/Tracking/Results.txt");
    ASSERT_TRUE(SaveTrackingResults(results, {{"202606011200", MD5Base64("bob@example.org"), id, "", "", "", "", "", ""}}));
    test_env::WriteFile(Campaign + QStringLiteral("/Tracking/DNL/Generated.txt"),
                        "202606011200\t" + QByteArray::fromStdString(MD5Base64("cat@example.org")) + "\t" +
                            QByteArray::fromStdString(id) + "\r\n");

    // One day at most zero events an hour: nothing is generated.
    ASSERT_TRUE(form.TrackingHost().GenerateSyntheticResults(1, 1, 0));
    EXPECT_EQ(form.SendHost().SentRowCount(), 0);
    for (int row = 0; row < list.GetRowCount(); ++row)
        EXPECT_EQ(list.GetRow(row)->GetField(hit), "") << row;
    EXPECT_EQ(d.Lists.Tracked.Items().front().Hits, 0);
    EXPECT_TRUE(LoadTrackingResults(results).empty());
}

// The settings the window reads are the ones it uses and writes back: the
// header page's signatures, charsets and remembered addresses, the last text
// file imported; "Show Icon" off leaves the tool bars their texts alone.
TEST_F(SendWindowTest, HeaderSettingsReachThePageAndComeBack)
{
    TShellSettings stored;
    LoadSettings(stored);
    stored.XMailers = {"Mailer Maison 1.0"};
    stored.Charsets = {"x-maison"};
    stored.HeaderSender = "Boutique <shop@example.org>";
    stored.TextImport = "/tmp/texte.txt";
    SaveSettings(stored);
    const QString ini = OptionsIniPath();
    QDir().mkpath(QFileInfo(ini).absolutePath());
    test_env::WriteFile(ini, "[Menu Options]\r\nShow Icon=0\r\n");

    TMainForm& form = Open();
    ASSERT_TRUE(WaitFor([&] { return form.Content().HeaderView() && form.Content().HeaderView()->Ready(); }));
    THeaderView& header = *form.Content().HeaderView();
    auto options = [&](const char* id) {
        QStringList values;
        for (const TSelectOption& o : header.Options(id))
            values << QString::fromStdString(o.Value);
        return values;
    };
    EXPECT_TRUE(options("ComboMailer").contains(QStringLiteral("Mailer Maison 1.0"))) << options("ComboMailer").join('|').toStdString();
    EXPECT_TRUE(options("ComboEncoding").contains(QStringLiteral("x-maison")));
    EXPECT_EQ(form.Content().TextImportFile, QStringLiteral("/tmp/texte.txt"));
    for (const char* name : {"TBXToolbarCampaign", "TBXToolbarPages"})
        EXPECT_EQ(form.findChild<QToolBar*>(QLatin1String(name))->toolButtonStyle(), Qt::ToolButtonTextOnly) << name;

    // A signature added on the page is kept for the next run.
    std::vector<TSelectOption> mailers = header.Options("ComboMailer");
    mailers.push_back({"Second 2.0", "Second 2.0", false});
    header.SetOptions("ComboMailer", mailers);
    form.SetCampaignModified(false);
    EXPECT_TRUE(form.close());
    TShellSettings again;
    LoadSettings(again);
    EXPECT_NE(std::find(again.XMailers.begin(), again.XMailers.end(), "Second 2.0"), again.XMailers.end());
    EXPECT_NE(std::find(again.XMailers.begin(), again.XMailers.end(), "Mailer Maison 1.0"), again.XMailers.end());
    EXPECT_NE(std::find(again.Charsets.begin(), again.Charsets.end(), "x-maison"), again.Charsets.end());
    EXPECT_EQ(again.HeaderSender, "Boutique <shop@example.org>");
    EXPECT_EQ(again.TextImport, "/tmp/texte.txt");
}

// A page's tool tip shows in the program's own hint window while the mouse
// is over the element, on the sending pages as on the header page, and goes
// when the mouse leaves it.
TEST_F(SendWindowTest, PageToolTipsShowInTheProgramsHintWindow)
{
    TMainForm& form = Open();
    // Keys that earlier tests pressed (a Ctrl+key click leaves Ctrl as the
    // application's last modifier) are no keys held now: a tip waits for none.
    QTest::keyRelease(&form, Qt::Key_Control);
    ResetKeysDown();
    auto hover = [&](int page, const char* id, const char* event) {
        form.StartPage(page)->RunScript(QStringLiteral("document.getElementById('%1').dispatchEvent("
                                                       "new MouseEvent('%2', {bubbles: true}))")
                                            .arg(QLatin1String(id), QLatin1String(event)));
    };
    // The text of the hint window while it shows, empty when hidden.
    auto tip = [&]() -> QString {
        // The hint window has no meta-object of its own: found by its C++ type.
        for (QWidget* w : form.findChildren<QWidget*>())
            if (auto* hint = dynamic_cast<TMyHintWindow*>(w); hint && hint->isVisible())
                return hint->Text();
        return QString();
    };
    QString shown;
    hover(TMainForm::pgSend, "CheckCadencement", "mouseover");
    ASSERT_TRUE(WaitFor([&] { return !(shown = tip()).isEmpty(); }, 10000));
    EXPECT_TRUE(shown.contains(QStringLiteral("100"))) << shown.toStdString();
    hover(TMainForm::pgSend, "CheckCadencement", "mouseout");
    EXPECT_TRUE(WaitFor([&] { return tip().isEmpty(); }, 10000));

    hover(TMainForm::pgHeader, "CheckUseCC", "mouseover");
    ASSERT_TRUE(WaitFor([&] { return !(shown = tip()).isEmpty(); }, 10000));
    EXPECT_EQ(shown, QString::fromUtf8("Utiliser cette ligne de l'en-tête"));
}

// Every embedded browser of the window goes through its one key filter,
// the link preview and the statistics as the start pages: F5 and Ctrl+N,
// P or F reach neither the page nor the window's commands, and Ctrl+S
// saves the campaign.
TEST_F(SendWindowTest, EveryBrowserKeepsThePageKeys)
{
    TMainForm& form = Open();
    TWindowWatch closer(CloseEach());
    const struct {
        const char* Browser;
        int Page, Tab;
    } browsers[] = {{"PreviewLinkwb", TMainForm::mpMessages, 2},
                    {"StatsWb", TMainForm::mpResults, 2},
                    {"Sendwb", TMainForm::mpSend, 0}};
    for (const auto& b : browsers) {
        form.Notebook()->setCurrentIndex(b.Page);
        form.SubPages(b.Page)->setCurrentIndex(b.Tab);
        auto* view = form.findChild<QWebEngineView*>(QLatin1String(b.Browser));
        ASSERT_NE(view, nullptr) << b.Browser;
        ASSERT_TRUE(WaitFor([&] { return view->isVisible() && view->focusProxy(); })) << b.Browser;
        QWidget* inPage = view->focusProxy();
        const QString folder = form.CampaignFolder();
        form.SetCampaignModified(true);
        for (int key : {Qt::Key_N, Qt::Key_P, Qt::Key_F})
            QTest::keyClick(inPage, Qt::Key(key), Qt::ControlModifier);
        QTest::keyClick(inPage, Qt::Key_F5);
        QTest::qWait(100);
        EXPECT_EQ(closer.Count(), 0) << b.Browser;
        EXPECT_EQ(form.CampaignFolder(), folder) << b.Browser;
        QTest::keyClick(inPage, Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(form.IsModified()) << b.Browser;
    }
    EXPECT_EQ(closer.Count(), 0) << closer.Names().join(u',').toStdString();  // nor one that came late
    closer.Stop();
}

// Every control's tool tip shows in the program's hint window, as the
// pages' tips do: one window for both, and no plain tip beside it.
TEST_F(SendWindowTest, ControlTipsShowInTheProgramsHintWindow)
{
    TMainForm& form = Open();
    QTest::keyRelease(&form, Qt::Key_Control);
    ResetKeysDown();
    // The hint window while it shows (found by its C++ type: it has no
    // meta-object of its own).
    auto shown = [&]() -> TMyHintWindow* {
        for (QWidget* w : form.findChildren<QWidget*>())
            if (auto* hint = dynamic_cast<TMyHintWindow*>(w); hint && hint->isVisible())
                return hint;
        return nullptr;
    };
    QToolBar* pages = form.findChild<QToolBar*>(QStringLiteral("TBXToolbarPages"));
    ASSERT_NE(pages, nullptr);
    QWidget* button = pages->widgetForAction(form.findChild<QAction*>(QStringLiteral("TBXItemDestinataires")));
    ASSERT_NE(button, nullptr);
    ASSERT_FALSE(button->toolTip().isEmpty());
    const QPoint at = button->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
    QApplication::sendEvent(button, &help);
    TMyHintWindow* hint = shown();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->Text(), button->toolTip());
    EXPECT_FALSE(QToolTip::isVisible());
    // It goes as the mouse leaves the button.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(shown(), nullptr);

    // A page's tip comes in the same window.
    form.Notebook()->setCurrentIndex(TMainForm::mpSend);
    form.SubPages(TMainForm::mpSend)->setCurrentIndex(0);
    form.StartPage(TMainForm::pgSend)->RunScript(QStringLiteral(
        "document.getElementById('CheckCadencement').dispatchEvent(new MouseEvent('mouseover', {bubbles: true}))"));
    ASSERT_TRUE(WaitFor([&] { return shown() != nullptr; }, 10000));
    EXPECT_EQ(shown(), hint);
}

// A portable copy (a per-user file beside the program) keeps its recent
// campaigns beside the program too, not in the user's folders.
TEST_F(SendWindowTest, PortableCopyKeepsItsCampaignListBesideTheProgram)
{
    test_env::WriteFile(Program + QStringLiteral("/Preview.txt"), "");
    TMainForm& form = Open();
    ASSERT_TRUE(IsPortableMode());
    form.SetCampaignModified(false);
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(QFile::exists(Program + QStringLiteral("/Campaigns.ini")));
    EXPECT_FALSE(QFile::exists(AppDataProductFolder() + QStringLiteral("Campaigns.ini")));
    SetPortableMode(false);
}

// "Link" with nothing selected inserts the link with its address as its text.
TEST_F(SendWindowTest, LinkWithoutSelectionShowsItsAddress)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Html/Content.html"), "<html><body><p>Bonjour</p></body></html>");
    TMainForm& form = Open();
    TEditorViews* views = form.EditorViews();
    form.Notebook()->setCurrentIndex(TMainForm::mpMessages);
    form.SubPages(TMainForm::mpMessages)->setCurrentIndex(0);
    views->Editor()->WaitReady();
    TWindowWatch answer;
    answer.OnEach<TLinkDialog>([](TLinkDialog* link) {
        link->FAddress->setEditText(QStringLiteral("http://shop.example.org/soldes"));
        link->accept();
    });
    views->InsertLink();
    answer.Stop();
    views->SyncActiveHtmlView();
    const QString html = form.Content().HtmlBody();
    EXPECT_TRUE(html.contains(QStringLiteral(">http://shop.example.org/soldes</a>"))) << html.toStdString();
    form.SetCampaignModified(false);
}

// The raw SMTP transcript named in the settings by a name relative to the
// program folder, in a folder not made yet and with an accent: a send writes
// it there.
TEST_F(SendWindowTest, TheSmtpTranscriptGoesWhereTheSettingsName)
{
    {
        RegistryStore reg;
        ASSERT_TRUE(reg.OpenKey(std::string(fixed_names::ProductKey) + "\\Smtp", true));
        reg.WriteString("Logfile", "Journaux\\Transcription \xE9t\xE9.txt");
    }
    TMainForm& form = Open();
    TScriptServer server{{{"220 mail.example.org ESMTP"}}};
    server.Responder = SlowServer;
    UseServer("127.0.0.1", server.Port());
    form.SendHost().PrepareAndSend(false);
    ASSERT_EQ(Recipients(server).size(), 3u);
    const QByteArray transcript =
        test_env::ReadFile(Program + QStringLiteral("/Journaux/Transcription ") + QString::fromUtf8("été") + ".txt");
    EXPECT_TRUE(transcript.contains("RCPT TO:<ann@example.org>")) << transcript.left(400).toStdString();
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}

// Every TCP port typed in the SMTP settings dialog, the upper half included,
// is kept, saved with the campaign and found again when it is read back.
TEST_F(SendWindowTest, EveryPortTypedInTheSmtpDialogIsSaved)
{
    TMainForm& form = Open();
    TWindowWatch dialogs;
    for (int port : {1, 32768, 50000, 65535}) {
        bool shown = false;
        dialogs.OnNext([port, &shown](QWidget* modal, int) {
            auto* dialog = qobject_cast<TSmtpSetupForm*>(modal);
            if (!dialog) {
                ADD_FAILURE() << "another window: " << modal->objectName().toStdString();
                modal->close();
                return;
            }
            shown = true;
            dialog->PortText()->setText(QString::number(port));
            emit dialog->PortText()->textEdited(dialog->PortText()->text());
            dialog->findChild<QPushButton*>(QStringLiteral("OkBut"))->click();
        });
        form.SendHost().SmtpSettingsDialog();
        ASSERT_TRUE(shown);
        EXPECT_EQ(form.SendHost().Settings().Smtp.Port, port);
        ASSERT_TRUE(form.SaveCampaign());
        EXPECT_EQ(ProfileIni(Campaign + QStringLiteral("/Preferences.ini")).ReadInteger("SMTP", "Port", 0), port);
    }
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}
