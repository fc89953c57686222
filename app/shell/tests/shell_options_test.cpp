// The options dialog (display values, language, the connection test against a
// real local HTTP server) and the frame of the main window (menus locked by a
// send, page buttons, context help).
#include "foundation/testing/page_testing.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/frame/options_form.h"
#include "app/shell/frame/program.h"
#include "foundation/data_folder.h"
#include "foundation/digests.h"
#include "tracking/tracking_actions.h"
#include "foundation/msg_dialog.h"
#include "foundation/page_host.h"
#include "foundation/proxy_settings.h"
#include "foundation/translate.h"
#include "platform/profile_ini.h"
#include "platform/registry_store.h"
#include "platform/special_folders.h"
#include "app/shell/core/update_client.h"
#include "app/shell/core/tests/https_test_server.h"
#include "foundation/testing/window_watch.h"
#include "test_env.h"
#include "app/shell/tests/window_start.h"
#include <QDir>
#include <QFileInfo>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QTimer>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QCryptographicHash>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Clicks `button` of the next message box, and notes its text.
void AnswerNextMessage(const char* button, QString* text = nullptr)
{
    auto* watch = new TWindowWatch;
    watch->OnNext([](QWidget* w) { return w->objectName() == QLatin1String("msgform"); },
                  [watch, button, text](QWidget* box, int) {
                      if (text && HasWindowMessage(box))
                          *text = WindowMessage(box);
                      Click(box, button);
                      watch->deleteLater();
                  });
}

// A web server on loopback that answers every request with a small page.
class PageServer : public QTcpServer {
public:
    PageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    Requests << QString::fromLatin1(s->readAll().split('\r').value(0));
                    if (Silent)
                        return;
                    // The set-up request gets the service's answer, with this server as its web root.
                    QByteArray body = "healthy";
                    if (Requests.last().contains(QLatin1String("checkregister.asp")))
                        body = QByteArray::fromStdString(EncodeTrackingParam(
                            QStringLiteral("|COK|CampaignID=|wwwRoot=http://127.0.0.1:%1/").arg(serverPort()).toStdString(),
                            false));
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
        listen(QHostAddress::LocalHost);
    }
    QStringList Requests;
    bool Silent = false;  // takes the requests and never answers
};

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        special_folders::SetProgramFolder(test_env::NewFolder(QStringLiteral("program")));
        SetLanguage("fr");
        Ini = test_env::Home() + QStringLiteral("/Options.Ini");
        TFormOptionsAffichage::ChosenLanguage().clear();
    }
    QString Ini;
};
}  // namespace

TEST_F(OptionsTest, HintPauseIsStoredInSteps)
{
    TFormOptionsAffichage dialog(Ini, QUrl());
    EXPECT_EQ(dialog.HintPause()->value(), 50);  // the default
    dialog.HintPause()->setValue(37);
    dialog.Accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(ProfileIni(Ini).ReadInteger("Menu Options", "Hint Hide Pause", 0), 35);
}

// Whatever the locale and the interface language, the pause's label writes
// its tenths after a comma: "3,5" and the unit of the language shown.
TEST_F(OptionsTest, HintPauseWritesItsTenthsAfterAComma)
{
    const QLocale saved;
    for (QLocale::Language locale : {QLocale::French, QLocale::English, QLocale::C})
        for (const char* language : {"fr", "us"}) {
            QLocale::setDefault(QLocale(locale));
            SetLanguage(language);
            TFormOptionsAffichage dialog(Ini, QUrl());
            dialog.HintPause()->setValue(37);
            EXPECT_EQ(dialog.HintPauseLabel()->text(), QStringLiteral("3,5 ") + TranslateQ("qsSecondes"))
                << locale << " " << language;
            dialog.HintPause()->setValue(50);
            EXPECT_EQ(dialog.HintPauseLabel()->text(), QStringLiteral("5,0 ") + TranslateQ("qsSecondes"))
                << locale << " " << language;
        }
    QLocale::setDefault(saved);
    SetLanguage("fr");
}

