// The main window with the real start pages in a real browser engine:
// readiness, the command line, the pending installer and the close.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/page_testing.h"
#include "foundation/testing/window_watch.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/core/instance.h"
#include "app/shell/recipients/recipient_sources_host.h"
#include "app/shell/frame/program.h"
#include "app/shell/frame/options_form.h"
#include "app/shell/core/tests/https_test_server.h"
#include "app/shell/sending/send_host.h"
#include "app/shell/core/settings.h"
#include "app/campaigns/campaign_files.h"
#include "app/campaigns/campaign_settings.h"
#include "content/content_header_view.h"
#include "content/content_panels.h"
#include "content/editor/editor_views.h"
#include "datalist/grid/grille.h"
#include "content/editor/html_editor.h"
#include "datalist/grid/data_view.h"
#include "foundation/busy_cursor.h"
#include "foundation/data_folder.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "foundation/password_cipher.h"
#include "foundation/qdb_format.h"
#include "platform/profile_ini.h"
#include "platform/registry_store.h"
#include "qdb_test_writer.h"
#include "platform/special_folders.h"
#include "test_env.h"

#include "recipients/recipient_list.h"

#include <QApplication>
#include <QAction>
#include <QLocalSocket>
#include <QToolButton>
#include <QtEndian>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QLabel>
#include <QCursor>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program = test_env::NewFolder(QStringLiteral("program"));
        // A campaign to open, so that no question is asked.
        Campaign = PrepareWindowStart(Program, "fr", QStringLiteral("Printemps"), "<html></html>");
    }
    void TearDown() override
    {
        special_folders::SetProgramFolder(QString());
        SetPageLibraryRoot(QString());
    }
    QString Program, Campaign;
};
}  // namespace

TEST_F(MainFormTest, StartsClosesAndSavesItsSettings)
{
    auto* form = new TMainForm;
    int inits = 0;
    form->Startup().OnPostLoadInit = [&, inner = form->Startup().OnPostLoadInit] {
        ++inits;
        inner();
    };
    form->show();
    form->SendFirstTrackingRequest();  // no tracking client: answered "unavailable"
    ASSERT_TRUE(WaitFor([&] { return form->Startup().Phase() == 2; })) << form->Startup().Missing().join(',').toStdString();
    EXPECT_EQ(inits, 1);
    EXPECT_TRUE(form->CloseQueryInstalled());
    EXPECT_TRUE(form->centralWidget()->isEnabled());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form->StartPage(i)->Tag, 10) << i;
    // The French pages with the identifiers the program relies on.
    EXPECT_TRUE(form->StartPage(TMainForm::pgSend)->url().path().startsWith(QStringLiteral("/fr/")));
    EXPECT_TRUE(WaitFor([&] { return !form->StartPage(TMainForm::pgSend)->ElementValue(QStringLiteral("EditNbBeforeSuspend")).isNull(); }));
    // The command line opened the campaign.
    EXPECT_EQ(form->CampaignFolder(), Campaign + QLatin1Char('/'));
    EXPECT_EQ(int(form->AppliedCommand().Action), int(TCommandAction::OpenCampaign));
    // First run: most of the screen, in its middle.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(form->size(), DefaultWindowBounds(screen.width(), screen.height()).size());

    form->setGeometry(40, 50, 700, 500);
    EXPECT_TRUE(form->close());
    delete form;
    RegistryStore reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(fixed_names::ProductKey) + "\\Window"));
    EXPECT_EQ(reg.ReadInteger("Width"), 700);
    EXPECT_EQ(reg.ReadInteger("Left"), 40);
    EXPECT_EQ(RegReadString(RegRoot::CurrentUser, std::string(fixed_names::ProductKey) + "\\Filenames", "LastCampaign"),
              (Campaign + QLatin1Char('/')).toStdString());
    // Options.Ini now holds its always-written keys.
    EXPECT_TRUE(QFile::exists(OptionsIniPath()));

    // The next run finds its window where it was left.
    ProgramRun().Params.clear();
    TMainForm again;
    EXPECT_EQ(again.geometry(), QRect(40, 50, 700, 500));
}

// A start page that cannot load (its file missing from the library) never
// completes: the start goes on without it, runs once, and once the window
// is up says which page failed, once. Until then the commands that would
// open another campaign wait with the rest of the window; the save does not.
TEST_F(MainFormTest, AStartPageThatFailsIsToldOnceTheWindowIsUp)
{
    const TShippedDictionary dictionary;
    const QString library = test_env::NewFolder(QStringLiteral("library"));
    for (const char* folder : {"Kestrap 2 fr", "Kestrap 2 common"}) {
        const QString from = QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/") + QLatin1String(folder);
        QDir().mkpath(library + u'/' + QLatin1String(folder));
        for (const QString& name : QDir(from).entryList(QDir::Files))
            QFile::copy(from + u'/' + name, library + u'/' + QLatin1String(folder) + u'/' + name);
    }
    ASSERT_TRUE(QFile::remove(library + QStringLiteral("/Kestrap 2 fr/SuiviNormal.html")));
    SetPageLibraryRoot(library);
    TMainForm* form = new TMainForm;
    bool upAtBox = false;
    const QCursor* cursorAtBox = nullptr;
    TWindowWatch boxes([&](QWidget* box, int) {
        upAtBox = form->Startup().Started() && form->CloseQueryInstalled() && form->CampaignFolder() == Campaign + u'/';
        cursorAtBox = QApplication::overrideCursor();
        // Checks and page events that come while the box is up.
        form->Startup().Post();
        WaitFor([] { return false; }, 300);
        Click(box, "BtnOk");
    });
    int inits = 0;
    form->Startup().OnPostLoadInit = [&, inner = form->Startup().OnPostLoadInit] {
        ++inits;
        inner();
    };
    form->show();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);  // the hourglass while the window starts
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_FALSE(form->findChild<QAction*>(QStringLiteral("TBXOpenCampaign"))->isEnabled());
    EXPECT_FALSE(form->findChild<QAction*>(QStringLiteral("TBXNewCampaign"))->isEnabled());
    EXPECT_TRUE(form->findChild<QAction*>(QStringLiteral("TBXSaveCampaign"))->isEnabled());
    form->SendFirstTrackingRequest();
    ASSERT_TRUE(boxes.WaitForCount(1, 60000)) << form->Startup().Missing().join(',').toStdString();
    WaitFor([] { return false; }, 500);
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(form->Store().Openings(), 1);
    EXPECT_TRUE(upAtBox);
    EXPECT_EQ(cursorAtBox, nullptr);  // the start's hourglass is gone with the start
    ASSERT_EQ(boxes.Count(), 1) << boxes.Seen().join(u'\n').toStdString();
    EXPECT_TRUE(boxes.Messages().value(0).contains(QLatin1String("SuiviNormal"))) << boxes.Seen().join(u'\n').toStdString();
    EXPECT_FALSE(boxes.Messages().value(0).contains(QLatin1String("SendPage")));
    EXPECT_TRUE(form->findChild<QAction*>(QStringLiteral("TBXOpenCampaign"))->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    CloseMainWindowUnchanged(form);
}

