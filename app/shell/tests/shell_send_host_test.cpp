// The sending stage and the recipient list as the main window hosts them,
// with the real pages in a real browser engine: the send settings a campaign
// starts with, the check list before a send, the history of the sessions, the
// tracked links, the merge-field menus, the status-bar counts and the watcher
// of the recipient file.
#include "app/shell/tests/window_start.h"
#include "app/campaigns/campaign_settings.h"
#include "platform/profile_ini.h"
#include "sending/check_list.h"
#include "foundation/format_size.h"
#include "platform/cp1252.h"
#include "sending/spam_check.h"
#include "sending/verdict_form.h"
#include "foundation/testing/page_testing.h"
#include "app/shell/frame/main_form.h"
#include "foundation/testing/window_watch.h"
#include "app/shell/message/main_content.h"
#include "content/content_header_view.h"
#include "app/shell/frame/program.h"
#include "app/shell/recipients/main_recipients.h"
#include "app/shell/recipients/recipients_host.h"
#include "app/shell/sending/send_host.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "datalist/data_list.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/key_view.h"
#include "datalist/content_kinds.h"
#include "datalist/key_spec.h"
#include "foundation/digests.h"
#include "tracking/results_merge.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "foundation/msg_dialog.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"
#include "recipients/blacklist.h"
#include "recipients/recipient_list.h"
#include "sending/check_form.h"
#include "sending/msg_builder.h"
#include "tracking/service/tracking_service.h"
#include "tracking/results_window.h"
#include "tracking/report/stats_view.h"
#include "foundation/data_folder.h"
#include "test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QTabWidget>
#include <QAction>
#include <QColor>
#include <QLocale>
#include <QDialog>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebEnginePage>
#include <QPushButton>
#include <QPlainTextEdit>
#include <gtest/gtest.h>
#include "foundation/testing/scripted_server.h"
#include "tracking/tracking_actions.h"

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

class SendHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program = test_env::NewFolder(QStringLiteral("program"));
        // The dictionary, so that the status texts are the real ones.
        QFile dictionary(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/languages.bdd"));
        if (dictionary.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = dictionary.readAll();
            std::vector<TLangRow> rows;
            ParseLanguageFile(std::string_view(bytes.constData(), size_t(bytes.size())), rows);
            SetLanguageRows(std::move(rows));
        }
        Campaign = PrepareWindowStart(
            Program, "fr", QStringLiteral("Printemps"),
            "<html><body><p>Bonjour {Name}</p><a href=\"http://shop.example.org/promo\">Promo</a></body></html>");
        test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                            "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\n");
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
        return *Form;
    }
    // Sends to the server "simul", which reports every address as sent.
    void UseSimul(TMainSendHost& host, uint8_t checkBits)
    {
        host.Settings().Smtp.Server = "simul";
        host.Settings().Smtp.Sender = "shop@example.org";
        host.Settings().CheckListBits = checkBits;
        host.SetCampaignModified();
        host.Refresh();  // the pages show what the send reads back
    }
    QString Page(int page, const QString& script) { return Eval(*Form->StartPage(page), script); }
    QString Program, Campaign;
    TMainForm* Form = nullptr;
};

}  // namespace

// Every sending setting the page shows goes to the page and comes back.
TEST(SendSettingsCopy, EverySettingGoesToThePageAndBack)
{
    TCampaignSettings s;
    s.Smtp.Server = "smtp.example.org";
    s.Smtp.Port = 587;
    s.TestAddresses = "test@example.org";
    s.LogUse = !s.LogUse;
    s.QuickSend = !s.QuickSend;
    s.PauseCount = 750;
    s.PauseKind = 4;
    s.MaxCount = 1200;
    s.SetupFlags = 0x5A;
    s.CheckListBits = 62;
    s.TrackingActive = !s.TrackingActive;
    s.TrackingOptions = 3;
    s.UnsubscribeKind = 2;
    s.UnsubscribeTheme = 7;
    s.SendCount = 11;
    s.FilteredCount = 12;
    s.SessionCount = 13;
    TSendPageSettings page;
    CopySendSettings(page, s);
    TCampaignSettings back;
    CopySendSettings(back, page);
    EXPECT_EQ(back.Smtp.Server, s.Smtp.Server);
    EXPECT_EQ(back.Smtp.Port, s.Smtp.Port);
    EXPECT_EQ(back.TestAddresses, s.TestAddresses);
    EXPECT_EQ(back.LogUse, s.LogUse);
    EXPECT_EQ(back.QuickSend, s.QuickSend);
    EXPECT_EQ(back.PauseCount, s.PauseCount);
    EXPECT_EQ(back.PauseKind, s.PauseKind);
    EXPECT_EQ(back.MaxCount, s.MaxCount);
    EXPECT_EQ(back.SetupFlags, s.SetupFlags);
    EXPECT_EQ(back.CheckListBits, s.CheckListBits);
    EXPECT_EQ(back.TrackingActive, s.TrackingActive);
    EXPECT_EQ(back.TrackingOptions, s.TrackingOptions);
    EXPECT_EQ(back.UnsubscribeKind, s.UnsubscribeKind);
    EXPECT_EQ(back.UnsubscribeTheme, s.UnsubscribeTheme);
    EXPECT_EQ(back.SendCount, s.SendCount);
    EXPECT_EQ(back.FilteredCount, s.FilteredCount);
    EXPECT_EQ(back.SessionCount, s.SessionCount);
}

// The window starts with the program's send defaults (a pause of 1000
// messages for 10 minutes), and a campaign's own settings reach the pages
// once they are loaded, with the unsubscribe lists filled.
TEST_F(SendHostTest, SendSettingsReachTheLoadedPages)
{
    {
        TMainForm fresh;
        const TCampaignSettings& s = fresh.Store().Data().Prefs.Settings;
        EXPECT_EQ(s.PauseCount, 1000);
        EXPECT_EQ(s.PauseKind, 5);
        EXPECT_TRUE(s.QuickSend);
        EXPECT_TRUE(s.LogUse);
        EXPECT_EQ(s.CheckListBits, 63);
    }
    {
        TCampaignPrefs prefs;
        prefs.Settings.PauseCount = 750;
        prefs.Settings.PauseKind = 4;
        prefs.Settings.TrackingActive = true;
        ProfileIni ini(Campaign + QStringLiteral("/Preferences.ini"));
        WritePreferences(ini, prefs, TPasswordCodec{});
    }
    TMainForm& form = Open();
    ASSERT_TRUE(WaitFor([&] {
        return Page(TMainForm::pgSend, QStringLiteral("document.getElementById('ComboUnsubscribeKind').options.length")) ==
               QLatin1String("3");
    }));
    EXPECT_EQ(Page(TMainForm::pgSend, QStringLiteral("document.getElementById('EditNbBeforeSuspend').value")),
              QStringLiteral("750"));
    EXPECT_EQ(Page(TMainForm::pgSend, QStringLiteral("document.getElementById('ComboSuspendDuration').selectedIndex")),
              QStringLiteral("4"));
    EXPECT_EQ(Page(TMainForm::pgSend, QStringLiteral("document.getElementById('ComboUnsubscribeTheme').options[0].text")),
              cp1252::ToQString(Translate("qsdefaultUSBTheme")));
    // The same lists in the tracking menu; the check list has its entries.
    QMenu* kinds = form.findChild<QMenu*>(QStringLiteral("TBXSubUSBTypes"));
    ASSERT_NE(kinds, nullptr);
    EXPECT_EQ(kinds->actions().size(), 3);
    EXPECT_TRUE(kinds->actions().at(0)->isChecked());
    QAction* dest = form.findChild<QAction*>(QStringLiteral("CheckDestItem"));
    ASSERT_NE(dest, nullptr);
    EXPECT_TRUE(dest->isChecked());
    dest->trigger();
    EXPECT_EQ(form.Store().Data().Prefs.Settings.CheckListBits, 62);
    EXPECT_TRUE(form.findChild<QAction*>(QStringLiteral("CheckListAllitem"))->isEnabled());

    // What the user left in force is the next run's default.
    TShellSettings saved;
    form.SendHost().CollectSendDefaults(saved);
    EXPECT_EQ(saved.CheckList, 62);
    EXPECT_EQ(saved.PauseCount, 750);
    form.SetCampaignModified(false);
}