// The tracking service's address is shown and edited beside its connection
// test, checked before it is kept in "Options.Ini".
TEST_F(OptionsTest, TrackingServiceAddressIsEditedBesideItsTest)
{
    {
        TFormOptionsAffichage dialog(Ini, QUrl(QStringLiteral("https://suivi.example/")));
        EXPECT_EQ(dialog.ServiceEdit()->text(), QStringLiteral("https://suivi.example/"));
        EXPECT_EQ(dialog.ServiceEdit()->parentWidget(), dialog.TestButton()->parentWidget());
        for (const char* wrong : {"suivi.example", "ftp://suivi.example/", "http://"}) {
            dialog.ServiceEdit()->setText(QString::fromLatin1(wrong));
            AnswerNextMessage("BtnOk");
            dialog.Accept();
            EXPECT_EQ(dialog.result(), 0) << wrong;
            EXPECT_EQ(dialog.Tabs()->currentIndex(), 2) << wrong;
        }
        EXPECT_EQ(ProfileIni(Ini).ReadString("Tracking", "Service", "unset"), "unset");
        dialog.ServiceEdit()->setText(QStringLiteral(" http://127.0.0.1:8080/ "));
        dialog.Accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(ProfileIni(Ini).ReadString("Tracking", "Service", ""), "http://127.0.0.1:8080/");
}

TEST_F(OptionsTest, LanguageChangeIsTheUsersAndAsksForARestart)
{
    const std::string key = std::string(fixed_names::ProductKey);
    {
        // The language kept: nothing written, nothing asked.
        TFormOptionsAffichage dialog(Ini, QUrl());
        EXPECT_TRUE(dialog.French()->isChecked());
        EXPECT_FALSE(dialog.ApplyLanguage());
        EXPECT_FALSE(RegHasValue(RegRoot::CurrentUser, key, "Lng"));
    }
    {
        TFormOptionsAffichage dialog(Ini, QUrl());
        dialog.English()->setChecked(true);
        AnswerNextMessage("BtnNo");
        dialog.Accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(RegReadString(RegRoot::CurrentUser, key, "Lng"), "us");
    }
    // The choice of this run shows when the dialog opens again; Yes restarts.
    TFormOptionsAffichage dialog(Ini, QUrl());
    EXPECT_TRUE(dialog.English()->isChecked());
    AnswerNextMessage("BtnYes");
    dialog.Accept();
    EXPECT_EQ(dialog.result(), TFormOptionsAffichage::mrRestart);
}

TEST_F(OptionsTest, ProxySettingsApplied)
{
    auto systemList = [] {
        std::string host, list, bypass;
        int port = 0;
        GetSystemProxy(host, list, bypass, port);
        return list;
    };
    {
        // One proxy for all: the host and the port, 80 for a port that is no number.
        TFormOptionsAffichage dialog(Ini, QUrl());
        dialog.UseProxy()->setChecked(true);
        dialog.OnlyOneProxy()->setChecked(true);
        dialog.Host(0)->setText(QStringLiteral("proxy.example.org"));
        dialog.Port(0)->setText(QStringLiteral("8080"));
        dialog.ApplyProxy();
        EXPECT_EQ(systemList(), "proxy.example.org:8080");
        dialog.Port(0)->setText(QStringLiteral("web"));
        dialog.ApplyProxy();
        EXPECT_EQ(systemList(), "proxy.example.org:80");
    }
    {
        // Read back as one for all; then one per protocol with only http and no port.
        TFormOptionsAffichage dialog(Ini, QUrl());
        EXPECT_TRUE(dialog.UseProxy()->isChecked());
        EXPECT_TRUE(dialog.OnlyOneProxy()->isChecked());
        EXPECT_EQ(dialog.Host(2)->text(), QStringLiteral("proxy.example.org"));
        dialog.OnlyOneProxy()->setChecked(false);
        for (int i = 0; i < 5; ++i) {
            dialog.Host(i)->clear();
            dialog.Port(i)->clear();
        }
        dialog.Host(0)->setText(QStringLiteral("p.example.org"));
        dialog.ApplyProxy();
        EXPECT_EQ(systemList(), "http=p.example.org:80");
        dialog.UseProxy()->setChecked(false);
        dialog.ApplyProxy();
        EXPECT_EQ(systemList(), "");
    }
}

TEST_F(OptionsTest, ConnectionTestAgainstALocalServer)
{
    PageServer server;
    ASSERT_TRUE(server.isListening());
    const QUrl service(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
    {
        TFormOptionsAffichage dialog(Ini, service);
        QString verdict;
        AnswerNextMessage("BtnOk", &verdict);
        dialog.StartConnectionTest();
        ASSERT_TRUE(WaitFor([&] { return !dialog.Testing() && dialog.TestButton()->isEnabled(); }));
        EXPECT_EQ(dialog.ErrorCount(), 0);
        const QString transcript = dialog.Result()->toPlainText();
        EXPECT_TRUE(transcript.startsWith(QString(42, QLatin1Char('-'))));
        EXPECT_TRUE(transcript.contains(TranslateQ("qsTestOK") + QStringLiteral(" [status=200]")));
        EXPECT_TRUE(transcript.contains(QStringLiteral("healthy")));
        EXPECT_TRUE(transcript.contains(TranslateQ("qsInternetProperties")));
        ASSERT_EQ(server.Requests.size(), 2);
        // The tracking client's set-up request, then the web root it gave.
        EXPECT_TRUE(server.Requests[0].startsWith(QStringLiteral("GET /checkregister.asp?Prd=KX&"))) << server.Requests[0].toStdString();
        EXPECT_EQ(server.Requests[1], QStringLiteral("GET / HTTP/1.1"));
        EXPECT_TRUE(WaitFor([&] { return !verdict.isEmpty(); }));
        EXPECT_EQ(verdict, TranslateQ("qsNetTestCheckOK"));
    }
    // A refusing port: two error lines, the error verdict.
    const quint16 port = server.serverPort();
    server.close();
    {
        TFormOptionsAffichage dialog(Ini, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        QString verdict;
        AnswerNextMessage("BtnOk", &verdict);
        dialog.StartConnectionTest();
        ASSERT_TRUE(WaitFor([&] { return !dialog.Testing() && dialog.TestButton()->isEnabled(); }));
        EXPECT_EQ(dialog.ErrorCount(), 2);
        EXPECT_EQ(dialog.Result()->toPlainText().count(TranslateQ("qsTestError") + QStringLiteral(" [status=0]")), 2);
        EXPECT_TRUE(WaitFor([&] { return !verdict.isEmpty(); }));
        EXPECT_EQ(verdict, TranslateQ("qsNetTestCheckError"));
    }
    // No service at all: nothing is called, and the user is told where to give one.
    {
        TFormOptionsAffichage dialog(Ini, QUrl());
        QString verdict;
        AnswerNextMessage("BtnOk", &verdict);
        dialog.StartConnectionTest();
        EXPECT_TRUE(WaitFor([&] { return !verdict.isEmpty(); }));
        EXPECT_EQ(verdict, TranslateQ("qsTrackingServiceNotSet"));
        EXPECT_FALSE(dialog.Testing());
        EXPECT_TRUE(dialog.Result()->toPlainText().isEmpty());
    }
    // A service that never answers: each request gives up after "TimeOut_Track",
    // with the program's own text of the time-out.
    PageServer silent;
    silent.Silent = true;
    test_env::WriteFile(Ini, "[HOT]\r\nTimeOut_Track=300\r\n");
    {
        TFormOptionsAffichage dialog(Ini, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())));
        QString verdict;
        AnswerNextMessage("BtnOk", &verdict);
        auto* client = dialog.findChild<TTrackingActions*>(QStringLiteral("TestTrackingClient"));
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->TimeoutMs, 300);
        dialog.StartConnectionTest();
        ASSERT_TRUE(WaitFor([&] { return !dialog.Testing() && dialog.TestButton()->isEnabled(); }, 20000));
        EXPECT_EQ(dialog.ErrorCount(), 2);
        EXPECT_TRUE(dialog.Result()->toPlainText().contains(TranslateQ("qsInetError12002")))
            << dialog.Result()->toPlainText().toStdString();
        EXPECT_TRUE(WaitFor([&] { return !verdict.isEmpty(); }));
    }

}