// A campaign whose folder is named in another alphabet is the last campaign
// of the next run too: the name is written so that it reads back whole.
TEST_F(MainFormTest, ALastCampaignNamedInAnotherAlphabetOpensAgain)
{
    const QString name = QString::fromUtf8("\xD0\x9A\xD0\xB0\xD0\xBC\xD0\xBF\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x8F 2026");
    Campaign = PrepareWindowStart(Program, "fr", name, "<html></html>");
    TMainForm* form = StartMainWindow();
    ASSERT_EQ(form->CampaignFolder(), Campaign + QLatin1Char('/'));
    form->RecipientsPage().List().List().SetModified(false);
    form->SetCampaignModified(false);
    EXPECT_TRUE(form->close());
    delete form;
    ASSERT_EQ(RegReadString(RegRoot::CurrentUser, std::string(fixed_names::ProductKey) + "\\Filenames", "LastCampaign").find('?'),
              std::string::npos);

    ProgramRun().Params = {QStringLiteral("-u")};
    form = StartMainWindow();
    EXPECT_EQ(int(form->AppliedCommand().Action), int(TCommandAction::OpenLastCampaign));
    EXPECT_EQ(form->CampaignFolder(), Campaign + QLatin1Char('/'));
    CloseMainWindowUnchanged(form);
}

// Whatever folder the run made current (a dialog, a tool), the process has
// its own back when the window goes; the developer's hotline file goes too.
TEST_F(MainFormTest, EndOfRunGivesBackTheCurrentFolderAndDeletesTheHotline)
{
    const QString start = QDir::currentPath();
    test_env::WriteFile(Program + QStringLiteral("/pwhotline.txt"), "k2dev\r\n");
    TMainForm* form = StartMainWindow();
    ASSERT_TRUE(QDir::setCurrent(test_env::NewFolder(QStringLiteral("elsewhere"))));
    CloseMainWindowUnchanged(form);
    EXPECT_EQ(QDir::currentPath(), start);
    EXPECT_FALSE(QFile::exists(Program + QStringLiteral("/pwhotline.txt")));
}

// The campaign menu runs on the campaign store: a version-1 project given on
// the command line is imported, saved and listed among the recent campaigns;
// the list and the store's settings outlive the run.
TEST_F(MainFormTest, CampaignMenuAndCommandLineRunOnTheStore)
{
    namespace qt = qdb_test;
    const std::string project = qt::Database(qt::WriterOrder({
        qt::Admin("Version", qdb::EncodeAdminInteger(4)),
        qt::Admin("Html", qdb::EncodeAdminString("<html><body>Old news</body></html>")),
        qt::Admin("Text", qdb::EncodeAdminString("Plain text")),
        qt::Admin("Header", qdb::EncodeAdminString("From=Shop <shop@example.org>\r\nSubject=Old news")),
        qt::Admin("SenderEmail", qdb::EncodeAdminString("shop@example.org")),
        qt::Admin("SmtpHost", qdb::EncodeAdminString("mail.example.org")),
        qt::Admin("SmtpPassword", qdb::EncodeAdminString("plainpw")),
    }));
    const QString mlg = test_env::WriteFile(test_env::Home() + QStringLiteral("/Spring.mlg"),
                                            QByteArray(project.data(), qsizetype(project.size())));
    ProgramRun().Params = {mlg};
    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    // The import asks for the new campaign's name: accept the proposal.
    TWindowWatch answer([](QWidget* dialog, int) { Click(dialog, "BtnOk"); });
    ASSERT_TRUE(WaitFor([&] { return form->Startup().Phase() == 2; }));
    answer.Stop();
    EXPECT_EQ(int(form->AppliedCommand().Action), int(TCommandAction::ImportMlg));
    const QString imported = form->CampaignFolder();
    ASSERT_FALSE(imported.isEmpty());
    EXPECT_TRUE(imported.startsWith(GetDefaultFolder(0)));
    EXPECT_EQ(form->Store().Data().Header.Subject, "Old news");
    EXPECT_EQ(form->Store().Recent().Items().value(0), imported);
    EXPECT_TRUE(form->RecentMenu()->Item(0)->isVisible());

    // Save from the menu: the SMTP password goes to disk enciphered.
    form->SetCampaignModified(true);
    form->findChild<QAction*>(QStringLiteral("TBXSaveCampaign"))->trigger();
    EXPECT_FALSE(form->IsModified());
    const QByteArray prefs = test_env::ReadFile(imported + QStringLiteral("Preferences.ini"));
    EXPECT_TRUE(prefs.contains("mail.example.org"));
    EXPECT_FALSE(prefs.contains("plainpw"));
    EXPECT_EQ(DecipherPassword(ProfileIni(imported + QStringLiteral("Preferences.ini")).ReadString("SMTP", "Password", "")),
              "plainpw");

    // The recent entry reopens the campaign after another was opened.
    form->OpenCampaign(Campaign);
    EXPECT_EQ(form->CampaignFolder(), Campaign + QLatin1Char('/'));
    form->RecentMenu()->Item(1)->trigger();
    EXPECT_EQ(form->CampaignFolder(), imported);

    EXPECT_TRUE(form->close());
    delete form;
    // The recent list and the default SMTP account (copied at the save) are kept.
    const ProfileIni recent(AppDataProductFolder() + QStringLiteral("Campaigns.ini"));
    EXPECT_EQ(recent.ReadString("RecentCampaigns", "0", ""), imported.toStdString());
    EXPECT_EQ(RegReadString(RegRoot::CurrentUser, std::string(fixed_names::ProductKey) + "\\Smtp", "Server"),
              "mail.example.org");
}