// The check list answers from the open campaign; without the spam library
// its spam section says so.
TEST_F(SendHostTest, CheckListFactsComeFromTheOpenCampaign)
{
    // A picture whose download fails (nothing listens on port 1) has no data.
    test_env::WriteFile(Campaign + QStringLiteral("/Html/Content.html"),
                        "<html><body><p>Bonjour {Name}</p><img src=\"http://127.0.0.1:1/logo.gif\"></body></html>");
    TMainForm& form = Open();
    TMainSendHost& host = form.SendHost();
    ASSERT_TRUE(WaitFor([&] { return form.Content().HeaderView() && form.Content().HeaderView()->Ready(); }));
    // The header as a campaign file holds it, shown on the header page.
    form.Store().Data().HeaderLines = {"From=Boutique <shop@example.org>", "Subject=Soldes", "Date={$DATE}"};
    form.Content().AfterLoad(form.Store().Data());
    UseSimul(host, 63);
    const TCheckFacts f = host.CheckFacts(true);
    EXPECT_TRUE(f.TestSession);
    EXPECT_TRUE(f.HasRecipientFile);
    EXPECT_EQ(f.RowCount, 2);
    EXPECT_TRUE(f.Personalised);  // {Name} is a column
    EXPECT_TRUE(f.HtmlHasContent);
    EXPECT_GT(f.MessageSize, 100);
    // The check list and the status bar show one figure, from one build.
    EXPECT_EQ(f.MessageSize, form.MessageSize());
    const QString shown = form.findChild<QLabel*>(QStringLiteral("PanelMsgSize"))->text();
    const QString size = cp1252::ToQString(FormatSize(f.MessageSize));
    EXPECT_TRUE(shown.endsWith(size)) << shown.toStdString() << " / " << size.toStdString();
    // While the list is open, another build (its random boundaries may
    // round the other way) leaves the status bar on the list's figure; a
    // new measure of the list itself still reaches it.
    form.HoldSizeStatus(true);
    for (int i = 0; i < 20; ++i) {
        host.ShowMessageSize();
        EXPECT_EQ(form.MessageSize(), f.MessageSize);
    }
    int again = 0;
    for (int i = 0; i < 20; ++i) {
        again = host.CheckFacts(true).MessageSize;
        EXPECT_EQ(form.MessageSize(), again);
    }
    form.HoldSizeStatus(false);
    EXPECT_EQ(f.FromEmail, "shop@example.org");
    EXPECT_EQ(f.Subject, "Soldes");
    EXPECT_EQ(f.Date, "{$DATE}");
    EXPECT_EQ(f.SmtpServer, "simul");
    EXPECT_EQ(f.PauseCount, host.Settings().PauseCount);
    EXPECT_EQ(f.SpamVerdict, int(svNoLibrary));
    EXPECT_EQ(host.SpamVerdictOfMessage(), int(svNoLibrary));
    EXPECT_EQ(f.ObjectCount, 1);
    EXPECT_EQ(f.MissingDataCount, 1);
    form.SetCampaignModified(false);
}

// With the spam library in the program folder, the window rates the current
// row's message through it: a personalised campaign is rated on what it says,
// a plain letter on the senders it names, and the developer's scan shows the
// same verdict with its score.
TEST_F(SendHostTest, TheProgramsSpamLibraryRatesTheCurrentRowsMessage)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRAP_BIN_DIR "/libZuzidudo.so"),
                            Program + QStringLiteral("/libZuzidudo.so")));
    TMainForm& form = Open();
    TMainSendHost& host = form.SendHost();
    ASSERT_TRUE(WaitFor([&] { return form.Content().HeaderView() && form.Content().HeaderView()->Ready(); }));
    // The spam check command shows the verdict and nothing else.
    const auto verdictShown = [&] {
        QString said;
        TWindowWatch reader;
        reader.OnEach<TFormZuziDudo>([&](TFormZuziDudo* verdict) {
            said = verdict->MessageText();
            verdict->accept();
        });
        form.findChild<QAction*>(QStringLiteral("TBXZuzidudo"))->trigger();
        EXPECT_EQ(reader.Count(), 1) << reader.Names().join(u',').toStdString();
        return said;
    };
    form.Store().Data().HeaderLines = {"From=Julie Martin <julie@example.org>", "Subject=Notre sortie de samedi"};
    form.Content().AfterLoad(form.Store().Data());
    EXPECT_EQ(host.SpamVerdictOfMessage(), int(svHam));
    const QString clean = form.ScanSelectedMessage();
    EXPECT_TRUE(clean.startsWith(QStringLiteral("Pas un courrier"))) << clean.toStdString();

    // The same letter from a lottery's sender with a claims desk to answer to.
    form.Store().Data().HeaderLines = {"From=Loterie Nationale <lottery@example.org>",
                                       "Reply-To=Service des gains <claims@example.org>",
                                       "Subject=Notre sortie de samedi"};
    form.Content().AfterLoad(form.Store().Data());
    EXPECT_EQ(verdictShown(), TranslateQ("qsCheck48")) << form.ScanSelectedMessage().toStdString();
    form.Store().Data().HeaderLines = {"From=Julie Martin <julie@example.org>", "Subject=Notre sortie de samedi"};
    form.Content().AfterLoad(form.Store().Data());
    EXPECT_EQ(verdictShown(), TranslateQ("qsCheck49")) << form.ScanSelectedMessage().toStdString();

    TCampaignData& d = form.Store().Data();
    d.HtmlBody = "<html><body><p>Bonjour {Name}</p><p>Cheap viagra and cialis, online casino: 100% free, no "
                 "prescription. Click here to order now!</p></body></html>";
    d.TextPart = "Bonjour {Name}, cheap viagra and cialis, online casino: 100% free, no prescription.";
    form.Content().AfterLoad(form.Store().Data());
    EXPECT_EQ(host.SpamVerdictOfMessage(), int(svSpam));
    const QString spam = form.ScanSelectedMessage();
    EXPECT_TRUE(spam.startsWith(QStringLiteral("Courrier ind"))) << spam.toStdString();

    // The check list's spam section gives the command's verdict.
    EXPECT_EQ(verdictShown(), TranslateQ("qsCheck48"));
    UseSimul(host, 63);
    const TCheckFacts facts = host.CheckFacts(false);
    EXPECT_EQ(facts.SpamVerdict, int(svSpam));
    EXPECT_TRUE(CheckListSection(QStringLiteral("SectionZuziDudoSPAM"), facts).toBool());
    EXPECT_FALSE(CheckListSection(QStringLiteral("SectionZuziDudoHAM"), facts).toBool());
    form.SetCampaignModified(false);
}

// A new campaign starts tracked with its openings watched, whatever the
// campaign before it chose; a user who said for good that tracking is not
// wanted gets it off. Switching tracking on from the message forgets that.
TEST_F(SendHostTest, NewCampaignsStartWithTheTrackingChoice)
{
    TMainForm& form = Open();
    TMainSendHost& host = form.SendHost();
    TCampaignData& d = form.Store().Data();
    host.SetTrackingActive(false);
    host.SetTrackingOptions(0);
    host.Refresh();
    ASSERT_FALSE(d.Prefs.Settings.TrackingActive);
    form.SetCampaignModified(false);
    ASSERT_TRUE(form.Store().CreateCampaign(test_env::NewFolder(QStringLiteral("Campaigns/Suivante")), true, false));
    EXPECT_TRUE(d.Prefs.Settings.TrackingActive);
    EXPECT_TRUE(d.Prefs.Settings.TrackingOptions & 1);
    ASSERT_GE(d.Lists.Tracked.IndexOfId(-1), 0);
    EXPECT_TRUE(d.Lists.Tracked.At(d.Lists.Tracked.IndexOfId(-1)).Tracked);
    EXPECT_TRUE(host.Settings().TrackingActive);  // the sending page shows it
    EXPECT_EQ(Page(TMainForm::pgSend, QStringLiteral("String(document.getElementById('CheckStatsActive').checked)")),
              "true");

    form.SetNoMoreTrackingAsk(true);
    ASSERT_TRUE(form.Store().CreateCampaign(test_env::NewFolder(QStringLiteral("Campaigns/SansSuivi")), true, false));
    EXPECT_FALSE(d.Prefs.Settings.TrackingActive);
    EXPECT_TRUE(form.NoMoreTrackingAsk());

    // A link followed from the message switches tracking on, and the choice
    // made for good is forgotten.
    form.Content().SetTrackingActive();
    EXPECT_TRUE(d.Prefs.Settings.TrackingActive);
    EXPECT_TRUE(host.Settings().TrackingActive);
    EXPECT_FALSE(form.NoMoreTrackingAsk());
    form.SetCampaignModified(false);
}

// Without a check list to name them, the send itself asks about the
// characters the campaign's charset cannot hold: Cancel sends nothing, No
// sends as it is, Yes switches the campaign to UTF-8 first.
TEST_F(SendHostTest, ASendWithoutCheckListAsksAboutLostCharacters)
{
    TMainForm& form = Open();
    TMainSendHost& host = form.SendHost();
    ASSERT_TRUE(WaitFor([&] { return form.Content().HeaderView() && form.Content().HeaderView()->Ready(); }));
    TCampaignData& d = form.Store().Data();
    d.HeaderLines = {"From=Shop <shop@example.org>", "To={Name} <{Email}>", "Subject=Soldes \x96 \x80 10"};
    form.Content().AfterLoad(d);
    UseSimul(host, 0);
    ASSERT_EQ(form.Content().Model().Charset, "ISO-8859-1");
    QStringList asked;
    int answer = mrCancel;
    TWindowWatch box([&](QWidget* modal, int) {
        if (HasWindowMessage(modal))
            asked << WindowMessage(modal);
        const char* button = answer == mrYes ? "BtnYes" : answer == mrNo ? "BtnNo" : answer == mrCancel ? "BtnCancel" : "BtnOk";
        if (auto* b = modal->findChild<QPushButton*>(QLatin1String(button)); b && b->isVisible())
            b->click();
        else if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("BtnOk")))
            ok->click();
    });
    host.PrepareAndSend(false);
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_TRUE(asked.front().contains(QStringLiteral("ISO-8859-1"))) << asked.front().toStdString();
    EXPECT_TRUE(asked.front().contains(QStringLiteral("\u00ab \u2013 \u00bb, \u00ab \u20ac \u00bb")))
        << asked.front().toStdString();
    EXPECT_EQ(host.SentRowCount(), 0);  // Cancel: nothing went out
    answer = mrYes;
    asked.clear();
    host.PrepareAndSend(false);
    box.Stop();
    EXPECT_EQ(form.Content().Model().Charset, "utf-8");
    EXPECT_EQ(host.SentRowCount(), 2);
    form.SetCampaignModified(false);
}