// The menus, the page buttons and the help of the main window.
class HelpCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void open(const QUrl& url) { Opened << url; }
};

TEST_F(OptionsTest, FrameMenusPagesAndHelp)
{
    test_env::WriteFile(special_folders::ProgramFolder() + QStringLiteral("/Datas/Loc/fr/help/Chap1.htm"), "<html></html>");
    test_env::WriteFile(special_folders::ProgramFolder() + QStringLiteral("/Datas/Loc/fr/help/Chap313.htm"), "<html></html>");
    HelpCatcher help;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &help, "open");
    PrepareWindowStart(special_folders::ProgramFolder(), "fr", QStringLiteral("Menus"), "<html></html>");
    TMainForm form;
    auto menuEnabled = [&](const char* name) {
        QMenu* m = form.findChild<QMenu*>(QLatin1String(name));
        return m ? m->menuAction()->isEnabled() : form.findChild<QAction*>(QLatin1String(name))->isEnabled();
    };
    // Until the window's start is done (it opens a campaign), the commands
    // an opening locks wait; the save and the menus themselves do not.
    EXPECT_FALSE(menuEnabled("TBXItem54"));
    EXPECT_FALSE(menuEnabled("TBXImportTextFile"));
    EXPECT_TRUE(menuEnabled("TBXSaveCampaign"));
    EXPECT_TRUE(menuEnabled("TBXDestinataires"));
    form.show();
    form.SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return form.Startup().Started(); }));
    // A send locks the ten menus; bit 16 changes nothing.
    form.SetStateFlag(16, true);
    EXPECT_FALSE(form.HasStateFlag(16));
    form.SetStateFlag(msfSending, true);
    for (const char* name : LockedMenuNames())
        EXPECT_FALSE(menuEnabled(name)) << name;
    EXPECT_TRUE(menuEnabled("TBXHelp"));
    // Page buttons are refused while sending.
    form.PageButtonClicked(103);
    EXPECT_EQ(form.Notebook()->currentIndex(), 0);
    form.SetStateFlag(msfSending, false);
    for (const char* name : {"TBXCampagne", "EditItem", "TBXMessage", "TBXDestinataires", "TBXFiltres", "TBXTracking",
                             "TBXSendMailing"})
        EXPECT_TRUE(menuEnabled(name)) << name;
    // The history report comes back with the rest when the send ends.
    EXPECT_TRUE(menuEnabled("TBXItem54"));
    form.PageButtonClicked(103);
    EXPECT_EQ(form.Notebook()->currentIndex(), int(TMainForm::mpSend));
    EXPECT_TRUE(form.findChild<QAction*>(QStringLiteral("TBXItemEnvoi"))->isChecked());
    EXPECT_FALSE(form.findChild<QAction*>(QStringLiteral("TBXItemMessage"))->isChecked());
    // While sending, the send page keeps its tab.
    form.SetStateFlag(msfSending, true);
    form.SubPages(TMainForm::mpSend)->setCurrentIndex(2);
    EXPECT_EQ(form.SubPages(TMainForm::mpSend)->currentIndex(), 0);
    form.SetStateFlag(msfSending, false);
    // Every page reachable by name; the pictures page never shows.
    for (const char* page : {"nbpMessages", "nbpDestinataires", "nbpFiltres", "nbpEnvoi", "nbpResultats"}) {
        form.ShowMainPage(QLatin1String(page));
        EXPECT_EQ(form.Notebook()->currentWidget()->objectName(), QLatin1String(page));
    }
    EXPECT_FALSE(form.Notebook()->isTabVisible(TMainForm::mpImages));

    // Help: the text tab's chapter; an unknown key and a missing chapter open the first.
    form.Notebook()->setCurrentIndex(TMainForm::mpMessages);
    form.SubPages(TMainForm::mpMessages)->setCurrentIndex(3);
    EXPECT_EQ(HelpChapter(form.CurrentHelpIndex()), 313);
    form.ShowHelpChapter(HelpChapter(form.CurrentHelpIndex()));
    form.ShowHelpTopic("no such topic");
    form.ShowHelpTopic("HPTSSUIVI");
    ASSERT_EQ(help.Opened.size(), 3);
    EXPECT_TRUE(help.Opened[0].toLocalFile().endsWith(QStringLiteral("/fr/help/Chap313.htm")));
    EXPECT_TRUE(help.Opened[1].toLocalFile().endsWith(QStringLiteral("/fr/help/Chap1.htm")));
    EXPECT_TRUE(help.Opened[2].toLocalFile().endsWith(QStringLiteral("/fr/help/Chap1.htm")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    // With no program to open them (no opener on the PATH), F1's chapter and
    // the help's web entries say so, naming the page or the address.
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray("/nonexistent"));
        const bool hadDictionary = LanguageFilesLoaded();
        const std::vector<TLangRow> saved = LanguageRows();
        std::vector<TLangRow> rows = saved;
        rows.push_back({"qsNoProgramToOpen", "Aucun programme n'a pu ouvrir ce fichier :|%s", "No program could open this file:|%s", ""});
        rows.push_back({"qsNoProgramToOpenAddress", "Aucun programme n'a pu ouvrir cette adresse :|%s",
                        "No program could open this address:|%s", ""});
        rows.push_back({"~G", "https://www.kestrap.example/", "https://www.kestrap.example/", ""});
        SetLanguageRows(rows);
        TWindowWatch boxes(PressButton("BtnOk"));
        form.ShowHelpChapter(313);
        ASSERT_TRUE(WaitFor([&] { return boxes.Texts().size() == 1; }));
        form.findChild<QAction*>(QStringLiteral("TBXWebSite"))->trigger();
        ASSERT_TRUE(WaitFor([&] { return boxes.Texts().size() == 2; }));
        qputenv("PATH", path);
        if (hadDictionary)
            SetLanguageRows(saved);
        else
            CloseLanguageFiles();
        EXPECT_TRUE(boxes.Texts()[0].startsWith(QStringLiteral("Aucun programme n'a pu ouvrir ce fichier")));
        EXPECT_TRUE(boxes.Texts()[0].contains(QStringLiteral("/fr/help/Chap313.htm"))) << boxes.Texts()[0].toStdString();
        EXPECT_TRUE(boxes.Texts()[1].startsWith(QStringLiteral("Aucun programme n'a pu ouvrir cette adresse")));
        EXPECT_TRUE(boxes.Texts()[1].contains(QStringLiteral("https://www.kestrap.example/"))) << boxes.Texts()[1].toStdString();
    }

    // A recipient source shows the recipients page first, then its file
    // dialog (cancelled here).
    QAction* importText = form.findChild<QAction*>(QStringLiteral("TBXImportTextFile"));
    ASSERT_NE(importText, nullptr);
    EXPECT_TRUE(importText->isEnabled());
    TWindowWatch cancel([](QWidget* w, int) {
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
    });
    form.MenuItemClick(111);
    cancel.Stop();
    EXPECT_EQ(form.Notebook()->currentIndex(), int(TMainForm::mpRecipients));
    form.MenuItemClick(999);
}