// Save with no campaign open makes one, asking its name, and saves the
// message the window holds into it; the notice that says so stays to be
// read while the message size waits its turn.
TEST_F(MainFormTest, SaveWithoutACampaignMakesOneAndSaysSo)
{
    ProgramRun().Params.clear();
    // At start the user declines every campaign: none is open.
    int declined = 0;
    TWindowWatch decline([&declined](QWidget* modal, int) {
        if (auto* cancel = modal->findChild<QPushButton*>(QStringLiteral("BtnCancel")); cancel && cancel->isVisible())
            cancel->click();
        else
            modal->close();
        ++declined;
    });
    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return form->Startup().Phase() == 2; }));
    // The start-up question, declined.
    WaitFor([&] { return declined > 0 && !QApplication::activeModalWidget(); }, 1500);
    decline.Stop();
    ASSERT_TRUE(form->CampaignFolder().isEmpty());

    form->EditorViews()->TextMemo()->selectAll();  // typed, as a user would
    form->EditorViews()->TextMemo()->insertPlainText(QStringLiteral("Gardez ce texte"));
    TWindowWatch name([](QWidget* modal, int) { Click(modal, "BtnOk"); });
    form->findChild<QAction*>(QStringLiteral("TBXSaveCampaign"))->trigger();
    name.Stop();
    const QString folder = form->CampaignFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(test_env::ReadFile(folder + QLatin1String(campaign_files::kTextContent)), QByteArray("Gardez ce texte"));

    auto* status = form->findChild<QLabel*>(QStringLiteral("PanelstAction"));
    ASSERT_NE(status, nullptr);
    const QString saved = TranslateQ("qsCampaignSaved").section(QLatin1Char('%'), 0, 0);
    EXPECT_TRUE(status->text().startsWith(saved)) << status->text().toStdString();
    // The message is rebuilt at once (its size is shown after every change):
    // the size has a panel of its own, and the notice stays.
    form->Content().RebuildMessage();
    EXPECT_TRUE(status->text().startsWith(saved)) << status->text().toStdString();
    const QString size = TranslateQ("qsMsgSize").section(QLatin1Char('%'), 0, 0);
    auto* sizePanel = form->findChild<QLabel*>(QStringLiteral("PanelMsgSize"));
    ASSERT_NE(sizePanel, nullptr);
    EXPECT_TRUE(sizePanel->text().startsWith(size)) << sizePanel->text().toStdString();
    EXPECT_TRUE(status->text().startsWith(saved)) << status->text().toStdString();
    form->SetCampaignModified(false);
    EXPECT_TRUE(form->close());
    delete form;
}

// What the user writes in the message views is saved with the campaign and
// shown again when the campaign is reopened: the HTML source, the WYSIWYG
// editor and the text part (stored with CR LF). The recipients file fills
// the recipients grid.
TEST_F(MainFormTest, MessageViewsAndRecipientsRoundTripThroughTheCampaign)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\n");
    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return form->Startup().Phase() == 2; }));
    EXPECT_EQ(form->RecipientsPage().Grid()->DataList()->GetRowCount(), 2);
    EXPECT_EQ(form->RecipientsPage().Grid()->TopRow(), 0);  // the first recipient is in view

    TEditorViews* views = form->EditorViews();
    ASSERT_NE(views, nullptr);
    // The source tab of the window shows the views on their source page.
    QTabWidget* message = form->SubPages(TMainForm::mpMessages);
    message->setCurrentIndex(1);
    EXPECT_EQ(views->ActivePage(), int(TEditorViews::tsSource));
    EXPECT_TRUE(views->isVisibleTo(message->currentWidget()));
    views->HtmlMemo()->selectAll();  // typed, as a user would
    views->HtmlMemo()->insertPlainText(QStringLiteral("<html><body><p>Soldes d'\u00e9t\u00e9 \u2192</p></body></html>"));
    views->TextMemo()->selectAll();  // typed, as a user would
    views->TextMemo()->insertPlainText(QStringLiteral("Line one\nLine two"));
    EXPECT_TRUE(form->IsModified());
    form->findChild<QAction*>(QStringLiteral("TBXSaveCampaign"))->trigger();
    EXPECT_FALSE(form->IsModified());
    const QString folder = form->CampaignFolder();
    // Campaign files are Windows-1252; what it cannot hold becomes a reference.
    EXPECT_TRUE(test_env::ReadFile(folder + QLatin1String(campaign_files::kHtmlContent)).contains("Soldes d'\xe9t\xe9 &#8594;"));
    EXPECT_EQ(test_env::ReadFile(folder + QLatin1String(campaign_files::kTextContent)), QByteArray("Line one\r\nLine two"));

    // Another campaign empties the views; reopening shows the saved message.
    const QString other = test_env::NewFolder(QStringLiteral("Campaigns/Other"));
    // Its files are in Windows-1252: shown right, and written back so.
    test_env::WriteFile(other + QStringLiteral("/Html/Content.html"), "<html><body>\xc9t\xe9</body></html>");
    test_env::WriteFile(other + QStringLiteral("/Text/Content.txt"), "Caf\xe9\r\nfin");
    ASSERT_TRUE(form->OpenCampaign(other));
    EXPECT_FALSE(views->HtmlMemo()->toPlainText().contains(QStringLiteral("Soldes")));
    EXPECT_TRUE(views->HtmlMemo()->toPlainText().contains(QStringLiteral("\u00c9t\u00e9")));
    EXPECT_EQ(views->TextMemo()->toPlainText(), QStringLiteral("Caf\u00e9\nfin"));
    views->TextMemo()->appendPlainText(QStringLiteral("\u00e0 bient\u00f4t"));
    ASSERT_TRUE(form->SaveCampaign());
    EXPECT_EQ(test_env::ReadFile(other + QStringLiteral("/Text/Content.txt")), QByteArray("Caf\xe9\r\nfin\r\n\xe0 bient\xf4t"));
    EXPECT_TRUE(test_env::ReadFile(other + QStringLiteral("/Html/Content.html")).contains("\xc9t\xe9"));
    ASSERT_TRUE(form->OpenCampaign(Campaign));
    EXPECT_TRUE(views->HtmlMemo()->toPlainText().contains(QStringLiteral("Soldes d'\u00e9t\u00e9")));
    EXPECT_EQ(views->TextMemo()->toPlainText(), QStringLiteral("Line one\nLine two"));
    EXPECT_FALSE(form->IsModified());

    // Typed in the WYSIWYG editor, then saved without leaving it.
    message->setCurrentIndex(0);
    ASSERT_TRUE(views->Editor()->WaitReady());
    views->Editor()->setFocus();
    ASSERT_TRUE(views->Editor()->InsertHtml(QStringLiteral("<b>Nouveau</b>")));
    ASSERT_TRUE(WaitFor([&] { return views->Editor()->IsDirty(); }, 10000));
    ASSERT_TRUE(form->SaveCampaign());
    EXPECT_TRUE(test_env::ReadFile(folder + QLatin1String(campaign_files::kHtmlContent)).contains("Nouveau"));

    EXPECT_TRUE(form->close());
    delete form;
}