// The check list leads where its remarks point: "See the links" opens the
// message page on its links tab, and the window closes without a send.
TEST_F(SendHostTest, TheCheckListsLinksEntryOpensTheLinksTab)
{
    TMainForm& form = Open();
    TMainSendHost& host = form.SendHost();
    host.Settings().CheckListBits = clTracking;
    host.SetCampaignModified();
    form.Notebook()->setCurrentIndex(TMainForm::mpSend);
    bool clicked = false;
    TWindowWatch clicker;
    clicker.OnNext<TCheckForm>([&](TCheckForm* check) {
        const QPointer<TCheckForm> w = check;
        TPageHost& page = *check->Viewer();
        const bool offered = WaitFor([&] {
            return !w || Eval(page, QStringLiteral("document.body ? document.body.innerText : ''")).contains(QStringLiteral("Voir les liens"));
        });
        if (offered && w) {
            clicked = true;
            page.page()->runJavaScript(QStringLiteral("document.querySelector('a[href=\"%links%\"]').click();"));
            WaitFor([&] { return !w || !w->isVisible(); }, 5000);
        }
        if (w && w->isVisible())
            w->reject();  // the link led nowhere: the window would stay open
    });
    host.CheckListNow();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(form.Notebook()->currentIndex(), int(TMainForm::mpMessages));
    EXPECT_EQ(form.SubPages(TMainForm::mpMessages)->currentWidget()->objectName(), QStringLiteral("tsLinks"));
    form.SetCampaignModified(false);
}

// A send waits on the check list: given up, nothing goes out; confirmed with
// "hide next time", the send goes out and the next one asks nothing.
TEST_F(SendHostTest, CheckListGatesTheSendFromTheWindow)
{
    TMainForm& form = Open();
    TMainSendHost& host = form.SendHost();
    UseSimul(host, clRecipients);
    int shown = 0;
    bool confirm = false;
    TWindowWatch answer;
    answer.OnEach<TCheckForm>([&](TCheckForm* check) {
        ++shown;
        if (confirm) {
            check->HideBox()->setChecked(true);
            check->OkButClick();
        } else {
            check->reject();
        }
    });
    host.PrepareAndSend(false);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(host.SentRowCount(), 0);

    confirm = true;
    host.PrepareAndSend(false);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(host.SentRowCount(), 2);
    EXPECT_EQ(form.Store().Data().Prefs.Settings.CheckListBits, 0);
    host.ClearSentFlags();
    host.PrepareAndSend(false);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(host.SentRowCount(), 2);
    form.SetCampaignModified(false);
}