// The update window: its page reads the service's answer through the
// window's external object; a downloaded installer whose digest matches
// becomes the window's result only once the user agrees to close and run
// it; declined, the file stays where the user is told.
TEST_F(OptionsTest, UpdateWindowShowsTheAnswerAndAsksBeforeTheInstaller)
{
    TShippedDictionary dictionary;  // the question is read as the user reads it
    SetPageLibraryRoot(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc"));
    https_test::TrustTestCertificate trust;
    https_test::HttpsServer server;
    const QByteArray installer = "#!/bin/sh\necho installing\n";
    server.ServeUpdate("/kestrap-setup.run", installer);
    server.Bodies["/answer.txt"] += "Version=2.1.0\nNotes=Envois plus rapides\nNotes=<b>Carte</b> revue\n";
    TUpdateClient client(QUrl(server.Url("/answer.txt")));
    int checked = -1;
    QObject::connect(&client, &TUpdateClient::Checked, [&](int r) { checked = r; });
    client.Check();
    ASSERT_TRUE(WaitFor([&] { return checked >= 0; }));
    ASSERT_EQ(checked, TUpdateClient::Available);
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex());

    for (const char* answer : {"BtnNo", "BtnYes"}) {
        TfShowDownload window(client, 1);
        EXPECT_TRUE(window.DownloadButton()->isEnabled());
        EXPECT_TRUE(window.ProgressBar()->isVisibleTo(&window));
        EXPECT_FALSE(window.FrontSecurity()->isActive());
        window.show();
        EXPECT_TRUE(window.FrontSecurity()->isActive());
        TPageHost& page = *window.Browser();
        ASSERT_TRUE(WaitFor([&] { return Eval(page, QStringLiteral("document.body.dataset.state")) == QLatin1String("1"); }));
        EXPECT_TRUE(page.url().path().startsWith(QStringLiteral("/fr/")));
        EXPECT_EQ(Eval(page, QStringLiteral("document.getElementById('version').textContent")), QStringLiteral("2.1.0"));
        EXPECT_EQ(Eval(page, QStringLiteral("document.getElementById('digest').textContent.replace(/ /g, '')")), digest);
        EXPECT_EQ(Eval(page, QStringLiteral("document.getElementById('host').textContent")), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(Eval(page, QStringLiteral("document.getElementById('file').textContent")), QStringLiteral("kestrap-setup.run"));
        // The service's notes are text: markup in them stays visible as written.
        EXPECT_EQ(Eval(page, QStringLiteral("document.querySelectorAll('#notes li')[1].textContent")),
                  QStringLiteral("<b>Carte</b> revue"));
        EXPECT_EQ(Eval(page, QStringLiteral("document.querySelectorAll('#notes b').length")), QStringLiteral("0"));

        // The question, then (declined) where the file stays.
        QStringList texts;
        TWindowWatch boxes([&](QWidget* box, int) {
            if (box->objectName() != QLatin1String("msgform"))
                return;
            if (HasWindowMessage(box))
                texts << WindowMessage(box);
            auto* b = box->findChild<QPushButton*>(QLatin1String(answer));
            if (!b)
                b = box->findChild<QPushButton*>(QStringLiteral("BtnOk"));
            if (b)
                b->click();
        });
        QTimer::singleShot(0, &window, [&] { window.DownloadButton()->click(); });
        const int result = window.exec();
        EXPECT_FALSE(window.FrontSecurity()->isActive());
        boxes.Stop();
        // The question names where the file came from and its digest; declined, where it stays.
        const bool yes = QLatin1String(answer) == QLatin1String("BtnYes");
        ASSERT_EQ(texts.size(), yes ? 1 : 2);
        EXPECT_TRUE(texts[0].contains(QStringLiteral("127.0.0.1"))) << texts[0].toStdString();
        EXPECT_TRUE(QString(texts[0]).remove(QLatin1Char(' ')).contains(digest)) << texts[0].toStdString();
        EXPECT_EQ(window.Installer(), QDir(TfShowDownload::DownloadFolder()).filePath(QStringLiteral("kestrap-setup.run")));
        EXPECT_EQ(test_env::ReadFile(window.Installer()), installer);
        EXPECT_EQ(result, yes ? TfShowDownload::mrInstallerReady : int(QDialog::Rejected));
        if (!yes) {
            EXPECT_TRUE(texts[1].contains(QFileInfo(window.Installer()).fileName())) << texts[1].toStdString();
        }
    }
}

// The about window shows the developer panel only while the typed text is
// the passphrase, and never shows the typed text itself.
TEST_F(OptionsTest, AboutPassphraseShowsThePanelAndStaysHidden)
{
    TAboutForm about(QStringLiteral("k2dev"), true);
    about.show();
    auto type = [&](const QString& text) {
        for (QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&about, &key);
        }
    };
    type(QStringLiteral("k2de"));
    EXPECT_FALSE(about.DeveloperPanel()->isVisible());
    type(QStringLiteral("v"));
    EXPECT_TRUE(about.DeveloperPanel()->isVisible());
    EXPECT_FALSE(about.windowTitle().contains(QStringLiteral("k2dev")));
    EXPECT_TRUE(about.windowTitle().contains(QStringLiteral("[*****]")));
    type(QStringLiteral("x"));
    EXPECT_FALSE(about.DeveloperPanel()->isVisible());
    EXPECT_FALSE(about.VersionLabel()->text().isEmpty());
    // Without a passphrase set, nothing typed opens the panel.
    TAboutForm plain(QString(), false);
    plain.show();
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString());
    QApplication::sendEvent(&plain, &key);
    EXPECT_FALSE(plain.DeveloperPanel()->isVisible());
    EXPECT_FALSE(plain.windowTitle().contains(QLatin1Char('[')));
}