// The header, the objects and the attachments are edited in the window's
// message tabs and saved with the campaign.
TEST_F(MainFormTest, HeaderObjectsAndAttachmentsAreEditedInTheMessageTabs)
{
    const QString files = test_env::NewFolder(QStringLiteral("files"));
    test_env::WriteFile(files + QStringLiteral("/offer.pdf"), "%PDF-1.4");
    test_env::WriteFile(files + QStringLiteral("/pic.gif"), "GIF89a");
    test_env::WriteFile(Campaign + QStringLiteral("/Html/Content.html"),
                        ("<html><body><img src=\"" + files + "/pic.gif\"></body></html>").toUtf8());
    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return form->Startup().Phase() == 2; }));
    TMainContent& content = form->Content();
    ASSERT_NE(content.HeaderView(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return content.HeaderView()->Ready(); }));

    // The page's picture is listed, and shows in the objects tab.
    QTabWidget* message = form->SubPages(TMainForm::mpMessages);
    ASSERT_EQ(content.Model().Objects().size(), 1u);
    message->setCurrentWidget(message->findChild<QWidget*>(QStringLiteral("tsObjects")));
    EXPECT_TRUE(content.ObjectsPanel()->isVisible());
    EXPECT_EQ(content.ObjectsPanel()->Grid()->RowCount(), 1);
    // The columns fill their grid: the objects' location and the attachments'
    // folder take the width the others leave, also once the window grows.
    auto spare = [](TGrille* grid) {
        int used = 0;
        for (int i = 0; i < grid->GetColCount(); ++i)
            used += grid->GetCol(i)->GetWidth();
        return grid->contentsRect().width() - grid->FixedWidth() - used;
    };
    TGrille* objects = content.ObjectsPanel()->Grid();
    EXPECT_TRUE(WaitFor([&] { return spare(objects) == 1; })) << spare(objects);
    form->resize(form->width() + 150, form->height());
    EXPECT_TRUE(WaitFor([&] { return spare(objects) == 1; })) << spare(objects);
    EXPECT_EQ(objects->GetCol(1)->GetWidth(), 170);

    // An attachment added in its tab, a subject typed on the header page.
    message->setCurrentWidget(message->findChild<QWidget*>(QStringLiteral("tsAttachements")));
    EXPECT_TRUE(content.AttachmentsPanel()->isVisible());
    content.AttachmentsPanel()->ChooseFiles = [&] { return std::vector<std::string>{(files + "/offer.pdf").toStdString()}; };
    content.AttachmentsPanel()->Add();
    EXPECT_EQ(content.AttachmentsPanel()->Grid()->RowCount(), 1);
    TGrille* attachments = content.AttachmentsPanel()->Grid();
    EXPECT_TRUE(WaitFor([&] { return spare(attachments) == 2; })) << spare(attachments);
    EXPECT_EQ(attachments->GetCol(0)->GetWidth(), 170);
    TPageHost* header = form->StartPage(TMainForm::pgHeader);
    Eval(*header, QStringLiteral("var e=document.getElementById('EditObject');e.value='Soldes';"
                                     "e.dispatchEvent(new Event('input',{bubbles:true}));'ok'"));
    ASSERT_TRUE(WaitFor([&] { return header->ElementValue(QStringLiteral("EditObject")) == QLatin1String("Soldes"); }));
    // The header tool bar's field submenu: grey until a text field has the focus.
    auto* fields = form->findChild<QMenu*>(QStringLiteral("TBXHeaderFields"));
    ASSERT_NE(fields, nullptr);
    EXPECT_NE(form->findChild<QToolButton*>(QStringLiteral("TBXChamp2")), nullptr);
    if (form->RecipientsPage().List().List().GetFieldCount() == 0)
        form->RecipientsPage().List().List().InsertField(0, ftString, 0, 0, "Nom", "");
    Eval(*header, QStringLiteral("document.activeElement&&document.activeElement.blur();'ok'"));
    emit fields->aboutToShow();
    ASSERT_FALSE(fields->actions().isEmpty());
    EXPECT_FALSE(fields->actions().first()->isEnabled());
    Eval(*header, QStringLiteral("document.getElementById('EditObject').focus();'ok'"));
    emit fields->aboutToShow();
    EXPECT_TRUE(WaitFor([&] { return fields->actions().first()->isEnabled(); }));
    EXPECT_TRUE(fields->actions().first()->toolTip().startsWith(QLatin1Char('{')));

    ASSERT_TRUE(form->SaveCampaign());
    const auto& lines = form->Store().Data().HeaderLines;
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("Subject=Soldes")), lines.end());
    // "Efface les champs" empties the header again.
    QAction* clear = form->findChild<QAction*>(QStringLiteral("TBXClearHeader"));
    ASSERT_NE(clear, nullptr);
    clear->trigger();
    ASSERT_TRUE(WaitFor([&] { return header->ElementValue(QStringLiteral("EditObject")).isEmpty(); }));
    EXPECT_TRUE(form->Store().Modified());
    ASSERT_TRUE(form->SaveCampaign());
    const auto& cleared = form->Store().Data().HeaderLines;
    EXPECT_EQ(std::find(cleared.begin(), cleared.end(), std::string("Subject=Soldes")), cleared.end());

    // Another campaign shows its own message; coming back shows ours again.
    const QString other = test_env::NewFolder(QStringLiteral("Campaigns/Other"));
    test_env::WriteFile(other + QStringLiteral("/Html/Content.html"), "<html><body>x</body></html>");
    ASSERT_TRUE(form->OpenCampaign(other));
    EXPECT_EQ(content.AttachmentsPanel()->Grid()->RowCount(), 0);
    EXPECT_EQ(content.ObjectsPanel()->Grid()->RowCount(), 0);
    ASSERT_TRUE(form->OpenCampaign(Campaign));
    EXPECT_EQ(content.AttachmentsPanel()->Grid()->RowCount(), 1);
    EXPECT_EQ(content.ObjectsPanel()->Grid()->RowCount(), 1);
    EXPECT_TRUE(WaitFor([&] { return header->ElementValue(QStringLiteral("EditObject")) == QLatin1String("Soldes"); }));
    EXPECT_FALSE(form->IsModified());

    // A language switch gives the header tool bar its captions in the new language.
    const bool hadDictionary = LanguageFilesLoaded();
    if (!hadDictionary)
        SetLanguageRows({{"qsMenuInsertField", "&Ins\xe9rer un champ", "&Insert a field", ""},
                         {"qsClearHeader", "Efface les champs", "Clear the fields", ""}});
    form->SwitchInterfaceLanguage("US");
    EXPECT_EQ(form->findChild<QToolButton*>(QStringLiteral("TBXChamp2"))->text(), QStringLiteral("&Insert a field"));
    EXPECT_EQ(fields->title(), QStringLiteral("&Insert a field"));
    form->SwitchInterfaceLanguage("FR");
    EXPECT_EQ(fields->title(), QString::fromUtf8("&Insérer un champ"));
    if (!hadDictionary)
        CloseLanguageFiles();

    EXPECT_TRUE(form->close());
    delete form;
}

