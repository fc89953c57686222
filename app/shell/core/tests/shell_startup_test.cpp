// The readiness machine and the command-line decision.
#include "app/shell/core/command_line.h"
#include "app/shell/core/startup.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
void Pump(int ms = 0)
{
    QDeadlineTimer deadline(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (ms)
            QThread::msleep(5);
    } while (!deadline.hasExpired());
}
}  // namespace

TEST(StartupMachine, EveryOrderRunsTheInitialisationOnce)
{
    // Events 0-3 are the pages, 4 the editor, 5 the tracking answer.
    std::vector<int> order{0, 1, 2, 3, 4, 5};
    int orders = 0;
    do {
        TStartupMachine m;
        int runs = 0;
        m.OnPostLoadInit = [&] { ++runs; };
        for (size_t i = 0; i < order.size(); ++i) {
            const int e = order[i];
            if (e < 4)
                m.PageLoaded(e);
            else if (e == 4)
                m.EditorCreated();
            else
                m.FirstTrackingRequestDone();
            // Deliver the posted checks between some events, not all.
            if (i % 2)
                Pump();
            if (i + 1 < order.size()) {
                ASSERT_EQ(runs, 0);
            }
        }
        Pump();
        ASSERT_EQ(runs, 1);
        ASSERT_EQ(m.Phase(), 2);
        // Late and repeated events do nothing.
        m.PageLoaded(2);
        m.FirstTrackingRequestDone();
        m.Post();
        Pump();
        ASSERT_EQ(runs, 1);
        ASSERT_EQ(m.Phase(), 2);
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 720);
}

// A slow machine: a page comes long after the others and is waited for
// (the timer keeps checking, nothing is told). A page whose process ended
// is told once the initialisation has run, in one box; while that box is
// up, a page loading late, another failure and further checks neither run
// the initialisation again nor bring a second box.
TEST(StartupMachine, ASlowPageIsWaitedForAndAFailedOneToldOnceAfterTheInitialisation)
{
    TStartupMachine m;
    int runs = 0;
    bool startedAtInit = true;
    std::vector<std::vector<int>> boxes;
    m.OnPostLoadInit = [&] {
        ++runs;
        startedAtInit = m.Started();
        // The initialisation's own questions wait in boxes too.
        m.PageLoaded(3);
        m.Post();
        Pump(300);
    };
    m.OnPagesFailed = [&](const std::vector<int>& pages) {
        boxes.push_back(pages);
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(m.Started());
        // The box's own loop: the late page, another failure, the timer.
        m.PageLoaded(1);
        m.PageFailed(2);
        m.Post();
        Pump(600);
    };
    m.EditorCreated();
    m.FirstTrackingRequestDone();
    m.PageLoaded(0);
    m.PageFailed(1);
    m.PageFailed(3);
    m.PageLoaded(3);  // loaded again after all
    Pump(1500);       // six ticks: the slow page is still waited for
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(m.Missing(), QStringList{QStringLiteral("page 3")});
    m.PageLoaded(2);
    QDeadlineTimer deadline(10000);
    while (boxes.empty() && !deadline.hasExpired())
        Pump(50);
    Pump(300);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(startedAtInit);
    EXPECT_EQ(m.Phase(), 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::vector<int>{1});
}

TEST(CommandLine, Decisions)
{
    const QString program = test_env::NewFolder(QStringLiteral("prog"));
    const QString campaign = test_env::NewFolder(QStringLiteral("prog/Campaigns/Spring"));
    const QString dotted = test_env::NewFolder(QStringLiteral("prog/Promo 2.0"));
    const QString last = test_env::NewFolder(QStringLiteral("last"));
    struct Row {
        QStringList params;
        QString lastCampaign;
        TCommandAction action;
        QString path;
    } rows[] = {
        {{QStringLiteral("old.MLG")}, {}, TCommandAction::ImportMlg, program + QStringLiteral("/old.MLG")},
        {{QStringLiteral("/x/project.kpw")}, last, TCommandAction::OpenKpw, QStringLiteral("/x/project.kpw")},
        {{QStringLiteral("Campaigns/Spring")}, {}, TCommandAction::OpenCampaign, campaign},
        {{QStringLiteral("Campaigns\\Spring")}, {}, TCommandAction::OpenCampaign, campaign},
        // A folder whose name holds a dot is still a campaign folder.
        {{dotted}, {}, TCommandAction::OpenCampaign, dotted},
        {{QStringLiteral("/x/notes.txt")}, last, TCommandAction::Nothing, QStringLiteral("/x/notes.txt")},
        {{QStringLiteral("-u")}, last, TCommandAction::OpenLastCampaign, last},
        {{}, last, TCommandAction::OpenLastCampaign, last},
        {{}, QStringLiteral("/gone/since/last/run"), TCommandAction::AskOpenLast, {}},
        {{}, {}, TCommandAction::AskOpenLast, {}},
        {{QStringLiteral("-tw"), QStringLiteral("/x/list.txt")}, last, TCommandAction::ListHandOver,
         QStringLiteral("/x/list.txt")},
        {{QStringLiteral("-TN")}, last, TCommandAction::Nothing, {}},
    };
    for (const Row& row : rows) {
        const TCommandDecision d = DecideCommandLine(row.params, program, row.lastCampaign);
        EXPECT_EQ(int(d.Action), int(row.action)) << row.params.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(d.Path, row.path) << row.params.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(DecideCommandLine({QStringLiteral("-tw"), QStringLiteral("/l")}, program, {}).Switch,
              QStringLiteral("-TW"));
}

TEST(CommandLine, ListHandOverText)
{
    const QString list = test_env::WriteFile(test_env::Home() + QStringLiteral("/list.txt"), "a@b.c\r\n");
    QString sw, file;
    EXPECT_TRUE(ParseListHandOver("-TW\r\n" + list.toUtf8(), sw, file));
    EXPECT_EQ(sw, QStringLiteral("-TW"));
    EXPECT_EQ(file, list);
    const QByteArray refused[] = {
        "-TW",                                    // no file
        "-XX\r\n" + list.toUtf8(),                // not a list switch
        "-TN\r\n/does/not/exist.txt",             // missing file
        "-TN\r\n" + test_env::Home().toUtf8(),    // a folder
        "-TN\r\nlist.txt",                        // relative: relative to what?
    };
    for (const QByteArray& text : refused)
        EXPECT_FALSE(ParseListHandOver(text, sw, file)) << text.toStdString();
}
