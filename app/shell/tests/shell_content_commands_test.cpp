// The Message menu's content commands in the main window: a shipped template
// imported into the open campaign, with its pictures, saved with it, its text
// part left as it was.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/window_watch.h"
#include "foundation/testing/page_testing.h"
#include "app/shell/message/content_commands.h"
#include "app/shell/frame/main_form.h"
#include "app/campaigns/campaign_files.h"
#include "content/editor/editor_views.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "test_env.h"
#include "app/campaigns/campaign_settings.h"
#include "tracking/tracked_links.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

TEST(ContentCommandsTest, TemplateImportedWithItsPicturesAndSaved)
{
    const QString program = test_env::NewFolder(QStringLiteral("program"));
    const QString campaign = PrepareWindowStart(program, "us", QStringLiteral("Spring"), "");

    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return form->Startup().Phase() == 2; }));
    // The entries are there and usable.
    for (const char* name : {"TBXImportHtml", "TBXTemplateGallery", "TBXExportTemplate", "TBXExportHtml", "TBXVerifLinks"}) {
        QAction* a = form->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(a->isEnabled()) << name;
    }

    const std::string page = KESTRAP_BIN_DIR "/Datas/Templates/Newsletter/Letter/Letter.html";
    // The pictures lie in the template's own sub-folder: they belong to the
    // page, and no notice speaks of files from outside its folder.
    TWindowWatch notice(CloseEach());
    ASSERT_TRUE(ImportMessagePage(*form, page));
    EXPECT_EQ(notice.Count(), 0) << notice.Texts().join(u'|').toStdString();
    EXPECT_TRUE(form->IsModified());
    EXPECT_TRUE(form->EditorViews()->HtmlMemo()->toPlainText().contains(QStringLiteral("News of the month")));
    // A template keeps the campaign's text part: no conversion is offered.
    EXPECT_FALSE(form->EditorViews()->TextMemo()->toPlainText().contains(QStringLiteral("News of the month")));
    for (const char* picture : {"header.png", "article.png"})
        EXPECT_TRUE(QFileInfo::exists(form->CampaignFolder() + QStringLiteral("/Html/Included/") + QLatin1String(picture)))
            << picture;
    ASSERT_TRUE(form->SaveCampaign());
    const QByteArray saved = test_env::ReadFile(form->CampaignFolder() + QLatin1String(campaign_files::kHtmlContent));
    EXPECT_TRUE(saved.contains("Html/Included/header.png")) << saved.left(400).toStdString();
    EXPECT_FALSE(saved.contains("Files/header.png"));
    // Nor later, while the page is saved.
    EXPECT_EQ(notice.Count(), 0) << notice.Texts().join(u'|').toStdString();

    EXPECT_TRUE(form->close());
    delete form;
    special_folders::SetProgramFolder(QString());
    SetPageLibraryRoot(QString());
}

// The link check asks for the hosted unsubscribe page in place of the
// placeholder or a tracked unsubscribe link, only with tracking on, an
// unsubscribe kind chosen and a service that knows the campaign.
TEST(LinkCheckAddresses, UnsubscribeLinksBecomeTheHostedPage)
{
    TTrackedLinks links;
    links.TrackLink("http://shop.example.org/stop", true);
    links.TrackLink("http://shop.example.org/promo", false);
    TCampaignSettings on;
    on.TrackingActive = true;
    on.UnsubscribeKind = 1;
    on.UnsubscribeTheme = 3;
    TCampaignSettings noKind = on;
    noKind.UnsubscribeKind = 0;
    TCampaignSettings off = on;
    off.TrackingActive = false;
    const std::string root = "http://t.example.net/www/";
    const QString page = QStringLiteral("http://t.example.net/www/3/frcf.htm?mel=ann%40example.org");
    struct Row { const char* address; const TCampaignSettings* s; std::string root; QString expected; } rows[] = {
        {"http://YourUnsubscribeLink", &on, root, page},
        {" HTTP://yourunsubscribelink ", &on, root, page},
        {"http://shop.example.org/stop", &on, root, page},
        // As the table keeps addresses: no closing "/", case aside.
        {"http://shop.example.org/stop/", &on, root, page},
        {" HTTP://Shop.Example.org/stop ", &on, root, page},
        {"http://shop.example.org/promo", &on, root, QStringLiteral("http://shop.example.org/promo")},
        {"http://YourUnsubscribeLink", &noKind, root, QStringLiteral("http://YourUnsubscribeLink")},
        {"http://YourUnsubscribeLink", &off, root, QStringLiteral("http://YourUnsubscribeLink")},
        {"http://YourUnsubscribeLink", &on, "", QStringLiteral("http://YourUnsubscribeLink")},
    };
    for (const Row& r : rows)
        EXPECT_EQ(LinkCheckAddress(QString::fromLatin1(r.address), *r.s, links, r.root, "fr", "ann@example.org"), r.expected)
            << r.address;
}