// The message menu: a local page imported with its picture, the text part
// made from it, and the HTML editing submenu built from the editor's menu.
TEST_F(MainFormTest, MessageMenuImportsAPageAndMakesItsText)
{
    const QString site = test_env::NewFolder(QStringLiteral("site"));
    test_env::WriteFile(site + QStringLiteral("/pic.gif"), "GIF89a");
    test_env::WriteFile(site + QStringLiteral("/page.html"),
                        "<html><body><p>Bonjour</p><p></p><p>Au revoir</p><img src=\"pic.gif\"></body></html>");
    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return form->Startup().Phase() == 2; }));
    TMainContent& content = form->Content();
    for (const char* name : {"TBXImportHtml", "TBXHtmlToText", "TBXClearHtml", "TBXImportText", "TBXAddAttachment"})
        EXPECT_TRUE(form->findChild<QAction*>(QLatin1String(name))->isEnabled()) << name;

    ASSERT_TRUE(content.ImportContentFrom(site + QStringLiteral("/page.html"), false));
    TEditorViews* views = form->EditorViews();
    EXPECT_TRUE(views->HtmlMemo()->toPlainText().contains(QStringLiteral("Bonjour")));
    EXPECT_TRUE(QFileInfo::exists(form->CampaignFolder() + QStringLiteral("Html/Included/pic.gif")));
    EXPECT_EQ(content.ObjectsPanel()->Grid()->RowCount(), 1);

    form->findChild<QAction*>(QStringLiteral("TBXHtmlToText"))->trigger();
    EXPECT_EQ(views->TextMemo()->toPlainText(), QStringLiteral("Bonjour\n\nAu revoir"));
    EXPECT_EQ(form->SubPages(TMainForm::mpMessages)->currentWidget()->objectName(), QStringLiteral("tsText"));
    EXPECT_TRUE(form->IsModified());

    QMenu* editing = form->findChild<QMenu*>(QStringLiteral("TBXEditionHTML"));
    ASSERT_NE(editing, nullptr);
    EXPECT_FALSE(editing->menuAction()->isEnabled());  // on the editor's tab only
    form->SubPages(TMainForm::mpMessages)->setCurrentIndex(0);
    EXPECT_TRUE(editing->menuAction()->isEnabled());
    emit editing->aboutToShow();
    bool table = false;
    for (QAction* a : editing->actions())
        table = table || a->objectName() == QLatin1String("pmInsertTableEdit");
    EXPECT_TRUE(table);
    // Its entries take the pop-up's states: a properties entry shows only where it applies.
    auto twin = [&](const char* name) { return editing->findChild<QAction*>(QLatin1String(name)); };
    ASSERT_NE(twin("pmTablePropertiesEdit"), nullptr);
    EXPECT_FALSE(twin("pmTablePropertiesEdit")->isVisible());
    EXPECT_TRUE(twin("pmPagePropertiesEdit")->isVisible());
    EXPECT_FALSE(twin("pmInsertRowEdit")->isEnabled());

    form->SetCampaignModified(false);
    EXPECT_TRUE(form->close());
    delete form;
}

