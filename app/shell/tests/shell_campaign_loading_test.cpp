// A save pressed while the window fills its pages keeps every part of the
// campaign: whether it comes before the window's start-up is done, while the
// message page loads the campaign opened at start-up, after it, while a page
// imported replaces the message, or while a language switch loads the
// header page again. Each load is held on purpose (its request answered
// only once the save was pressed), so each moment comes on every run.
#include "app/shell/tests/window_start.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/message/main_content.h"
#include "content/content_header_view.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "foundation/data_folder.h"
#include "foundation/page_host.h"
#include "foundation/testing/page_testing.h"
#include "foundation/testing/window_watch.h"
#include "platform/profile_ini.h"
#include "test_env.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

const QByteArray kText = "Bonjour {Name},\r\nvoici nos offres de printemps.\r\n";

// The files a save writes that the campaign's parts live in (the settings
// file takes a new tracking secret at each start, so it is left out).
const char* const kPartFiles[] = {"Text/Content.txt", "Html/Content.html", "Header.ini", "Html/Included.ini",
                                  "Recipients/Recipients.txt"};

// A campaign with every part: a text part, a message with a picture of its
// own and a tracked link, a header, an attachment and three recipients.
// Nothing in it was ever saved by the window ("History.datas" is missing:
// every save writes it).
QString MakeCampaign(const QString& program, const QString& name, const char* language = "fr")
{
    const QString campaign = PrepareWindowStart(program, language, name, QByteArray());
    const QString picture = campaign + QStringLiteral("/Html/Included/soleil.png");
    QDir().mkpath(campaign + QStringLiteral("/Html/Included"));
    QFile::copy(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Icons/16/save.png"), picture);
    test_env::WriteFile(campaign + QStringLiteral("/Attached/tarif.txt"), "Tarif de printemps\r\n");
    test_env::WriteFile(campaign + QStringLiteral("/Html/Content.html"),
                        "<html><body><p>Bonjour {Name}</p><p><img src=\"" + picture.toUtf8() +
                            "\"></p><p><a href=\"http://shop.example.org/printemps\">Nos offres</a></p></body></html>\r\n");
    test_env::WriteFile(campaign + QStringLiteral("/Text/Content.txt"), kText);
    test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\ncarl@example.org\tCarl\r\n");
    test_env::WriteFile(campaign + QStringLiteral("/Preferences.ini"),
                        WholePreferences("[Others]\r\nVersion=3\r\nCampaignID=07EA040A0900\r\n"
                                         "[Tracking]\r\nActive=1\r\nOptions=1\r\n"));
    {
        ProfileIni header(campaign + QStringLiteral("/Header.ini"));
        THeaderValues h;
        h.FromName = "Boutique du Parc";
        h.FromEmail = "offres@parc.example.org";
        h.RecipientName = "{Name}";
        h.RecipientEmail = "{Email}";
        h.Subject = "Offres de printemps";
        h.Organization = "Parc";
        h.UseOrganization = true;
        WriteHeader(header, h);
        header.UpdateFile();
    }
    {
        ProfileIni included(campaign + QStringLiteral("/Html/Included.ini"));
        TIncludedLists lists;
        lists.Embed = lists.Objects = {picture.toStdString()};
        lists.Files = {(campaign + QStringLiteral("/Attached/tarif.txt")).toStdString()};
        WriteIncluded(included, lists);
        // The openings and the link, both followed.
        included.WriteString("General", "TrackedLinksCount", "2");
        included.WriteString("General", "TrackedLinksSep", "164");
        included.WriteString("TrackedLinksEntries", "N0", "1\xA4" "FFFFFFFF\xA4-1\xA4" "0\xA4" "0");
        included.WriteString("TrackedLinksEntries", "N1", "1\xA4" "0\xA4http://shop.example.org/printemps\xA4" "0\xA4" "0");
        included.UpdateFile();
    }
    return campaign;
}

QAction* SaveCommand(TMainForm* form)
{
    return form->findChild<QAction*>(QStringLiteral("TBXSaveCampaign"));
}

// Whether a save wrote the campaign (it writes its history with it).
bool Saved(const QString& campaign)
{
    return QFileInfo::exists(campaign + QStringLiteral("/History.datas"));
}

// The part files, the campaign's own folder named "<campaign>" in them.
std::map<std::string, QByteArray> PartFiles(const QString& campaign)
{
    std::map<std::string, QByteArray> parts;
    for (const char* name : kPartFiles)
        parts[name] = test_env::ReadFile(campaign + u'/' + QLatin1String(name)).replace(campaign.toUtf8(), "<campaign>");
    return parts;
}

class CampaignLoadingTest : public ::testing::Test {
protected:
    void SetUp() override { Program = test_env::NewFolder(QStringLiteral("program")); }
    void TearDown() override
    {
        if (Form)
            CloseMainWindowUnchanged(Form);
        Form = nullptr;
        SetPageLibraryRoot(QString());
        special_folders::SetProgramFolder(QString());
    }
    // The campaign's parts as a save with nothing held writes them.
    std::map<std::string, QByteArray> ReferenceParts()
    {
        const QString campaign = MakeCampaign(Program, QStringLiteral("Reference"));
        TWindowWatch windows(CloseEach());
        TMainForm* form = StartMainWindow();
        EXPECT_TRUE(form->Content().Views()->Editor()->WaitReady());
        SaveCommand(form)->trigger();
        EXPECT_TRUE(Saved(campaign));
        CloseMainWindowUnchanged(form);
        EXPECT_EQ(windows.Count(), 0) << windows.Seen().join(u'\n').toStdString();
        auto parts = PartFiles(campaign);
        // What the campaign holds, as it was given.
        EXPECT_EQ(parts["Text/Content.txt"], kText);
        EXPECT_TRUE(parts["Html/Content.html"].contains("soleil.png"));
        EXPECT_TRUE(parts["Header.ini"].contains("Offres de printemps"));
        EXPECT_TRUE(parts["Html/Included.ini"].contains("tarif.txt"));
        EXPECT_TRUE(parts["Html/Included.ini"].contains("http://shop.example.org/printemps"));
        return parts;
    }
    // The save pressed at a moment wrote the same parts, and the window shows them.
    void ExpectPartsKept(const QString& campaign, const std::map<std::string, QByteArray>& reference)
    {
        ASSERT_TRUE(WaitFor([&] { return Saved(campaign) && !Form->Store().Loading() && !Form->Store().SaveAsked(); }));
        for (const auto& [name, bytes] : PartFiles(campaign))
            EXPECT_EQ(bytes, reference.at(name)) << name;
        EXPECT_TRUE(QFileInfo::exists(campaign + QStringLiteral("/Html/Included/soleil.png")));
        EXPECT_TRUE(QFileInfo::exists(campaign + QStringLiteral("/Attached/tarif.txt")));
        EXPECT_EQ(Form->Content().Views()->TextMemo()->toPlainText(), QString::fromUtf8(kText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_FALSE(Form->Store().Modified());
    }
    QString Program;
    TMainForm* Form = nullptr;
};

// Save pressed while the window starts: before its start-up is done (the
// first answer of the tracking service it waits for held back), while the
// message page loads the emptied message, then the campaign's own, and
// once the page is up. Each writes the campaign as it is, once it is open,
// and asks nothing.
TEST_F(CampaignLoadingTest, ASaveAtAnyMomentOfTheOpeningKeepsEveryPart)
{
    const auto reference = ReferenceParts();
    enum TMoment { mBeforeStartUp, mEmptiedMessageLoading, mCampaignMessageLoading, mPageUp };
    for (const TMoment moment : {mBeforeStartUp, mEmptiedMessageLoading, mCampaignMessageLoading, mPageUp}) {
        SCOPED_TRACE(int(moment));
        const QString campaign = MakeCampaign(Program, QStringLiteral("Printemps %1").arg(int(moment)));
        TWindowWatch windows(CloseEach());
        TEditorLoadHold hold(moment == mEmptiedMessageLoading ? 1 : 2, [&] {
            // The page is still loading: its document has not come.
            EXPECT_TRUE(Form->Content().Views()->Editor()->Busy());
            SaveCommand(Form)->trigger();
        });
        Form = new TMainForm;
        // Armed as the start-up opens the campaign.
        Form->OnStartupDone = [&] {
            if (moment == mEmptiedMessageLoading || moment == mCampaignMessageLoading)
                hold.Arm();
        };
        Form->show();
        if (moment == mBeforeStartUp) {
            ASSERT_LT(Form->Startup().Phase(), 2);
            SaveCommand(Form)->trigger();
        }
        Form->SendFirstTrackingRequest();
        ASSERT_TRUE(WaitFor([&] { return Form->Startup().Phase() == 2 && !Form->Store().Loading(); }));
        if (moment == mEmptiedMessageLoading || moment == mCampaignMessageLoading) {
            EXPECT_TRUE(hold.Held());
        }
        if (moment == mPageUp) {
            ASSERT_TRUE(Form->Content().Views()->Editor()->WaitReady());
            EXPECT_FALSE(Saved(campaign));
            SaveCommand(Form)->trigger();
        }
        ExpectPartsKept(campaign, reference);
        EXPECT_EQ(windows.Count(), 0) << windows.Seen().join(u'\n').toStdString();
        CloseMainWindowUnchanged(Form);
        Form = nullptr;
    }
}

// A save asked while the window starts (its start held on purpose: the
// tracking service's first answer kept back), asked twice, and asked again
// while the start's own message box is up (the campaign it opens not open
// yet): the campaign the start opens is written once, after it opened, the
// start runs once, and nothing else is asked.
TEST_F(CampaignLoadingTest, ASaveAskedDuringTheStartIsWrittenOnceTheStartIsDone)
{
    const QString campaign = MakeCampaign(Program, QStringLiteral("Ete"));
    // A setting out of range: the start says so in a box before it opens the campaign.
    test_env::WriteFile(AppDataProductFolder() + QStringLiteral("Options.Ini"), "[HOT]\r\nTimeOut_Get=2000000000\r\n");
    bool openAtBox = true;
    TWindowWatch windows([&](QWidget* box, int n) {
        if (n == 0) {
            openAtBox = !Form->CampaignFolder().isEmpty();
            SaveCommand(Form)->trigger();
        }
        if (HasWindowMessage(box))
            Click(box, "BtnOk");
        else
            box->close();
    });
    Form = new TMainForm;
    int inits = 0;
    Form->Startup().OnPostLoadInit = [&, inner = Form->Startup().OnPostLoadInit] {
        ++inits;
        inner();
    };
    QStringList saves;
    Form->Store().OnSaved = [&, inner = Form->Store().OnSaved](const QString& folder) {
        saves << folder;
        if (inner)
            inner(folder);
    };
    Form->show();
    ASSERT_FALSE(Form->Startup().Started());
    SaveCommand(Form)->trigger();
    WaitFor([] { return false; }, 300);
    SaveCommand(Form)->trigger();
    EXPECT_TRUE(saves.isEmpty());
    EXPECT_FALSE(Saved(campaign));
    Form->SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return Form->Startup().Started() && !Form->Store().Loading() && !saves.isEmpty(); }));
    WaitFor([] { return false; }, 500);
    EXPECT_FALSE(openAtBox);
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(Form->Store().Openings(), 1);
    EXPECT_EQ(saves.join(u'\n').toStdString(), (campaign + u'/').toStdString());
    EXPECT_TRUE(Saved(campaign));
    EXPECT_EQ(test_env::ReadFile(campaign + QStringLiteral("/Text/Content.txt")), kText);
    EXPECT_EQ(windows.Count(), 1) << windows.Seen().join(u'\n').toStdString();
}

