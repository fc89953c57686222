// The results page as a new user meets it with the real window: the grid's
// tracking columns in view from the first visit and after a list is loaded
// there, and nothing of the campaign left behind (statistics, link counts)
// once another campaign is open.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/page_testing.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/tracking/main_results_page.h"
#include "content/editor/html_editor.h"
#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "datalist/grid/data_view.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "recipients/recipient_list.h"
#include "test_env.h"
#include "tracking/report/stats_view.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include "datalist/grid/data_view.h"
#include <QWebEngineView>
#include <gtest/gtest.h>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

const char kResults[] =
    "DT\tMD5\tUID\tVirtual\tCC\tRC\tCity\tLat\tLon\r\n202611020900\tAAA\t-1\t0\t--\t--\t--\t\t\r\n";

class ResultsFirstHourTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
        OpenLanguageFiles();
        Campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "US", QStringLiteral("Sent"),
                                      "<html><body><p>Hello</p></body></html>");
        test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                            "Email\r\nann@example.org\r\nbob@example.org\r\n");
        test_env::WriteFile(Campaign + QStringLiteral("/Tracking/Results.txt"), kResults);
        Other = test_env::NewFolder(QStringLiteral("Campaigns/Other"));
        test_env::WriteFile(Other + QStringLiteral("/Html/Content.html"), "<html><body><p>Hi</p></body></html>");
        test_env::WriteFile(Other + QStringLiteral("/Recipients/Recipients.txt"), "Email\r\ncid@example.org\r\n");
        Form = new TMainForm;
        Form->show();
        Form->SendFirstTrackingRequest();
        ASSERT_TRUE(WaitFor([&] { return Form->Startup().Phase() == 2; }));
        // The columns a send and a download leave: the sent flag and the openings' hits.
        TDataList& list = Form->RecipientsPage().List().List();
        list.InsertField(list.GetFieldCount(), ftString, ckSentFlag, 0, "Sent", "");
        list.InsertField(list.GetFieldCount(), ftString, ckLinkHits, 0, "-1", "");
        Form->Content().OnRecipientsLoaded();
    }
    void TearDown() override
    {
        if (Form) {
            Form->RecipientsPage().List().List().SetModified(false);
            Form->SetCampaignModified(false);
            delete Form;
        }
        CloseLanguageFiles();
        SetPageLibraryRoot(QString());
        special_folders::SetProgramFolder(QString());
    }
    // The captions of the grid's visible columns.
    std::vector<std::string> Visible() const
    {
        std::vector<std::string> captions;
        TDataView* grid = Form->RecipientsPage().Grid();
        for (int i = 0; i < grid->GetColCount(); ++i)
            if (grid->GetCol(i)->GetVisible())
                captions.push_back(grid->GetCol(i)->Caption);
        return captions;
    }
    bool Shows(const char* caption) const
    {
        const auto v = Visible();
        return std::find(v.begin(), v.end(), caption) != v.end();
    }
    QString Campaign, Other;
    TMainForm* Form = nullptr;
};

}  // namespace

TEST_F(ResultsFirstHourTest, TrackingColumnsShowOnTheResultsPage)
{
    TDataList& list = Form->RecipientsPage().List().List();
    ASSERT_GE(list.FindContentField(ckSentFlag), 0);
    EXPECT_FALSE(Shows("-1"));  // the recipients page keeps them out of view
    Form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    EXPECT_TRUE(Shows("-1"));
    EXPECT_TRUE(Form->RecipientsPage().Grid()->ColOfField(list.FindContentField(ckSentFlag))->GetVisible());
    // A list loaded again on the results page (a download, a rebuild) keeps them.
    Form->Content().OnRecipientsLoaded();
    EXPECT_TRUE(Shows("-1"));
    EXPECT_TRUE(Form->RecipientsPage().Grid()->ColOfField(list.FindContentField(ckSentFlag))->GetVisible());
    Form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    EXPECT_FALSE(Shows("-1"));
}

TEST_F(ResultsFirstHourTest, AnotherCampaignShowsNothingOfThePrevious)
{
    // The statistics tab and the links list of the sent campaign.
    Form->Store().Data().Prefs.Settings.StartSendCmp = "202611011405";
    TTrackedLinks& links = Form->Store().Data().Lists.Tracked;
    for (int i = 0; i < links.Count(); ++i)
        links.At(i).Hits = 7;
    auto* stats = Form->findChild<TStatsView*>();
    auto* page = Form->findChild<TResultsPageHost*>();
    ASSERT_TRUE(stats && page);
    bool loaded = false;
    QObject::connect(stats->Browser(), &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    Form->findChild<QAction*>(QStringLiteral("TBXItemStatistics"))->trigger();
    ASSERT_TRUE(WaitFor([&] { return loaded; }, 30000));
    EXPECT_TRUE(stats->Browser()->url().path().startsWith(QDir(Campaign).absolutePath()));
    EXPECT_FALSE(stats->ShowsNoTracking());
    // The report says when the campaign was sent, not when it was made.
    QFile global(Campaign + QStringLiteral("/Tracking/Report/global.htm"));
    ASSERT_TRUE(global.open(QIODevice::ReadOnly));
    EXPECT_TRUE(global.readAll().contains("11/1/2026 at 2:05:00 PM"));
    page->FillLinkResults();
    ASSERT_GT(page->LinksList()->RowCount(), 0);
    EXPECT_EQ(page->LinksList()->CellText(page->LinksList()->GetCol(1), 0), "7");

    // Another campaign opened from the statistics tab: no report and no count of the first.
    Form->RecipientsPage().List().List().SetModified(false);
    Form->SetCampaignModified(false);
    loaded = false;
    ASSERT_TRUE(Form->OpenCampaign(Other));
    ASSERT_TRUE(WaitFor([&] { return loaded; }, 30000));
    EXPECT_TRUE(stats->ShowsNoTracking());
    EXPECT_FALSE(stats->Browser()->url().path().startsWith(QDir(Campaign).absolutePath()));
    for (int r = 0; r < page->LinksList()->RowCount(); ++r)
        EXPECT_EQ(page->LinksList()->CellText(page->LinksList()->GetCol(1), r), "0");
}