TEST_F(MainFormTest, SendFromTheSendingPagesMarksTheCampaignsRecipients)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\n");
    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return form->Startup().Phase() == 2; }));
    ASSERT_EQ(form->RecipientsPage().Grid()->DataList()->GetRowCount(), 2);

    // The server "simul" sends nothing and reports every address as sent.
    TMainSendHost& host = form->SendHost();
    host.Settings().Smtp.Server = "simul";
    host.Settings().Smtp.Sender = "shop@example.org";
    host.Settings().TrackingActive = false;
    host.Settings().CheckListBits = 0;
    host.SetCampaignModified();
    EXPECT_EQ(form->Store().Data().Prefs.Settings.Smtp.Server, "simul");
    EXPECT_EQ(host.SentRowCount(), 0);

    host.PrepareAndSend(false);
    EXPECT_EQ(host.LastCounters().Sent, 2);
    EXPECT_EQ(host.LastCounters().Failed, 0);
    EXPECT_EQ(host.SentRowCount(), 2);
    EXPECT_EQ(form->Store().Data().Prefs.Settings.SendCount, 2);
    // A second send finds nothing left to send.
    host.PrepareAndSend(false);
    EXPECT_EQ(host.LastCounters().Sent, 0);

    form->SetCampaignModified(false);
    EXPECT_TRUE(form->close());
    delete form;
}

// The auto-save entry turns bit 0 of the campaign's flag byte over, sets
// bit 2 and keeps the others, and the save writes the byte. The message is
// built 8-bit exactly while bit 3 is set.
TEST_F(MainFormTest, AutoSaveEntryAndEightBitFollowTheCampaignFlags)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"), "Email\tName\r\nann@example.org\tAnn\r\n");
    TMainForm* form = StartMainWindow();
    uint8_t& flags = form->Store().Data().Prefs.Settings.SetupFlags;
    flags = sfLogo | sfDropInvalid;  // bit 2 not yet set
    form->SetCampaignModified(false);
    QAction* autoSave = form->findChild<QAction*>(QStringLiteral("TBXAutoSave"));
    ASSERT_NE(autoSave, nullptr);

    autoSave->trigger();
    EXPECT_EQ(int(flags), sfAutoSave | sfLogo | sfApplied | sfDropInvalid);
    EXPECT_TRUE(autoSave->isChecked());
    EXPECT_TRUE(form->HasSetupFlag(0));
    EXPECT_TRUE(form->IsModified());
    form->findChild<QAction*>(QStringLiteral("TBXSaveCampaign"))->trigger();
    ASSERT_FALSE(form->IsModified());
    EXPECT_EQ(ProfileIni(Campaign + QStringLiteral("/Preferences.ini")).ReadInteger("Others", "Flags", -1),
              sfAutoSave | sfLogo | sfApplied | sfDropInvalid);

    autoSave->trigger();
    EXPECT_EQ(int(flags), sfLogo | sfApplied | sfDropInvalid);
    EXPECT_FALSE(autoSave->isChecked());
    EXPECT_FALSE(form->HasSetupFlag(0));
    // Bits beyond the byte are never set.
    flags = 0xFF;
    EXPECT_TRUE(form->HasSetupFlag(7));
    EXPECT_FALSE(form->HasSetupFlag(8));
    EXPECT_FALSE(form->HasSetupFlag(-1));

    form->Store().Data().HtmlBody = "<html><body><p>Caf\xE9 cr\xE8me</p></body></html>";
    form->Content().AfterLoad(form->Store().Data());
    for (const bool eightBit : {true, false}) {
        flags = uint8_t(eightBit ? sfApplied | sf8Bit : sfApplied);
        std::string address;
        const std::string message = form->SendHost().PreviewMessage(true, address);
        EXPECT_EQ(message.find("Content-Transfer-Encoding: 8bit") != std::string::npos, eightBit) << message;
        EXPECT_EQ(message.find("Content-Transfer-Encoding: quoted-printable") != std::string::npos, !eightBit) << message;
    }

    form->SetCampaignModified(false);
    EXPECT_TRUE(form->close());
    delete form;
}