// A page imported from this computer replaces the message while the source
// view holds an edit of the message it replaces: a save pressed while the
// editor loads the new page writes the new page, and the text part and the
// header stay.
TEST_F(CampaignLoadingTest, ASaveWhileAnImportedPageLoadsWritesThatPage)
{
    const QString campaign = MakeCampaign(Program, QStringLiteral("Import"));
    const QString page = test_env::WriteFile(test_env::Home() + QStringLiteral("/ete.html"),
                                             "<html><body><h1>Grandes soldes</h1></body></html>");
    Form = StartMainWindow();
    ASSERT_TRUE(Form->Content().Views()->Editor()->WaitReady());
    // An edit typed in the source view, not taken yet.
    TEditorViews* views = Form->Content().Views();
    Form->SubPages(TMainForm::mpMessages)->setCurrentIndex(1);
    views->SetActivePage(TEditorViews::tsSource);
    views->HtmlMemo()->setPlainText(QStringLiteral("<html><body><p>Ancienne version</p></body></html>"));
    views->HtmlMemo()->document()->setModified(true);

    TEditorLoadHold hold(1, [&] {
        EXPECT_TRUE(views->Editor()->Busy());
        SaveCommand(Form)->trigger();
    });
    hold.Arm();
    ASSERT_TRUE(Form->Content().ImportContentFrom(page, false));
    EXPECT_TRUE(hold.Held());
    ASSERT_TRUE(WaitFor([&] { return Saved(campaign); }));
    const QByteArray html = test_env::ReadFile(campaign + QStringLiteral("/Html/Content.html"));
    EXPECT_TRUE(html.contains("Grandes soldes")) << html.toStdString();
    EXPECT_FALSE(html.contains("Ancienne version"));
    EXPECT_EQ(test_env::ReadFile(campaign + QStringLiteral("/Text/Content.txt")), kText);
    EXPECT_EQ(ReadHeader(ProfileIni(campaign + QStringLiteral("/Header.ini"))).Subject, "Offres de printemps");
    EXPECT_FALSE(views->HtmlMemo()->toPlainText().contains(QLatin1String("Ancienne version")));
}

