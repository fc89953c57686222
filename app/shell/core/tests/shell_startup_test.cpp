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

TEST(StartupMachine, TimerRepeatsTheCheckAndTheOverallTimeoutEndsTheWait)
{
    TStartupMachine m;
    m.SetOverallTimeout(600);
    int runs = 0;
    QStringList missing;
    m.OnPostLoadInit = [&] { ++runs; };
    m.OnTimeout = [&](const QStringList& what) { missing = what; };
    m.EditorCreated();
    m.PageLoaded(0);
    m.PageLoaded(1);
    m.PageLoaded(3);
    // The tracking service never answers and a page never completes.
    QDeadlineTimer deadline(10000);
    while (runs == 0 && !deadline.hasExpired())
        Pump(50);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(missing, (QStringList{QStringLiteral("page 3"), QStringLiteral("tracking")}));
    Pump(400);
    EXPECT_EQ(runs, 1);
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
