#include "content/sources/content_src_form.h"
#include "content/sources/get_form.h"
#include "foundation/busy_cursor.h"
#include "foundation/testing/shell_fixture.h"
#include "foundation/testing/window_watch.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "route_server.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

TEST(SourceFormsTest, ContentSourceEntriesAnswerTheirTags)
{
    for (int tag : {101, 102, 103, 2}) {
        TContentSrcForm form;
        QPushButton* entry = form.Entry(tag);
        ASSERT_NE(entry, nullptr) << tag;
        QTimer::singleShot(0, entry, &QPushButton::click);
        EXPECT_EQ(form.exec(), tag);
    }
}

TEST(SourceFormsTest, ImportFormTakesFileAddressAsPath)
{
    TImportForm form;
    form.TakeBrowserAddress("file:///srv/pages/news%201.html");
    EXPECT_EQ(form.Address()->text(), "/srv/pages/news 1.html");
}

// No running browser can be asked for its page here: the button says so in
// the interface language, and the field keeps what the user typed.
TEST(SourceFormsTest, BrowserButtonSaysNoBrowserCanBeAsked)
{
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    for (const char* language : {"fr", "us"}) {
        SetLanguage(language);
        TImportForm form;
        form.Address()->setText(QStringLiteral("https://www.example.org/news.html"));
        ASSERT_TRUE(form.BrowserButton()->isVisibleTo(&form));
        QString shown;
        TWindowWatch answer;
        answer.OnNext([&](QWidget* box, int) {
            shown = WindowMessage(box);
            box->close();
        });
        form.BrowserButton()->click();
        EXPECT_TRUE(shown.startsWith(language == std::string("fr") ? QString::fromUtf8("Sur ce système, aucun navigateur")
                                                                    : QStringLiteral("On this system, no running browser")))
            << language << ": " << shown.toStdString();
        EXPECT_EQ(form.Address()->text(), QStringLiteral("https://www.example.org/news.html"));
    }
    SetLanguage("fr");
    CloseLanguageFiles();
    special_folders::SetProgramFolder(QString());
}

TEST(SourceFormsTest, LocalFileButtonUsesTheProgramsPageDialog)
{
    TShellFixture shell;
    shell.OpenAnswers = {{QStringLiteral("/srv/pages/news.html")}, {}};
    TImportForm form;
    form.Address()->setText(QStringLiteral("/srv/old.html"));
    auto* local = form.findChild<QPushButton*>(QStringLiteral("BtnLocal"));
    ASSERT_NE(local, nullptr);
    local->click();
    EXPECT_EQ(form.Address()->text(), QStringLiteral("/srv/pages/news.html"));
    // Cancelled: the field keeps its text.
    local->click();
    EXPECT_EQ(form.Address()->text(), QStringLiteral("/srv/pages/news.html"));
    EXPECT_EQ(shell.Calls, (std::vector<std::string>{"ExecOpenDialog 3", "ExecOpenDialog 3"}));
}

TEST(SourceFormsTest, GetFormEmptyQueueShowsNothing)
{
    TWindowWatch windows;
    TGetForm form;
    std::vector<TFetchQueueItem> queue;
    EXPECT_EQ(form.Execute(queue), 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(windows.Windows().empty());  // not even for a moment
}

TEST(SourceFormsTest, GetFormRunsTheQueueModallyAndServesTheContentModel)
{
    TRouteServer server;
    server.Routes["/a"] = TRouteServer::Answer(200, "first");
    server.Routes["/missing"] = TRouteServer::Answer(404, "no");
    TWindowWatch windows;
    TGetForm form;
    QByteArray a, b, c;
    std::vector<TFetchQueueItem> queue = {{server.Url("/a"), &a}, {server.Url("/missing"), &b}, {server.Url("/a"), &c}};
    EXPECT_EQ(form.Execute(queue), 3);
    EXPECT_EQ(a, "first");
    EXPECT_TRUE(b.isEmpty());
    EXPECT_TRUE(c.isEmpty());
    EXPECT_FALSE(form.isVisible());
    // As the content model's fetcher: one item per address, each with its result.
    std::vector<TFetchItem> items = {{server.Url("/a").toStdString(), {}}, {server.Url("/missing").toStdString(), {}}};
    EXPECT_FALSE(form.Fetch(items, true));
    EXPECT_TRUE(items[0].Ok);
    EXPECT_EQ(items[0].Data, "first");
    EXPECT_FALSE(items[1].Ok);
    // Each run showed the window, modal, for as long as it took.
    EXPECT_EQ(windows.Names(), (QStringList{"GetForm", "GetForm"}));
    EXPECT_EQ(windows.Count(), 2);
}


namespace {

// The shape the screen shows now; Qt::ArrowCursor for the default cursor.
Qt::CursorShape ShownCursor()
{
    const QCursor* shown = QGuiApplication::overrideCursor();
    return shown ? shown->shape() : Qt::ArrowCursor;
}

// Runs the event loop until `done` holds (a request reached the server).
bool WaitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(30000);
    QTimer tick;
    tick.start(5);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

}  // namespace

// The hourglass shows from the start of a run to its end, whether the run
// ends normally, on an error or cancelled; it puts back only its own, so
// other work's hourglass stays.
TEST(SourceFormsTest, GetFormShowsTheHourglassWhileItFetches)
{
    TRouteServer server;  // "/slow" never answers: the run waits until the test has looked
    server.Routes["/a"] = TRouteServer::Answer(200, "first");
    server.Routes["/missing"] = TRouteServer::Answer(404, "no");
    TGetForm form;
    form.Run().SkipCache = true;
    std::vector<Qt::CursorShape> during;
    TWindowWatch windows([&](QWidget* window, int) {
        // The run asks its server once the window is up: the hourglass shows.
        ASSERT_TRUE(WaitUntil([&] { return server.Hits.value("/slow") == 1; }));
        during.push_back(ShownCursor());
        window->findChild<QPushButton*>(QStringLiteral("BtnCancel"))->click();
    });
    QByteArray body;
    std::vector<TFetchQueueItem> cancelled = {{server.Url("/slow"), &body}};
    EXPECT_EQ(form.Execute(cancelled), 3);
    EXPECT_EQ(during, std::vector<Qt::CursorShape>{Qt::WaitCursor});
    EXPECT_EQ(ShownCursor(), Qt::ArrowCursor);

    // An error ends the run: the default cursor comes back too.
    windows.Stop();
    std::vector<TFetchQueueItem> failed = {{server.Url("/missing"), &body}};
    EXPECT_EQ(form.Execute(failed), 3);
    EXPECT_EQ(ShownCursor(), Qt::ArrowCursor);

    // Inside other work that holds the hourglass (a page import), the end of
    // the run leaves it to that work.
    {
        const TBusyCursor import;
        std::vector<TFetchQueueItem> done = {{server.Url("/a"), &body}};
        EXPECT_EQ(form.Execute(done), 1);
        EXPECT_EQ(body, "first");
        EXPECT_EQ(ShownCursor(), Qt::WaitCursor);
    }
    EXPECT_EQ(ShownCursor(), Qt::ArrowCursor);
    EXPECT_EQ(server.Hits.value("/slow"), 1);
}