// Every session gets its entry under the day's entry, with its lines.
TEST_F(SendHostTest, SessionsWriteTheirHistory)
{
    TMainForm& form = Open();
    TMainSendHost& host = form.SendHost();
    UseSimul(host, 0);
    host.PrepareAndSend(false);
    host.ClearSentFlags();
    host.PrepareAndSend(false);
    const auto& roots = form.Store().Data().History.Roots();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].Text, Translate("qsHistorycaption"));
    ASSERT_EQ(roots[0].Children.size(), 1u);  // one day
    const auto& sessions = roots[0].Children[0].Children;
    ASSERT_EQ(sessions.size(), 2u);
    const auto has = [](const THistoryNode& session, const std::string& start) {
        for (const auto& line : session.Children)
            if (line.Text.rfind(start, 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(has(sessions[1], Translate("qsSmtpServer") + " simul"));
    EXPECT_TRUE(has(sessions[1], Translate("qsSendModeSMTP")));
    // Saved beside the campaign.
    EXPECT_TRUE(test_env::ReadFile(Campaign + QStringLiteral("/History.datas")).contains("\t\t"));
    form.SetCampaignModified(false);
}

// The HTML history of a campaign never sent says so, in either language,
// and writes no report.
TEST_F(SendHostTest, HistoryOfACampaignNeverSentSaysSo)
{
    for (const char* language : {"fr", "us"}) {
        SCOPED_TRACE(language);
        SetLanguage(language);
        TMainForm& form = Open();
        ASSERT_TRUE(form.Store().Data().History.Roots().empty());
        TWindowWatch boxes(PressButton("BtnOk"));
        form.findChild<QAction*>(QStringLiteral("TBXItem54"))->trigger();
        ASSERT_EQ(boxes.Texts().size(), 1);
        EXPECT_EQ(boxes.Texts()[0], TranslateQ("qsHistoryEmpty"));
        EXPECT_FALSE(QFileInfo::exists(Campaign + QStringLiteral("/Report.html")));
        form.SetCampaignModified(false);
        delete Form;
        Form = nullptr;
    }
    SetLanguage("fr");
}

// Tracked links are rewritten only with the service's addresses; without
// them the message keeps its plain links. The reset clears hits and flags.
TEST_F(SendHostTest, TrackedLinksNeedTheServiceAddresses)
{
    TMainForm& form = Open();
    TMainSendHost& host = form.SendHost();
    TCampaignData& d = form.Store().Data();
    d.Prefs.Settings.TrackingActive = true;
    host.Refresh();
    d.Lists.Tracked.TrackLink("http://shop.example.org/promo", false);
    std::string address;
    std::string plain = host.PreviewMessage(true, address);
    EXPECT_EQ(address, "ann@example.org");
    EXPECT_NE(plain.find("http://shop.example.org/promo"), std::string::npos);

    SetServiceAddressSource([] {
        return TServiceAddresses{"http://track.example.net/h?", "http://track.example.net/u?", "http://track.example.net/p/", "K"};
    });
    const std::string tracked = host.PreviewMessage(true, address);
    EXPECT_NE(tracked.find("http://track.example.net/h?"), std::string::npos);
    EXPECT_EQ(host.PageBaseAddress(), "http://track.example.net/p/");

    // The openings picture goes with the openings entry tracked and the
    // openings option on, never with one of them only.
    TTrackedLinks& table = d.Lists.Tracked;
    if (table.IndexOfId(-1) < 0)
        table.Insert(0, {"-1", false, false, -1, 0});
    const uint8_t options = d.Prefs.Settings.TrackingOptions;
    for (const bool entry : {false, true})
        for (const bool option : {false, true}) {
            table.At(table.IndexOfId(-1)).Tracked = entry;
            d.Prefs.Settings.TrackingOptions = option ? (options | 1) : (options & ~1);
            const std::string html = host.PreviewMessage(true, address);
            // As the message carries it (quoted-printable).
            EXPECT_EQ(html.find("width=3D\"1\" height=3D\"1\"") != std::string::npos, entry && option)
                << "entry " << entry << " option " << option;
        }
    d.Prefs.Settings.TrackingOptions = options;

    // A send marks the rows; the reset of the results clears them again.
    UseSimul(host, 0);
    host.PrepareAndSend(false);
    EXPECT_EQ(host.SentRowCount(), 2);
    TDataList& list = form.RecipientsPage().List().List();
    const int hit = list.Fields().IndexOfName("-1");
    ASSERT_GE(hit, 0);
    list.GetRow(0)->SetField(hit, "1");
    host.ResetTrackingResults();
    EXPECT_EQ(host.SentRowCount(), 0);
    EXPECT_EQ(list.GetRow(0)->GetField(hit), "");
    EXPECT_TRUE(d.Prefs.Settings.StartSendCmp.empty());
    form.SetCampaignModified(false);
}

// With the tracking service of the settings, the open campaign is made
// known to it once tracking is on, and a send's links then point to it.
TEST_F(SendHostTest, OpenCampaignRegisteredWithTheService)
{
    TTrackingService service(Program + QStringLiteral("/tracking.sqlite"));
    ASSERT_NE(service.Start(QStringLiteral("127.0.0.1"), 0), 0);
    const QString ini = OptionsIniPath();
    QDir().mkpath(QFileInfo(ini).absolutePath());
    test_env::WriteFile(ini, "[Tracking]\r\nService=" + service.Base().toUtf8() + "\r\nForceConnected=1\r\n");

    TMainForm& form = Open();
    TCampaignData& d = form.Store().Data();
    ASSERT_FALSE(d.Prefs.Settings.CampaignId.empty());
    EXPECT_TRUE(ServiceAddresses().HitURL.empty());  // tracking is off: nothing asked
    d.Prefs.Settings.TrackingActive = true;
    d.Lists.Tracked.TrackLink("http://shop.example.org/promo", false);
    form.TrackingHost().RegisterOpenCampaign();
    ASSERT_TRUE(WaitFor([] { return !ServiceAddresses().HitURL.empty(); }));
    const TServiceAddresses a = ServiceAddresses();
    EXPECT_EQ(a.HitURL, service.Base().toStdString() + "hit?");
    EXPECT_FALSE(a.Key.empty());

    std::string address;
    std::string message = form.SendHost().PreviewMessage(true, address);
    // The message's body is quoted-printable: its soft breaks and "=3D" undone.
    for (size_t p; (p = message.find("=\r\n")) != std::string::npos;) message.erase(p, 3);
    for (size_t p; (p = message.find("=3D")) != std::string::npos;) message.replace(p, 3, "=");
    const size_t at = message.find(service.Base().toStdString() + "hit?");
    ASSERT_NE(at, std::string::npos);
    const std::string link = message.substr(at, message.find('"', at) - at);

    // Ann clicks; the Tracking menu's download brings her click into the grid.
    QNetworkAccessManager net;
    QNetworkReply* reply = net.get(QNetworkRequest(QUrl(QString::fromStdString(link))));
    ASSERT_TRUE(WaitFor([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
    form.TrackingHost().OnResultsWindow = [](QDialog& window) {
        auto* timer = new QTimer(&window);
        QObject::connect(timer, &QTimer::timeout, &window, [&window] {
            if (static_cast<TFormUpdateResults&>(window).Status() != 0) window.reject();
        });
        timer->start(50);
    };
    QAction* download = form.findChild<QAction*>(QStringLiteral("TBXItemUpdateResultats"));
    ASSERT_NE(download, nullptr);
    EXPECT_TRUE(download->isEnabled());
    EXPECT_EQ(form.TrackingHost().DownloadResults(), int(TResultsDownload::rsDownloaded));
    TDataList& list = form.RecipientsPage().List().List();
    ASSERT_FALSE(d.Lists.Tracked.Items().empty());
    const int hit = list.Fields().IndexOfName(std::to_string(d.Lists.Tracked.Items().front().Id));
    ASSERT_GE(hit, 0) << d.Lists.Tracked.Items().front().Id;
    EXPECT_EQ(list.GetRow(0)->GetField(hit), "1");
    EXPECT_EQ(list.GetRow(1)->GetField(hit), "");
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}

// The field menus list the columns with the current row's values, the
// status bar counts the rows, and a file changed on disk is offered again
// once per change.
TEST_F(SendHostTest, RecipientListFeedsMenusCountsAndWatcher)
{
    TMainForm& form = Open();
    TMainRecipientsHost& rh = form.RecipientsPage().ListHost();
    EXPECT_EQ(rh.RecipientsPanel()->text(), QStringLiteral("2 destinataire(s)"));
    EXPECT_EQ(rh.BlacklistsPanel()->text(), QStringLiteral("Liste noire : 0 adresse(s), 0 domaine(s)"));

    QMenu* fields = form.findChild<QMenu*>(QStringLiteral("TBXChampEdit"));
    ASSERT_NE(fields, nullptr);
    // The first row is the current one: the menus show its values.
    TDataView* grid = form.RecipientsPage().Grid();
    grid->SelectCell(grid->ColOfField(1), 0, true);
    ASSERT_EQ(grid->FocusRow(), 0);
    rh.BuildFieldMenus();
    QStringList captions;
    for (QAction* a : fields->actions())
        captions << a->text();
    ASSERT_EQ(captions.size(), 2) << captions.join(QLatin1Char('|')).toStdString();  // no sent, digest or link column
    EXPECT_TRUE(captions[0].startsWith(QStringLiteral("{Email}")));
    EXPECT_TRUE(captions[1].startsWith(QStringLiteral("{Name}")));
    EXPECT_EQ(fields->actions()[1]->statusTip(), QStringLiteral("{Name}"));
    EXPECT_EQ(captions[1], QStringLiteral("{Name} = Ann"));

    const QString file = Campaign + QStringLiteral("/Recipients/Recipients.txt");
    auto rewrite = [&](const QByteArray& rows, int seconds) {
        test_env::WriteFile(file, "Email\tName\r\n" + rows);
        QFile f(file);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime);
    };
    int asked = 0;
    rewrite("ann@example.org\tAnn\r\nbob@example.org\tBob\r\ncat@example.org\tCat\r\n", 5);
    rh.FileChangeTick([&] { ++asked; return false; });
    rh.FileChangeTick([&] { ++asked; return false; });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(form.RecipientsPage().List().List().GetRowCount(), 2);
    rewrite("ann@example.org\tAnn\r\nbob@example.org\tBob\r\ncat@example.org\tCat\r\n", 10);
    rh.FileChangeTick([&] { ++asked; return true; });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(form.RecipientsPage().List().List().GetRowCount(), 3);
    EXPECT_EQ(rh.RecipientsPanel()->text(), QStringLiteral("3 destinataire(s)"));

    // A file the loader refuses is said so, and the next save leaves it whole.
    rewrite("ann@example.org\t" + QByteArray(70000, 'x') + "\r\n", 15);
    const qint64 size = QFileInfo(file).size();
    {
        TWindowWatch boxes(PressButton("BtnOk"));
        rh.FileChangeTick([&] { ++asked; return true; });
        ASSERT_EQ(boxes.Texts().size(), 1);
        EXPECT_TRUE(boxes.Texts()[0].contains(QStringLiteral("65"))) << boxes.Texts()[0].toStdString();
        form.SaveCampaign();
    }
    EXPECT_EQ(QFileInfo(file).size(), size);
    form.SetCampaignModified(false);
}

// A load keeps the index shown: the domain index on the recipients page, the
// sent index on the results page, keyed again on the new list's columns.
TEST_F(SendHostTest, LoadKeepsTheIndexShown)
{
    TMainForm& form = Open();
    TMainRecipients& host = form.RecipientsPage().GridHost();
    TDataList& list = form.RecipientsPage().List().List();
    const QString file = Campaign + QStringLiteral("/Recipients/Recipients.txt");
    // New rows: the keys are built again from them.
    test_env::WriteFile(file, "Email\tName\r\nann@example.org\tAnn\r\nbob@other.net\tBob\r\ncat@other.net\tCat\r\n");
    struct TCase {
        int page, index;
        uint8_t kind;
        uint16_t content;
    };
    for (const TCase& c : {TCase{TMainForm::mpRecipients, 1, kkDomain, ckEmail},
                           TCase{TMainForm::mpResults, 2, kkValue, ckSentFlag}}) {
        form.Notebook()->setCurrentIndex(c.page);
        QComboBox* index = host.IndexCombo();
        index->setCurrentIndex(index->findData(c.index));
        ASSERT_TRUE(host.KeyView()->parentWidget()->isVisible()) << c.index;
        form.LoadRecipientFile(file);
        ASSERT_EQ(list.GetRowCount(), 3);
        EXPECT_TRUE(host.KeyView()->parentWidget()->isVisible()) << c.index;
        EXPECT_EQ(list.GetKeyField(), list.FindContentField(c.content)) << c.index;
        EXPECT_EQ(list.KeySpec().Kind, c.kind) << c.index;
        if (c.kind == kkDomain) {
            EXPECT_TRUE(WaitFor([&] { return list.KeyList().GetCount() == 2; })) << list.KeyList().GetCount();  // example.org, other.net
        }
        index->setCurrentIndex(index->findData(0));
    }
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}

// A results file changed on disk (another copy merged a download) is put
// into the grid once per change, without a question: hit cells, sent flags
// and the link's hit count follow it, hits gone from the file are cleared.
TEST_F(SendHostTest, ChangedResultsFileReachesTheGrid)
{
    TMainForm& form = Open();
    TCampaignData& d = form.Store().Data();
    d.Lists.Tracked.TrackLink("http://shop.example.org/promo", false);
    const QString file = Campaign + QStringLiteral("/Recipients/Recipients.txt");
    form.LoadRecipientFile(file);  // the link's column is made
    TDataList& list = form.RecipientsPage().List().List();
    const int32_t id = d.Lists.Tracked.Items().front().Id;
    const int hit = list.Fields().IndexOfName(std::to_string(id));
    const int sent = list.FindContentField(ckSentFlag);
    ASSERT_GE(hit, 0);
    ASSERT_GE(sent, 0);

    TMainRecipientsHost& rh = form.RecipientsPage().ListHost();
    const QString results = Campaign + QStringLiteral("/Tracking/Results.txt");
    auto write = [&](const std::vector<std::string>& emails, int seconds) {
        std::vector<TResultRow> rows;
        for (const std::string& e : emails)
            rows.push_back({"202606011200", MD5Base64(e), std::to_string(id), "", "", "", "", "", ""});
        rows.push_back({"202606011200", MD5Base64("nobody@example.org"), std::to_string(id), "", "", "", "", "", ""});
        ASSERT_TRUE(SaveTrackingResults(results, rows));
        QFile f(results);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime);
    };
    int asked = 0;
    write({"bob@example.org"}, 5);
    rh.FileChangeTick([&] { ++asked; return false; });
    EXPECT_EQ(asked, 0);  // the recipient file did not change
    EXPECT_EQ(list.GetRow(0)->GetField(hit), "");
    EXPECT_EQ(list.GetRow(1)->GetField(hit), "1");
    EXPECT_EQ(list.GetRow(1)->GetField(sent), "1");
    EXPECT_EQ(d.Lists.Tracked.Items().front().Hits, 2);  // the unknown address counts for the link too
    EXPECT_TRUE(form.IsModified());

    // Read once per change: a cell cleared by hand stays cleared.
    list.GetRow(1)->SetField(hit, "");
    rh.FileChangeTick();
    EXPECT_EQ(list.GetRow(1)->GetField(hit), "");

    // Bob's hit is gone from the next file: the merge clears his cell.
    list.GetRow(1)->SetField(hit, "1");
    write({"ann@example.org"}, 10);
    rh.FileChangeTick();
    EXPECT_EQ(list.GetRow(0)->GetField(hit), "1");
    EXPECT_EQ(list.GetRow(1)->GetField(hit), "");
    EXPECT_EQ(list.GetRow(1)->GetField(sent), "1");  // a sent flag stays

    // A download of this window is already in the list: no second reading.
    write({"bob@example.org"}, 15);
    form.LoadRecipientFile(file);
    list.GetRow(1)->SetField(hit, "");
    rh.FileChangeTick();
    EXPECT_EQ(list.GetRow(1)->GetField(hit), "");
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}

namespace {

// Closes every results window once it shows its status, whoever opened it,
// for the rest of the run.
void CloseResultsWindows()
{
    static TWindowWatch* windows = nullptr;
    if (windows)
        return;
    windows = new TWindowWatch;
    windows->setParent(qApp);
    windows->OnEach<TFormUpdateResults>([](TFormUpdateResults* window) {
        const QPointer<TFormUpdateResults> w = window;
        WaitFor([&] { return !w || !w->isVisible() || w->Status() != 0; });
        if (w && w->isVisible())
            w->reject();
    });
}

// The program's settings point it at `service`, always reachable; the
// results windows it opens close once they show their status.
void UseTrackingService(const TTrackingService& service)
{
    const QString ini = OptionsIniPath();
    QDir().mkpath(QFileInfo(ini).absolutePath());
    test_env::WriteFile(ini, "[Tracking]\r\nService=" + service.Base().toUtf8() + "\r\nForceConnected=1\r\n");
    CloseResultsWindows();
}

}  // namespace

// A campaign sent to 10 of its 40 rows, opened by 3: its rates are over the 10.
TEST_F(SendHostTest, RatesAreOverTheAddressesSent)
{
    QByteArray rows = "Email\tName\r\n";
    for (int i = 0; i < 40; ++i)
        rows += "r" + QByteArray::number(i) + "@example.org\tR\r\n";
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"), rows);
    std::vector<TResultRow> hits;
    for (int i = 0; i < 3; ++i)
        hits.push_back({"202606011200", MD5Base64("r" + std::to_string(i) + "@example.org"), "-1", "", "", "", "", "", ""});
    ASSERT_TRUE(SaveTrackingResults(Campaign + QStringLiteral("/Tracking/Results.txt"), hits));

    TMainForm& form = Open();
    TRecipientList& people = form.RecipientsPage().List();
    ASSERT_EQ(people.List().GetRowCount(), 40);
    people.PrepareSentColumn();
    for (int i = 0; i < 10; ++i)
        people.MarkRowSent(i);
    auto* stats = form.findChild<TStatsView*>();
    ASSERT_NE(stats, nullptr);
    QLocale::setDefault(QLocale::c());
    ASSERT_TRUE(stats->Rebuild());
    EXPECT_EQ(stats->Report().CampaignEmailCount, 10);
    EXPECT_EQ(stats->Report().Expand("<%OPEN_DISTINCT_RATIO%>"), "30.0 %");
    people.List().SetModified(false);
    form.SetCampaignModified(false);
}

// A campaign whose openings were off, switched on from the Tracking menu:
// the message carries the opening picture again, and off drops it.
TEST_F(SendHostTest, OpeningsSwitchFollowsTheOpeningsEntry)
{
    TMainForm& form = Open();
    TCampaignData& d = form.Store().Data();
    TMainSendHost& host = form.SendHost();
    TTrackedLinks& table = d.Lists.Tracked;
    // As a campaign made after one with openings off starts.
    table.Clear(false, 0);
    d.Prefs.Settings.TrackingOptions = 0;
    d.Prefs.Settings.TrackingActive = false;
    host.Refresh();
    ASSERT_GE(table.IndexOfId(-1), 0);
    ASSERT_FALSE(table.At(table.IndexOfId(-1)).Tracked);
    SetServiceAddressSource([] {
        return TServiceAddresses{"http://track.example.net/h?", "http://track.example.net/u?", "http://track.example.net/p/", "K"};
    });
    form.SetNoMoreTrackingAsk(true);
    QAction* openings = form.findChild<QAction*>(QStringLiteral("TBXTackOpenning"));
    ASSERT_NE(openings, nullptr);
    openings->setEnabled(true);
    openings->trigger();
    EXPECT_TRUE(d.Prefs.Settings.TrackingOptions & 1);
    EXPECT_TRUE(d.Prefs.Settings.TrackingActive);  // openings need tracking on
    EXPECT_FALSE(form.NoMoreTrackingAsk());
    EXPECT_TRUE(table.At(table.IndexOfId(-1)).Tracked);
    std::string address;
    EXPECT_NE(host.PreviewMessage(true, address).find("width=3D\"1\" height=3D\"1\""), std::string::npos);

    openings->trigger();
    EXPECT_FALSE(d.Prefs.Settings.TrackingOptions & 1);
    EXPECT_FALSE(table.At(table.IndexOfId(-1)).Tracked);
    EXPECT_EQ(host.PreviewMessage(true, address).find("width=3D\"1\" height=3D\"1\""), std::string::npos);
    form.SetCampaignModified(false);
}

// A message replaced in the same campaign (a page imported) keeps the
// service's addresses: a send right after the import goes out tracked.
TEST_F(SendHostTest, AMessageImportedKeepsTheLinksTracked)
{
    TTrackingService service(Program + QStringLiteral("/tracking.sqlite"));
    ASSERT_NE(service.Start(QStringLiteral("127.0.0.1"), 0), 0);
    UseTrackingService(service);

    TMainForm* form = &Open();
    form->Store().Data().Prefs.Settings.TrackingActive = true;
    form->TrackingHost().RegisterOpenCampaign();
    ASSERT_TRUE(WaitFor([] { return !ServiceAddresses().HitURL.empty(); }));
    const QString page = Program + QStringLiteral("/page.html");
    test_env::WriteFile(page, "<html><body><a href=\"http://shop.example.org/new\">new</a></body></html>");
    ASSERT_TRUE(form->Content().ImportContentFrom(page, false));
    EXPECT_FALSE(ServiceAddresses().HitURL.empty());
    std::string address;
    std::string message = form->SendHost().PreviewMessage(true, address);
    for (size_t p; (p = message.find("=\r\n")) != std::string::npos;) message.erase(p, 3);
    EXPECT_NE(message.find(service.Base().toStdString() + "hit?"), std::string::npos);
    form->RecipientsPage().List().List().SetModified(false);
    form->SetCampaignModified(false);
}

// A download whose merge cannot be saved stays as "Tracking/Results.last":
// a later download keeps it, and the campaign's next opening merges it.
TEST_F(SendHostTest, DownloadedHitsAreNeverLost)
{
    TTrackingService service(Program + QStringLiteral("/tracking.sqlite"));
    ASSERT_NE(service.Start(QStringLiteral("127.0.0.1"), 0), 0);
    UseTrackingService(service);

    TMainForm* form = &Open();
    TCampaignData& d = form->Store().Data();
    d.Prefs.Settings.TrackingActive = true;
    d.Lists.Tracked.TrackLink("http://shop.example.org/promo", false);
    form->TrackingHost().RegisterOpenCampaign();
    ASSERT_TRUE(WaitFor([] { return !ServiceAddresses().HitURL.empty(); }));
    QAction* update = form->findChild<QAction*>(QStringLiteral("TBXItemUpdateResultats"));
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update->isEnabled());
    EXPECT_EQ(update->property("captionColor").value<QColor>(), QColor(Qt::red));
    auto* button = form->findChild<QToolButton*>(QStringLiteral("BtnUpdateResultats"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->styleSheet().contains(QLatin1String("red")));
    std::string address;
    std::string message = form->SendHost().PreviewMessage(true, address);
    for (size_t p; (p = message.find("=\r\n")) != std::string::npos;) message.erase(p, 3);
    for (size_t p; (p = message.find("=3D")) != std::string::npos;) message.replace(p, 3, "=");
    const size_t at = message.find(service.Base().toStdString() + "hit?");
    ASSERT_NE(at, std::string::npos);
    QNetworkAccessManager net;
    QNetworkReply* reply = net.get(QNetworkRequest(QUrl(QString::fromStdString(message.substr(at, message.find('"', at) - at)))));
    ASSERT_TRUE(WaitFor([&] { return reply->isFinished(); }));

    // The results file cannot be written: a folder holds its name.
    const QString results = Campaign + QStringLiteral("/Tracking/Results.txt");
    const QString leftover = Campaign + QStringLiteral("/Tracking/Results.last");
    ASSERT_TRUE(QDir().mkpath(results));
    EXPECT_EQ(form->TrackingHost().DownloadResults(), int(TResultsDownload::rsDownloaded));
    EXPECT_FALSE(form->IsModified());  // saved: the service no longer holds what it gave
    ASSERT_TRUE(QFile::exists(leftover));
    const QByteArray downloaded = [&] {
        QFile f(leftover);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(downloaded.contains(MD5Base64("ann@example.org").c_str()));
    // Still not writable: the next download stops before it replaces the leftover.
    EXPECT_EQ(form->TrackingHost().DownloadResults(), int(TResultsDownload::rsMergeError));
    QFile kept(leftover);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), downloaded);
    kept.close();

    ASSERT_TRUE(QDir(results).removeRecursively());
    form->RecipientsPage().List().List().SetModified(false);
    form->SetCampaignModified(false);
    delete form;
    Form = nullptr;
    form = &Open();
    ASSERT_TRUE(WaitFor([&] { return !QFile::exists(leftover); }));
    const std::vector<TResultRow> merged = LoadTrackingResults(results);
    ASSERT_FALSE(merged.empty());
    EXPECT_TRUE(std::any_of(merged.begin(), merged.end(),
                            [](const TResultRow& r) { return r.MD5 == MD5Base64("ann@example.org"); }));
    EXPECT_EQ(QDir(Campaign + QStringLiteral("/Tracking/DNL")).entryList(QDir::Files).size(), 1);
    QAction* rebuild = form->findChild<QAction*>(QStringLiteral("TBXItemRebuildResultats"));
    ASSERT_NE(rebuild, nullptr);
    form->TrackingHost().UpdateResultsCommands();
    EXPECT_TRUE(rebuild->isEnabled());
    form->RecipientsPage().List().List().SetModified(false);
    form->SetCampaignModified(false);
}

namespace {

// The link of the message as Ann receives it that points to `base`, clicked.
int ClickFirstTrackedLink(TMainForm& form, const QString& base)
{
    std::string address;
    std::string message = form.SendHost().PreviewMessage(true, address);
    for (size_t p; (p = message.find("=\r\n")) != std::string::npos;) message.erase(p, 3);
    for (size_t p; (p = message.find("=3D")) != std::string::npos;) message.replace(p, 3, "=");
    const size_t at = message.find(base.toStdString() + "hit?");
    if (at == std::string::npos)
        return 0;
    QNetworkAccessManager net;
    QNetworkReply* reply = net.get(QNetworkRequest(QUrl(QString::fromStdString(message.substr(at, message.find('"', at) - at)))));
    WaitFor([&] { return reply->isFinished(); });
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Answers the next modal dialog that holds a line edit with `text` and Ok.
void AnswerNextInput(QObject* owner, const QString& text)
{
    auto* windows = new TWindowWatch;
    windows->setParent(owner);
    windows->OnNext([](QWidget* w) { return qobject_cast<QDialog*>(w) && w->findChild<QLineEdit*>(); },
                    [windows, text](QWidget* dialog, int) {
                        dialog->findChild<QLineEdit*>()->setText(text);
                        dialog->findChild<QPushButton*>(QStringLiteral("BtnOk"))->click();
                        windows->deleteLater();
                    });
}

}  // namespace

// A stranger set up the campaign's identifier on the service first: the
// program's own set-up gets an identifier of its own, which the campaign
// keeps, and its send and download go on with it.
TEST_F(SendHostTest, ClaimedIdentifierLeavesTheCampaignTracked)
{
    TTrackingService service(Program + QStringLiteral("/tracking.sqlite"));
    ASSERT_NE(service.Start(QStringLiteral("127.0.0.1"), 0), 0);
    UseTrackingService(service);
    // The identifier is the campaign's creation minute: known in advance.
    const std::string claimed = "07EA0C0D1730";
    test_env::WriteFile(Campaign + QStringLiteral("/Preferences.ini"), "[Others]\r\nCampaignID=07EA0C0D1730\r\n");
    TTrackingActions stranger;
    stranger.ServiceAddress = service.Base();
    stranger.Secret = "strangerstrangerstranger";
    int code = -1;
    stranger.OnComplete = [&](int c) { code = c; };
    TInternetContext::SetConnectivityProbe([] { return true; });
    stranger.RegisterCampaign(claimed, 1);
    ASSERT_TRUE(WaitFor([&] { return code >= 0; }));
    ASSERT_EQ(stranger.CampaignID, claimed);

    TMainForm& form = Open();
    TCampaignData& d = form.Store().Data();

    d.Prefs.Settings.TrackingActive = true;
    d.Lists.Tracked.TrackLink("http://shop.example.org/promo", false);
    form.TrackingHost().RegisterOpenCampaign();
    ASSERT_TRUE(WaitFor([] { return !ServiceAddresses().HitURL.empty(); }));
    const std::string own = d.Prefs.Settings.CampaignId;
    EXPECT_EQ(own.rfind(claimed + "-", 0), 0u) << own;
    // In the campaign's settings at once: its secret is bound to it.
    QFile prefs(Campaign + QStringLiteral("/Preferences.ini"));
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    EXPECT_TRUE(prefs.readAll().contains(("CampaignID=" + own + "\r\n").c_str()));

    EXPECT_EQ(ClickFirstTrackedLink(form, service.Base()), 302);
    EXPECT_EQ(service.HitCount(QString::fromStdString(own)), 1);
    EXPECT_EQ(service.HitCount(QString::fromStdString(claimed)), 0);
    EXPECT_EQ(form.TrackingHost().DownloadResults(), int(TResultsDownload::rsDownloaded));
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}

// A service that refuses the campaign stops its send with a message: it never goes out untracked.
TEST_F(SendHostTest, RefusedSetUpStopsTheSend)
{
    TScriptedServer service;
    service.Response = TScriptedServer::Answer(403, QByteArray::fromStdString(EncodeTrackingParam("|CERR|Message=Refused", false)));
    const QString ini = OptionsIniPath();
    QDir().mkpath(QFileInfo(ini).absolutePath());
    test_env::WriteFile(ini, "[Tracking]\r\nService=" + service.Url().toUtf8() + "\r\nForceConnected=1\r\n");
    TMainForm& form = Open();
    TMainSendHost& host = form.SendHost();
    TCampaignData& d = form.Store().Data();
    d.Prefs.Settings.TrackingActive = true;
    host.Refresh();
    d.Lists.Tracked.TrackLink("http://shop.example.org/promo", false);
    form.TrackingHost().RegisterOpenCampaign();
    ASSERT_TRUE(WaitFor([] { return ServiceAddresses().Refused; }));
    UseSimul(host, 0);
    QString told;
    TWindowWatch boxes([&told](QWidget* box, int) {
        for (QLabel* l : box->findChildren<QLabel*>())
            told += l->text();
        box->close();
    });
    host.PrepareAndSend(false);
    boxes.Stop();
    EXPECT_TRUE(told.contains(TranslateQ("qsTrackingSetupRefused").left(30))) << told.toStdString();
    EXPECT_EQ(host.SentRowCount(), 0);
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}

// Without a tracking service in the options, the download calls nobody and
// says where the service is given.
TEST_F(SendHostTest, DownloadWithoutAServiceSaysWhereToGiveIt)
{
    TMainForm& form = Open();
    ASSERT_FALSE(form.Store().Data().Prefs.Settings.CampaignId.empty());
    TWindowWatch boxes(PressButton("BtnOk"));
    EXPECT_EQ(form.TrackingHost().DownloadResults(), 0);
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_EQ(boxes.Texts()[0], TranslateQ("qsTrackingServiceNotSet"));
    form.SetCampaignModified(false);
}

// A copy of a tracked campaign is a campaign of its own at the service: sent,
// then opened again after a restart, it still downloads its results.
TEST_F(SendHostTest, CopiedCampaignKeepsItsResultsAfterARestart)
{
    TTrackingService service(Program + QStringLiteral("/tracking.sqlite"));
    ASSERT_NE(service.Start(QStringLiteral("127.0.0.1"), 0), 0);
    UseTrackingService(service);
    // A model made in another minute than its copy.
    test_env::WriteFile(Campaign + QStringLiteral("/Preferences.ini"), "[Others]\r\nCampaignID=07EA0C0D1730\r\n");
    TMainForm* form = &Open();
    TCampaignData& model = form->Store().Data();
    model.Prefs.Settings.TrackingActive = true;
    model.Lists.Tracked.TrackLink("http://shop.example.org/promo", false);
    form->TrackingHost().RegisterOpenCampaign();
    ASSERT_TRUE(WaitFor([] { return !ServiceAddresses().HitURL.empty(); }));
    ASSERT_TRUE(form->SaveCampaign());

    AnswerNextInput(form, QStringLiteral("Copie"));
    ASSERT_TRUE(form->Store().NewCampaignFromModel(Campaign));
    const QString copy = form->Store().Folder();
    ASSERT_TRUE(copy.endsWith(QStringLiteral("/Copie/"))) << copy.toStdString();
    ASSERT_TRUE(WaitFor([&] { return ServiceAddresses().HitURL.rfind(service.Base().toStdString(), 0) == 0; }));
    const std::string id = form->Store().Data().Prefs.Settings.CampaignId;
    EXPECT_NE(id, "07EA0C0D1730");
    UseSimul(form->SendHost(), 0);
    form->SendHost().PrepareAndSend(false);
    EXPECT_EQ(form->SendHost().SentRowCount(), 2);
    EXPECT_EQ(ClickFirstTrackedLink(*form, service.Base()), 302);
    EXPECT_EQ(service.HitCount(QString::fromStdString(form->Store().Data().Prefs.Settings.CampaignId)), 1);
    ASSERT_TRUE(form->SaveCampaign());

    // The program starts again on the copy.
    form->RecipientsPage().List().List().SetModified(false);
    form->SetCampaignModified(false);
    delete form;
    Form = nullptr;
    ProgramRun().Params = {copy};
    form = &Open();
    ASSERT_EQ(form->Store().Folder(), copy);
    EXPECT_EQ(form->Store().Data().Prefs.Settings.CampaignId, id);
    ASSERT_TRUE(WaitFor([] { return !ServiceAddresses().HitURL.empty(); }));  // known to the service again
    EXPECT_EQ(form->TrackingHost().DownloadResults(), int(TResultsDownload::rsDownloaded));
    TDataList& list = form->RecipientsPage().List().List();
    const int hit = list.Fields().IndexOfName(std::to_string(form->Store().Data().Lists.Tracked.Items().back().Id));
    ASSERT_GE(hit, 0);
    EXPECT_EQ(list.GetRow(0)->GetField(hit), "1");
    form->RecipientsPage().List().List().SetModified(false);
    form->SetCampaignModified(false);
}

// The tracking service given in the options while the program runs makes
// the open campaign known to it: the next send's links point to it.
TEST_F(SendHostTest, ServiceSetWhileRunningTracksTheNextSend)
{
    TTrackingService service(Program + QStringLiteral("/tracking.sqlite"));
    ASSERT_NE(service.Start(QStringLiteral("127.0.0.1"), 0), 0);
    const QString ini = OptionsIniPath();
    QDir().mkpath(QFileInfo(ini).absolutePath());
    test_env::WriteFile(ini, "[Tracking]\r\nService=http://127.0.0.1:9/\r\nForceConnected=1\r\n");
    TMainForm& form = Open();
    TCampaignData& d = form.Store().Data();
    d.Prefs.Settings.TrackingActive = true;
    d.Lists.Tracked.TrackLink("http://shop.example.org/promo", false);
    form.TrackingHost().RegisterOpenCampaign();
    QApplication::processEvents();
    EXPECT_TRUE(ServiceAddresses().HitURL.empty());

    TWindowWatch options;
    options.OnNext([](QWidget* w) { return w->findChild<QLineEdit*>(QStringLiteral("EditTrackingService")) != nullptr; },
                   [&service](QWidget* dialog, int) {
                       dialog->findChild<QLineEdit*>(QStringLiteral("EditTrackingService"))->setText(service.Base());
                       dialog->findChild<QPushButton*>(QStringLiteral("SkinButtonOk"))->click();
                   });
    form.ShowDisplayOptions(2);
    ASSERT_TRUE(WaitFor([] { return !ServiceAddresses().HitURL.empty(); }));
    EXPECT_EQ(ServiceAddresses().HitURL, service.Base().toStdString() + "hit?");
    EXPECT_EQ(ClickFirstTrackedLink(form, service.Base()), 302);
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}

namespace {

// The recipients of the counting cases: two plain rows, a repeated
// address, an invalid one, a row without address, a blacklisted address and
// domain, a row sent already, and two more plain rows.
const QByteArray kCountedRows = "Email\tName\tEnvoy\xe9\r\n"
                                "ann@example.org\tAnn\t\r\n"
                                "bob@example.org\tBob\t\r\n"
                                "ann@example.org\tAnn again\t\r\n"
                                "not-an-address\tNobody\t\r\n"
                                "\tNo address\t\r\n"
                                "zoe@example.org\tZoe\t\r\n"
                                "ivan@spam.example\tIvan\t\r\n"
                                "cat@example.org\tCat\t1\r\n"
                                "dan@example.org\tDan\t\r\n"
                                "eve@example.org\tEve\t\r\n";

}  // namespace

// The check list announces the addresses the send mails: the rows not sent
// yet, less those its clean-up drops and the blacklisted ones it passes
// over, at most the stop count. Run on its own ("Vérifier maintenant") and
// before the send, it says what the send then does; a test send counts the
// test addresses it mails.
TEST_F(SendHostTest, TheCheckListCountsWhatTheSendMails)
{
    TMainForm& form = Open();
    TMainSendHost& host = form.SendHost();
    TBlacklists& lists = form.RecipientsPage().ListHost().Blacklists();
    lists.AddEmail("zoe@example.org");
    lists.AddDomain("spam.example");
    const QString file = Campaign + QStringLiteral("/Recipients/Recipients.txt");
    // The check window: its facts kept, then confirmed or closed.
    int own = -1, beforeSend = -1;
    TWindowWatch answer([&](QWidget* modal, int) {
        if (auto* check = qobject_cast<TCheckForm*>(modal)) {
            if (check->findChild<QPushButton*>(QStringLiteral("OkBut"))->isVisible()) {
                beforeSend = check->Facts().RowCount;
                check->OkButClick();
            } else {
                own = check->Facts().RowCount;
                check->reject();
            }
        } else {
            Click(modal, "BtnOk");
        }
    });

    const struct {
        uint8_t flags;
        int stop, mailed;
    } cases[] = {
        // Nothing dropped: the repeated and the invalid address go too, the
        // blacklisted ones are passed over.
        {0, 0, 6},
        {sfDropDuplicatesBit | sfDropInvalidBit, 0, 4},
        {sfDropDuplicatesBit | sfDropInvalidBit | sfDropBlacklistedBit, 0, 4},
        {sfDropBlacklistedBit, 0, 6},
        {0, 3, 3},
    };
    for (const auto& c : cases) {
        test_env::WriteFile(file, kCountedRows);
        ASSERT_TRUE(form.LoadRecipientFile(file));
        UseSimul(host, clRecipients);
        host.Settings().SetupFlags = c.flags;
        host.Settings().MaxCount = c.stop;
        host.SetCampaignModified();
        host.Refresh();
        own = beforeSend = -1;
        host.CheckListNow();
        host.PrepareAndSend(false);
        EXPECT_EQ(host.LastCounters().Sent, c.mailed) << int(c.flags) << " " << c.stop;
        EXPECT_EQ(own, c.mailed) << int(c.flags) << " " << c.stop;
        EXPECT_EQ(beforeSend, c.mailed) << int(c.flags) << " " << c.stop;
    }

    // A session stopped part way: the rest is what the list announces.
    test_env::WriteFile(file, kCountedRows);
    ASSERT_TRUE(form.LoadRecipientFile(file));
    host.Settings().SetupFlags = 0;
    host.Settings().MaxCount = 2;
    host.SetCampaignModified();
    host.Refresh();
    host.PrepareAndSend(false);
    ASSERT_EQ(host.LastCounters().Sent, 2);
    host.Settings().MaxCount = 0;
    host.SetCampaignModified();
    host.Refresh();
    EXPECT_EQ(host.CheckFacts(false).RowCount, 4);

    // A test send: the addresses it mails, the blacklisted one passed over.
    host.Settings().TestAddresses = "ann@example.org; zoe@example.org;";
    host.SetCampaignModified();
    const TCheckFacts test = host.CheckFacts(true);
    EXPECT_EQ(test.TestRecipients, 1);
    EXPECT_EQ(CheckListReplaceText(QStringLiteral("%DESTCOUNTTEST%"), test), QStringLiteral("1"));
    host.PrepareAndSend(true);
    EXPECT_EQ(host.LastCounters().Sent, 1);
    answer.Stop();
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}

// The check list's remarks on the text part agree with each other and with
// the send: an HTML message without a text part is said to get one made from
// the HTML, never to have one to read over; a body of empty tags is no HTML.
TEST_F(SendHostTest, TheCheckListsTextPartRemarksAgree)
{
    TMainForm& form = Open();
    TMainSendHost& host = form.SendHost();
    UseSimul(host, clContent);
    auto shown = [](const TCheckFacts& f, const char* section) { return CheckListSection(QString::fromLatin1(section), f).toBool(); };

    QPlainTextEdit* text = form.EditorViews()->TextMemo();
    text->selectAll();  // typed, as a user would
    text->insertPlainText(QString());
    TCheckFacts f = host.CheckFacts(false);
    EXPECT_TRUE(f.HtmlHasContent);
    EXPECT_TRUE(f.TextEmpty);
    EXPECT_TRUE(shown(f, "SectionContentTextFromHtml"));
    EXPECT_FALSE(shown(f, "SectionContentAdviceHTMLTextOK"));

    text->selectAll();  // typed, as a user would
    text->insertPlainText(QStringLiteral("Bonjour {Name}"));
    f = host.CheckFacts(false);
    EXPECT_FALSE(shown(f, "SectionContentTextFromHtml"));
    EXPECT_TRUE(shown(f, "SectionContentAdviceHTMLTextOK"));

    // Nothing to show in the HTML: the message goes as text, and says so.
    form.Content().SetHtmlBody(QStringLiteral("<html><body><p> </p></body></html>"));
    f = host.CheckFacts(false);
    EXPECT_FALSE(f.HtmlHasContent);
    EXPECT_TRUE(shown(f, "SectionContentTEXTFormat"));
    EXPECT_FALSE(shown(f, "SectionContentHTMLFormat"));
    std::string address;
    EXPECT_EQ(host.PreviewMessage(true, address).find("text/html"), std::string::npos);
    form.SetCampaignModified(false);
}

// The "Test and send" page says what is left to send whatever changed the
// sent marks: the about box's developer shortcuts, or any change seen when
// the page is shown again. The campaign's totals are written in five digits,
// and a session's figures leave with their campaign.
TEST_F(SendHostTest, TestAndSendPageFollowsTheSentMarks)
{
    TMainForm& form = Open();
    TMainSendHost& host = form.SendHost();
    UseSimul(host, 0);
    TPageHost& page = *form.StartPage(TMainForm::pgSend2);
    auto sendDisabled = [&] { return Eval(page, QStringLiteral("String(document.getElementById('BtnSend').disabled)")); };
    auto state = [&] { return Eval(page, QStringLiteral("document.getElementById('LabelBtnSend').textContent")); };
    const QString finished = TranslateQ("qsCampaignFinished");
    const QString toSend = TranslateQ("qsCampaignToSend");
    ASSERT_TRUE(WaitFor([&] { return state().contains(toSend); }));

    // The about box's shortcuts: every row sent, then none.
    form.MarkAllSent(true);
    EXPECT_TRUE(WaitFor([&] { return state().contains(finished) && sendDisabled() == QLatin1String("true"); }));
    form.MarkAllSent(false);
    EXPECT_TRUE(WaitFor([&] { return state().contains(toSend) && sendDisabled() == QLatin1String("false"); }));

    // Marks changed with no word to the page: showing it brings it up to date.
    TDataList& list = form.RecipientsPage().List().List();
    const int sent = list.FindContentField(ckSentFlag);
    ASSERT_GE(sent, 0);
    for (int row = 0; row < list.GetRowCount(); ++row)
        list.GetRow(row)->SetField(sent, "1");
    form.Notebook()->setCurrentIndex(TMainForm::mpSend);
    form.SubPages(TMainForm::mpSend)->setCurrentIndex(1);
    EXPECT_TRUE(WaitFor([&] { return state().contains(finished) && sendDisabled() == QLatin1String("true"); }));

    // The totals, after a send and after the page's own reset.
    form.MarkAllSent(false);
    host.PrepareAndSend(false);
    ASSERT_EQ(host.LastCounters().Sent, 2);
    TPageHost& progress = *form.StartPage(TMainForm::pgSuivi);
    auto field = [&](const char* id) {
        return Eval(progress, QStringLiteral("document.getElementById('%1').textContent").arg(QLatin1String(id)));
    };
    EXPECT_TRUE(WaitFor([&] { return field("stProjectSent") == QLatin1String("00002"); })) << field("stProjectSent").toStdString();
    EXPECT_EQ(field("stProjectSessions"), QStringLiteral("00001"));
    EXPECT_EQ(field("stProjectFiltered"), QStringLiteral("00000"));
    Eval(progress, QStringLiteral("window.external.BtnClick('ClearSessionCountBut'), 1"));
    EXPECT_TRUE(WaitFor([&] { return field("stProjectSent") == QLatin1String("00000"); })) << field("stProjectSent").toStdString();

    // The session's figures belong to its campaign: a new campaign, and the
    // sent one opened again, show the page as before any session.
    form.MarkAllSent(false);
    host.PrepareAndSend(false);
    EXPECT_TRUE(WaitFor([&] { return field("stSessionSent") == QLatin1String("00002"); })) << field("stSessionSent").toStdString();
    ASSERT_TRUE(form.Store().SaveCampaign());
    const QStringList session{"stSessionCount", "stSessionTodo", "stSessionFiltered", "stSessionSent", "stSessionError"};
    auto cleared = [&] {
        if (field("stEmail").trimmed() != QString())
            return false;
        for (const QString& id : session)
            if (field(id.toLatin1().constData()) != QLatin1String("0"))
                return false;
        return true;
    };
    ASSERT_TRUE(form.Store().CreateCampaign(test_env::NewFolder(QStringLiteral("Campaigns/Suivante")), true, false));
    EXPECT_TRUE(WaitFor(cleared)) << field("stSessionSent").toStdString();
    EXPECT_TRUE(WaitFor([&] { return field("stProjectSent") == QLatin1String("00000"); }));
    form.SetCampaignModified(false);
    ASSERT_TRUE(form.Store().OpenCampaign(Campaign));
    EXPECT_TRUE(WaitFor([&] { return field("stProjectSent") == QLatin1String("00002"); })) << field("stProjectSent").toStdString();
    EXPECT_TRUE(cleared());
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}

// The message size has its own panel and colour: what the program says on
// the action line (a page shown, a send ended) neither hides it nor is hidden
// by it, and the size is that of the message the send builds, the logo's
// part included, from the first build on. Showing another page or tab
// leaves the action line as it was: the end of a session stays in view.
TEST_F(SendHostTest, TheMessageSizeHasItsOwnPanelAndColour)
{
    // The logo option on from the start, in a campaign of accented text.
    test_env::WriteFile(Campaign + QStringLiteral("/Preferences.ini"), WholePreferences("[Others]\r\nVersion=2\r\nFlags=2\r\n"));
    QDir().mkpath(Program + QStringLiteral("/Datas"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRAP_BIN_DIR "/Datas/logo.gif"), Program + QStringLiteral("/Datas/logo.gif")));
    TMainForm& form = Open();
    TMainSendHost& host = form.SendHost();
    ASSERT_NE(form.Store().Data().Prefs.Settings.SetupFlags & 2, 0);
    auto* size = form.findChild<QLabel*>(QStringLiteral("PanelMsgSize"));
    auto* action = form.findChild<QLabel*>(QStringLiteral("PanelstAction"));
    ASSERT_NE(size, nullptr);
    ASSERT_NE(action, nullptr);
    const QString prefix = TranslateQ("qsMsgSize").section(QLatin1Char('%'), 0, 0);
    // The campaign's message (the empty one of the window before the
    // campaign opened is a few hundred bytes).
    ASSERT_TRUE(WaitFor([&] { return size->text().startsWith(prefix) && form.MessageSize() > 1000; }))
        << size->text().toStdString();
    // The first size shown is the one of the message the send builds.
    const QString first = size->text();
    {
        TMsgBuilder builder(host.MessageSource());
        builder.Build(true, false);
        EXPECT_NE(builder.Message().find("Content-ID: <logo@"), std::string_view::npos);
    }
    EXPECT_EQ(size->text(), first);
    EXPECT_EQ(size->palette().color(QPalette::WindowText), QColor(0x00, 0x80, 0x00));

    // Pages shown and statuses said leave it alone, and the pages shown
    // leave the action line alone.
    form.ShowStatus(QStringLiteral("Bonjour"));
    form.Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    form.Notebook()->setCurrentIndex(TMainForm::mpSend);
    EXPECT_EQ(size->text(), first);
    EXPECT_EQ(action->text(), QStringLiteral("Bonjour"));

    // The end of a session stays on the action line after the next builds.
    UseSimul(host, 0);
    host.PrepareAndSend(false);
    const QString ended = cp1252::ToQString(EndOfSessionText(host.LastCounters()));
    EXPECT_EQ(action->text(), ended);
    form.Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    form.Notebook()->setCurrentIndex(TMainForm::mpMessages);
    form.SubPages(TMainForm::mpMessages)->setCurrentIndex(3);
    form.SubPages(TMainForm::mpMessages)->setCurrentIndex(0);
    EXPECT_EQ(action->text(), ended);
    form.Content().RebuildMessage();
    WaitFor([] { return false; }, 600);  // the rebuilds a change asks for come after a pause
    EXPECT_EQ(action->text(), ended);
    EXPECT_TRUE(size->text().startsWith(prefix));

    // A heavy message is shown orange, then red.
    const struct {
        int bytes;
        QColor colour;
    } weights[] = {{120000, QColor(0xF2, 0x80, 0x00)}, {400000, QColor(0xFF, 0x00, 0x00)}};
    for (const auto& w : weights) {
        QByteArray data(w.bytes, 'x');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char("abcdefghij"[(i * 7) % 10]);
        const QString attached = test_env::WriteFile(Campaign + QStringLiteral("/Attached/heavy.bin"), data);
        form.Content().Model().Attachments = {{cp1252::FromQString(attached), -1}};
        form.Content().RebuildMessage();
        EXPECT_EQ(size->palette().color(QPalette::WindowText), w.colour) << w.bytes;
    }
    form.RecipientsPage().List().List().SetModified(false);
    form.SetCampaignModified(false);
}

// The recipient a preview and the spam check build for: the current row (the
// first when none), its address as stored, and the fields of the first row
// holding that address, split by the list's own routine.
TEST(PreviewRecipient, TheCurrentRowsAddressAndFields)
{
    TDataList list;
    list.SetSplitChar('\t');
    list.Fields().AddField(ftString, 0, "Nom");
    list.Fields().AddField(ftString, ckEmail, "Email");
    list.Fields().AddField(ftString, 0, "Ville");
    list.AddRow("Durand\tanne@example.org\tLyon");
    list.AddRow("Martin\t Paul@Example.org \tParis");
    list.AddRow("Autre\tpaul@example.org\tNantes");
    std::vector<std::string> fields;
    EXPECT_EQ(PreviewRecipient(list, -1, fields), "anne@example.org");
    EXPECT_EQ(fields, (std::vector<std::string>{"Durand", "anne@example.org", "Lyon"}));
    // The address as stored; the first row with it, trimmed and in any case.
    EXPECT_EQ(PreviewRecipient(list, 2, fields), "paul@example.org");
    EXPECT_EQ(fields, (std::vector<std::string>{"Martin", "Paul@Example.org", "Paris"}));
    EXPECT_EQ(PreviewRecipient(list, 7, fields), "anne@example.org");

    // No rows: empty fields, one per column.
    TDataList empty;
    empty.Fields().AddField(ftString, 0, "Nom");
    empty.Fields().AddField(ftString, ckEmail, "Email");
    EXPECT_EQ(PreviewRecipient(empty, -1, fields), "");
    EXPECT_EQ(fields, (std::vector<std::string>{"", ""}));
}