// A language switch loads the header page again, in the other language: a
// save pressed while that page loads writes the header the campaign holds,
// not the fields of a page that has none yet.
TEST_F(CampaignLoadingTest, ASaveWhileTheHeaderPageLoadsAgainKeepsTheHeader)
{
    LoadShippedDictionary();
    SetInstallLanguage("fr");
    const QString campaign = MakeCampaign(QStringLiteral(KESTRAP_BIN_DIR), QStringLiteral("Entete"));
    test_env::WriteFile(OptionsIniPath(), "[HOT]\r\nLngDynChange=1\r\n");
    Form = StartMainWindow();
    ASSERT_TRUE(WaitFor([&] { return Form->Content().HeaderView()->Ready(); }));
    TPageHost* headerPage = Form->StartPage(TMainForm::pgHeader);
    ASSERT_EQ(headerPage->ElementValue(QStringLiteral("EditObject")), QStringLiteral("Offres de printemps"));

    bool held = false;
    SetPageRequestHold([&](const QUrl& url) {
        if (held || !url.path().contains(QLatin1String("Header"), Qt::CaseInsensitive))
            return false;
        held = true;
        QTimer::singleShot(0, [&] {
            EXPECT_FALSE(Form->Content().HeaderView()->Ready());
            SaveCommand(Form)->trigger();
            ReleaseHeldPageRequests();
        });
        return true;
    });
    QKeyEvent key(QEvent::KeyPress, Qt::Key_F6, Qt::AltModifier);
    QApplication::sendEvent(Form, &key);
    ASSERT_TRUE(WaitFor([] { return UILanguage() == "US"; }));
    ASSERT_TRUE(WaitFor([&] { return held && Saved(campaign); }));
    SetPageRequestHold(nullptr);
    const THeaderValues h = ReadHeader(ProfileIni(campaign + QStringLiteral("/Header.ini")));
    EXPECT_EQ(h.Subject, "Offres de printemps");
    EXPECT_EQ(h.FromEmail, "offres@parc.example.org");
    EXPECT_EQ(h.FromName, "Boutique du Parc");
    EXPECT_EQ(h.Organization, "Parc");
    EXPECT_TRUE(h.UseOrganization);
    // The page, up again, shows the same header.
    EXPECT_TRUE(WaitFor([&] {
        return headerPage->ElementValue(QStringLiteral("EditObject")) == QLatin1String("Offres de printemps");
    }));
    CloseMainWindowUnchanged(Form);
    Form = nullptr;
    SetInstallLanguage("US");
    SetLanguage("US");
    CloseLanguageFiles();
}

}  // namespace