// With "ShowKeys", a "pwhotline.txt" the developer put into the program
// folder is rewritten with the passphrase at each key; without the option
// or without the file nothing is written; the file goes at the end of the run.
TEST_F(OptionsTest, DeveloperHotlineFileHoldsThePassphrase)
{
    const QString hotline = special_folders::ProgramFolder() + QStringLiteral("/PwHotline.TXT");
    auto type = [](QWidget* w, const QString& text) {
        for (QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &key);
        }
    };
    {
        TAboutForm about(QStringLiteral("k2dev"), true);
        type(&about, QStringLiteral("a"));
        EXPECT_FALSE(QFile::exists(hotline)) << "never made by the program";
        test_env::WriteFile(hotline, "");
        type(&about, QStringLiteral("b"));
        EXPECT_EQ(test_env::ReadFile(hotline), QByteArray("k2dev\r\n"));
    }
    test_env::WriteFile(hotline, "");
    {
        TAboutForm quiet(QStringLiteral("k2dev"), false);
        type(&quiet, QStringLiteral("a"));
        EXPECT_EQ(test_env::ReadFile(hotline), QByteArray());
    }
    DeleteDeveloperHotline();
    EXPECT_FALSE(QFile::exists(hotline));
}

// The first start lays the shipped logo and sounds where the user finds
// them: the logo in the application-data folder, which the message's logo
// is read from, the sounds in the music folder. In French the Recipients
// menu offers the online address directory beside the sources.
TEST(FirstStart, LogoSoundsAndTheAddressDirectory)
{
    const QString shipped = QStringLiteral(KESTRAP_BIN_DIR "/Datas/");
    ASSERT_TRUE(QFileInfo(shipped + QStringLiteral("logo.gif")).isFile());
    const QStringList sounds = QDir(shipped + QStringLiteral("Sounds")).entryList(QDir::Files);
    ASSERT_FALSE(sounds.isEmpty());
    HelpCatcher opened;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
    const bool loaded = LanguageFilesLoaded();
    const std::vector<TLangRow> rows = loaded ? LanguageRows() : std::vector<TLangRow>{};
    for (const char* language : {"fr", "us"}) {
        PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), language, QStringLiteral("Premier"), "<html></html>");
        OpenLanguageFiles();  // the shipped dictionary, with its addresses
        SetLanguage(language);
        TMainForm* form = StartMainWindow();
        const QByteArray logo = test_env::ReadFile(shipped + QStringLiteral("logo.gif"));
        EXPECT_TRUE(logo.startsWith("GIF89a"));
        EXPECT_EQ(test_env::ReadFile(AppDataProductFolder() + QStringLiteral("logo.gif")), logo);
        EXPECT_EQ(form->Content().LogoPicture(), logo);
        const QString music = GetSpecialFolder(TSpecialFolder::MyMusic) + QStringLiteral("Sounds/");
        for (const QString& sound : sounds)
            EXPECT_EQ(test_env::ReadFile(music + sound), test_env::ReadFile(shipped + QStringLiteral("Sounds/") + sound))
                << sound.toStdString();

        QAction* directory = form->findChild<QAction*>(QStringLiteral("TBXItemEmailReference"));
        ASSERT_NE(directory, nullptr);
        const bool french = std::string(language) == "fr";
        EXPECT_EQ(directory->isVisible(), french) << language;
        EXPECT_TRUE(form->findChild<QMenu*>(QStringLiteral("TBXDestinataires"))->actions().contains(directory));
        if (french) {
            directory->trigger();
            ASSERT_EQ(opened.Opened.size(), 1);
            EXPECT_EQ(opened.Opened[0].toString().toStdString(), TranslateRefs("~EmailReference"));
        }
        CloseMainWindowUnchanged(form);
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // The dictionary as the other tests found it.
    if (loaded)
        SetLanguageRows(rows);
    else
        CloseLanguageFiles();
    SetLanguage("fr");
}

#include "shell_options_test.moc"
