// The tracking windows reached from the main window: the statistics tab and
// the legend that follows the results page.
#include "foundation/testing/page_testing.h"
#include "app/shell/main_form.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "test_env.h"
#include "tracking/legend/legend_form.h"
#include "tracking/report/stats_view.h"

#include <QAction>
#include <QTabWidget>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

TEST(MainTracking, StatisticsTabAndLegend)
{
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    SetPageLibraryRoot(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc"));
    SetLanguage("fr");
    ProgramRun() = TProgramRun{};
    const QString campaign = test_env::NewFolder(QStringLiteral("Campaigns/Automne"));
    test_env::WriteFile(campaign + QStringLiteral("/Html/Content.html"), "<html></html>");
    test_env::WriteFile(campaign + QStringLiteral("/Tracking/Results.txt"),
                        "DT\tMD5\tUID\tVirtual\tCC\tRC\tCity\tLat\tLon\r\n202611020900\tAAA\t-1\t0\t--\t--\t--\t\t\r\n");
    ProgramRun().Params = {campaign};

    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return form->Startup().Phase() == 2; }));

    auto* stats = form->findChild<TStatsView*>();
    ASSERT_NE(stats, nullptr);
    bool loaded = false;
    QObject::connect(stats->Browser(), &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    form->findChild<QAction*>(QStringLiteral("TBXItemStatistics"))->trigger();
    EXPECT_EQ(form->Notebook()->currentIndex(), TMainForm::mpResults);
    ASSERT_TRUE(WaitFor([&] { return loaded; }, 30000));
    EXPECT_TRUE(stats->Browser()->url().path().endsWith(QStringLiteral("Tracking/Report/global.htm")));

    QAction* toggle = form->findChild<QAction*>(QStringLiteral("TBXToggleLegend"));
    auto* legend = form->findChild<TFormLegende*>();
    ASSERT_TRUE(toggle && legend);
    EXPECT_TRUE(toggle->isEnabled());
    toggle->setChecked(true);
    EXPECT_TRUE(legend->isVisible());
    form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
    EXPECT_FALSE(legend->isVisible());
    EXPECT_TRUE(toggle->isChecked());
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    EXPECT_TRUE(legend->isVisible());
    legend->close();  // the close box hides it and unchecks the toggle
    EXPECT_FALSE(legend->isVisible());
    EXPECT_FALSE(toggle->isChecked());

    form->setAttribute(Qt::WA_DeleteOnClose);
    form->close();
    SetPageLibraryRoot(QString());
    special_folders::SetProgramFolder(QString());
}

}  // namespace