// Help, check for updates, against an update service on loopback: the
// update window opens on the service's answer; asked again while it is
// open, the same window comes to the front; a checked installer the user
// agrees to run closes the program with the installer pending.
TEST_F(MainFormTest, UpdateWindowFromTheHelpMenu)
{
    TShippedDictionary dictionary;  // the question is read as the user reads it
    https_test::TrustTestCertificate trust;
    https_test::HttpsServer server;
    const QByteArray installer = "#!/bin/sh\necho installing\n";
    server.ServeUpdate("/kestrap-setup-2.1.run", installer);
    server.Bodies["/answer.txt"] += "Version=2.1.0\n";
    {
        ProfileIni ini(OptionsIniPath());
        ini.WriteString("Update", "Service", server.Url("/answer.txt").toStdString());
    }
    TMainForm* form = StartMainWindow();
    QAction* check = form->findChild<QAction*>(QStringLiteral("TBXCheckUpdates"));
    ASSERT_NE(check, nullptr);

    // The window runs modally inside the check's answer: the test acts once
    // it shows and its page has read the answer.
    int windowsSeen = 0;
    QString state, version;
    bool answered = false;
    // The question before the installer: the user agrees. Any other box is
    // noted and closed, so that a wrong road fails rather than waits.
    QStringList boxes;
    TWindowWatch watch([&](QWidget* box, int) {
        if (box->objectName() != QLatin1String("msgform"))
            return;
        if (HasWindowMessage(box))
            boxes << WindowMessage(box);
        auto* b = box->findChild<QPushButton*>(QStringLiteral("BtnYes"));
        if (!b)
            b = box->findChild<QPushButton*>(QStringLiteral("BtnOk"));
        if (b)
            b->click();
    });
    // Other work holds the hourglass while the service answers (a job going
    // up to the relay): the answer takes back only the check's own.
    std::optional<TBusyCursor> otherWork(std::in_place);
    Qt::CursorShape cursorAtAnswer = Qt::ArrowCursor;
    std::vector<TMenuWatch::TMenu> menus;
    watch.OnNext<TfShowDownload>([&](TfShowDownload* shown) {
        const QCursor* cursor = QApplication::overrideCursor();
        cursorAtAnswer = cursor ? cursor->shape() : Qt::ArrowCursor;
        otherWork.reset();
        const QPointer<TfShowDownload> window = shown;
        WaitFor([&] {
            if (!window)
                return true;
            if (window->Browser()->Tag != 10)
                return false;
            state = Eval(*window->Browser(), QStringLiteral("document.body.dataset.state"));
            return state == QLatin1String("1");
        });
        if (!window || state != QLatin1String("1"))
            return;
        // No browser menu on the page: only over a text field, with its edit commands.
        menus = MenusOfRightClicks(*window->Browser(), QString());
        version = Eval(*window->Browser(), QStringLiteral("document.getElementById('version').textContent"));
        EXPECT_TRUE(window->FrontSecurity()->isActive());
        EXPECT_EQ(window->Kind(), 1);
        check->trigger();  // comes back at once: the open window is brought to the front
        windowsSeen = int(form->findChildren<QDialog*>(QStringLiteral("fShowDownload")).size());
        answered = true;
        window->DownloadButton()->click();
    });
    check->trigger();
    ASSERT_TRUE(WaitFor([&] { return answered && !form->isVisible(); }));
    EXPECT_EQ(state, QStringLiteral("1"));
    EXPECT_EQ(version, QStringLiteral("2.1.0"));
    EXPECT_EQ(cursorAtAnswer, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].Entries.value(0), TranslateQ("qsMenuUndo"));
    EXPECT_EQ(windowsSeen, 1);
    EXPECT_EQ(watch.Names().count(QStringLiteral("fShowDownload")), 1) << watch.Names().join(u',').toStdString();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QLatin1Char('/')).toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("2.1.0"))) << boxes[0].toStdString();
    const QString pending = ProgramRun().PendingInstallerPath;
    EXPECT_EQ(pending, QDir(TfShowDownload::DownloadFolder()).filePath(QStringLiteral("kestrap-setup-2.1.run")));
    EXPECT_EQ(test_env::ReadFile(pending), installer);
    ProgramRun().PendingInstallerPath.clear();
    delete form;
}

TEST_F(MainFormTest, PendingInstallerClosesBeforeTheInitialisationAndWritesNothing)
{
    const QString installer = test_env::WriteFile(Program + QStringLiteral("/setup-2.1.run"), "#!/bin/sh\n");
    test_env::WriteFile(Program + QStringLiteral("/UpdateEmulation.ini"),
                        "[UPDATE]\r\nExe=" + installer.toUtf8() + "\r\n");
    TMainForm form;
    form.show();
    EXPECT_FALSE(form.CheckPendingInstaller());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(ProgramRun().PendingInstallerPath, installer);
    EXPECT_FALSE(QFile::exists(Program + QStringLiteral("/UpdateEmulation.ini")));
    EXPECT_FALSE(RegHasValue(RegRoot::CurrentUser, std::string(fixed_names::ProductKey) + "\\Window", "State"));

    // An ini naming a missing file is kept and start-up goes on.
    test_env::WriteFile(Program + QStringLiteral("/UpdateEmulation.ini"), "[UPDATE]\r\nExe=/no/such/setup.run\r\n");
    TMainForm second;
    EXPECT_TRUE(second.CheckPendingInstaller());
    EXPECT_TRUE(QFile::exists(Program + QStringLiteral("/UpdateEmulation.ini")));
}

TEST_F(MainFormTest, ListHandedOverBecomesANewCampaign)
{
    TMainForm form;
    form.show();
    form.SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return form.Startup().Phase() == 2; }));
    const QString list = test_env::WriteFile(test_env::Home() + QStringLiteral("/Clients juin.txt"), "email\r\na@b.fr\r\n");
    int beeps = 0;
    form.OnHandOverBeep = [&] { ++beeps; };
    // A text that is no list hand-over, or names no regular file, only raises the window and beeps.
    form.HandOver("-TW\r\n/no/such/list.txt");
    form.HandOver("hello");
    EXPECT_EQ(form.CampaignFolder(), Campaign + QLatin1Char('/'));
    EXPECT_EQ(beeps, 2);
    // The name question proposes the list tool's campaign name; accept it
    // as soon as it is up. The beep comes once the text is handled, not
    // while it is asked about.
    int beepsWhileAsked = -1;
    TWindowWatch accept;
    accept.OnNext([](QWidget* w) { return w->findChild<QPushButton*>(QStringLiteral("BtnOk")) != nullptr; },
                  [&](QWidget* dialog, int) {
                      beepsWhileAsked = beeps;
                      Click(dialog, "BtnOk");
                  });
    form.HandOver("-TW\r\n" + list.toUtf8());
    accept.Stop();
    EXPECT_EQ(beepsWhileAsked, 2);
    EXPECT_EQ(beeps, 3);
    const QString created = GetDefaultFolder(0) + QStringLiteral("qsTallowixDefaultName/");
    EXPECT_EQ(form.CampaignFolder(), created);
    // The list is the campaign's recipient list, written in its own form.
    EXPECT_EQ(form.RecipientsPage().Grid()->DataList()->GetRowCount(), 1);
    const QByteArray saved = test_env::ReadFile(created + QStringLiteral("Recipients/Recipients.txt"));
    EXPECT_TRUE(saved.startsWith("Email\t")) << saved.constData();
    EXPECT_TRUE(saved.contains("\r\na@b.fr\t")) << saved.constData();
}

TEST_F(MainFormTest, ListHandedOverThroughTheLocalSocket)
{
    TMainForm form;
    form.show();
    form.SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return form.Startup().Phase() == 2; }));
    const QString name = QStringLiteral("KESTRAP-TEST-%1").arg(QCoreApplication::applicationPid());
    TInstanceGuard guard(name);
    ASSERT_TRUE(guard.Acquire());
    ASSERT_TRUE(guard.Listen());
    guard.SetHandler([&form](const QByteArray& text) { form.HandOver(text); });
    const QString list = test_env::WriteFile(test_env::Home() + QString::fromUtf8("/Liste nettoy\xC3\xA9" "e.txt"),
                                             "email;nom\r\nx@y.fr;X\r\nz@y.fr;Z\r\n");
    // The name question proposes the list tool's campaign name: accepted.
    TWindowWatch answer([](QWidget* dialog, int) { Click(dialog, "BtnOk"); });
    // The list-cleaning program: one frame on the local socket, its switch in lower case.
    QLocalSocket client;
    client.connectToServer(TInstanceGuard::ServerName(name));
    ASSERT_TRUE(client.waitForConnected(5000));
    const QByteArray text = "-tw\r\n" + list.toUtf8();
    QByteArray frame(8, '\0');
    qToLittleEndian<quint32>(0, frame.data());
    qToLittleEndian<quint32>(quint32(text.size() + 1), frame.data() + 4);
    client.write(frame + text + '\0');
    const QString created = GetDefaultFolder(0) + QStringLiteral("qsTallowixDefaultName/");
    ASSERT_TRUE(WaitFor([&] { return form.CampaignFolder() == created; }, 20000)) << form.CampaignFolder().toStdString();
    ASSERT_TRUE(WaitFor([&] { return client.bytesAvailable() > 0; }, 5000));
    EXPECT_EQ(client.readAll(), QByteArray("\x01"));
    // The list is the new campaign's recipients; the source panel names the program.
    EXPECT_EQ(form.RecipientsPage().Grid()->DataList()->GetRowCount(), 2);
    EXPECT_EQ(form.Store().Data().Prefs.LastImportFile, "TW");
    ASSERT_NE(form.RecipientsPage().Sources(), nullptr);
    EXPECT_EQ(form.RecipientsPage().Sources()->Panel()->ImportSource(), QStringLiteral("TW"));
    EXPECT_FALSE(form.RecipientsPage().Sources()->Panel()->isHidden());
    // The Recipients menu's sources are there to use.
    for (const char* entry : {"TBXImportTextFile", "TBXImportWab", "TBXImportContacts", "TBXListCleaning"})
        EXPECT_TRUE(form.findChild<QAction*>(QString::fromLatin1(entry))->isEnabled()) << entry;
    EXPECT_NE(form.findChild<QToolButton*>(QStringLiteral("DestSrcBut")), nullptr);
}

TEST_F(MainFormTest, UnsubscribeThemes)
{
    {
        TMainForm form;
        EXPECT_EQ(form.UnsubscribeThemes(), std::vector<std::string>{Translate("qsdefaultUSBTheme")});
    }
    test_env::WriteFile(Program + QStringLiteral("/Datas/Loc/themes.usb"), "Bleu\tBlue\r\nVert\tGreen\r\n");
    TMainForm form;
    EXPECT_EQ(form.UnsubscribeThemes(), (std::vector<std::string>{"Bleu\tBlue", "Vert\tGreen"}));
    form.TrackingHost().LoadUnsubscribeThemes("Rouge\tRed\r\n");
    EXPECT_EQ(form.UnsubscribeThemes(), std::vector<std::string>{"Rouge\tRed"});
    EXPECT_EQ(test_env::ReadFile(Program + QStringLiteral("/Datas/Loc/themes.usb")), QByteArray("Rouge\tRed\r\n"));
}

TEST_F(MainFormTest, RefusedCloseDropsARestart)
{
    TMainForm form;
    form.show();
    form.SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return form.Startup().Phase() == 2; }));
    ProgramRun().PendingRestartPath = QStringLiteral("/opt/kestrap/kestrap");
    form.SetStateFlag(msfSending, true);
    // The refusal shows a message box; answer it as soon as it is up.
    TWindowWatch answer;
    answer.OnNext([](QWidget* box, int) { box->close(); });
    EXPECT_FALSE(form.close());
    EXPECT_EQ(answer.Count(), 1);
    answer.Stop();
    EXPECT_TRUE(ProgramRun().PendingRestartPath.isEmpty());
    form.SetStateFlag(msfSending, false);
    EXPECT_TRUE(form.close());
}

TEST(Languages, FirstStartFollowsTheLocale)
{
    const struct {
        const char* locale;
        const char* install;
    } rows[] = {
        {"fr_FR", "FR"}, {"fr_BE", "FR"}, {"fr_CA", "FR"}, {"en_US", "US"}, {"en_GB", "US"}, {"de_DE", "US"}, {"C", "US"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(InstallLanguageOfLocale(QLocale(QString::fromLatin1(row.locale))), row.install) << row.locale;
}

TEST(Languages, UserChoiceFirstInstallationMachineFirst)
{
    qputenv("WINREG_HKLM", (test_env::Home() + QStringLiteral("/HKLM.ini")).toUtf8());
    // Nothing stored: the first start follows the system's locale.
    EXPECT_EQ(ReadInstallLanguage(), InstallLanguageOfLocale(QLocale::system()));
    EXPECT_EQ(ReadInterfaceLanguage(), "");
    {
        RegistryStore machine(RegRoot::LocalMachine);
        ASSERT_TRUE(machine.OpenKey(fixed_names::ProductKey, true));
        machine.WriteString("Lng", "us");
        machine.WriteString("InstallLng", "FR");
    }
    EXPECT_EQ(ReadInterfaceLanguage(), "us");
    RegistryStore user(RegRoot::CurrentUser);
    ASSERT_TRUE(user.OpenKey(fixed_names::ProductKey, true));
    user.WriteString("InstallLng", "DE");
    EXPECT_EQ(ReadInstallLanguage(), "FR");
    // The language chosen in the options wins over the installation's.
    WriteInterfaceLanguage("fr");
    EXPECT_EQ(ReadInterfaceLanguage(), "fr");
    qunsetenv("WINREG_HKLM");
}
