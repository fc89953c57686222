/*
 * Drives TFetchRun and TLinkCheck against servers on the loopback address and checks result codes,
 * statuses, bodies and failure texts. Client and servers share the test's thread, so nothing moves
 * until the test pumps the Qt event loop: it starts the work, then calls WaitFor until a callback
 * has set a local variable or the run is no longer busy. RunQueue wraps those steps for a whole
 * queue. Tests that compare failure texts hold a Dictionary for their whole length, because the
 * expected text is read from the same dictionary as the actual one.
 */
#include "content/sources/fetch_run.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "route_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The failure texts come from the program's dictionary.
struct Dictionary {
    Dictionary()
    {
        special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
        OpenLanguageFiles();
    }
    // Puts the language back to "fr", since a test may end in "us" and the setting would carry
    // over into the next test of the process.
    ~Dictionary()
    {
        SetLanguage("fr");
        CloseLanguageFiles();
        special_folders::SetProgramFolder(QString());
    }
};

// "[code] text": the system's Internet code and the dictionary's text of it.
QString InternetError(int code)
{
    // The code fills %1 and the text %2: 12002 gives "[12002] " followed by the entry
    // "qsInetError12002".
    return QStringLiteral("[%1] %2").arg(code).arg(TranslateQ(("qsInetError" + std::to_string(code)).c_str()));
}

// The machine taken off the network for one test.
struct Offline {
    // The probe is set by a static call and belongs to no single run, so the destructor has to
    // take it away, even when an ASSERT leaves the test early.
    Offline() { TInternetContext::SetConnectivityProbe([] { return false; }); }
    ~Offline() { TInternetContext::SetConnectivityProbe({}); }
};

// Returns when `done` holds or when the time is up, without telling which; the checks after the
// call have to show the difference.
void WaitFor(const std::function<bool()>& done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// "/stall" is left out of the routes on purpose: a path without a route gets no answer. "/moved"
// leads to "/ok" on the same server, so following it adds a hit to "/ok" as well.
struct Served : TRouteServer {
    explicit Served(const QString& cert = QString()) : TRouteServer(cert)
    {
        Routes["/ok"] = Answer(200, "<p>hello</p>");
        Routes["/moved"] = Answer(301, "", "Location: /ok\r\n");
        Routes["/missing"] = Answer(404, "not here");
        Routes["/broken"] = Answer(500, "oops");
    }
};

// Gives what Start returned when the run did not begin (0 for an empty queue, 3 for a busy run),
// otherwise the code passed to OnRunEnd, or -1 when the wait ran out. `out` is filled only after a
// started run.
int RunQueue(TFetchRun& run, std::vector<TFetchQueueItem> queue, std::vector<TFetchQueueItem>* out = nullptr)
{
    int result = -1;
    // Set before Start, so that an end reported from within Start would be caught too.
    run.OnRunEnd = [&](int r) { result = r; };
    const int started = run.Start(std::move(queue));
    if (started != 1)
        return started;
    WaitFor([&] { return result >= 0; });
    // The queue was moved into the run, so the statuses can only be read back from there.
    if (out)
        *out = run.Queue();
    return result;
}

}  // namespace

TEST(FetchRunTest, QueueFetchesBodiesAndFollowsRedirects)
{
    Served server;
    TFetchRun run;
    QByteArray a, b;
    std::vector<TFetchQueueItem> done;
    EXPECT_EQ(RunQueue(run, {{server.Url("/ok"), &a}, {server.Url("/moved"), &b}}, &done), 1);
    EXPECT_EQ(a, "<p>hello</p>");
    EXPECT_EQ(b, "<p>hello</p>");
    // The redirected item carries the status of the final answer, not the 301.
    EXPECT_EQ(done[1].Status, 200);
}

TEST(FetchRunTest, ErrorAnswerStopsTheQueueAndKeepsLaterStreamsEmpty)
{
    Served server;
    TFetchRun run;
    QByteArray a, b, c = "stale";
    std::vector<TFetchQueueItem> done;
    EXPECT_EQ(RunQueue(run, {{server.Url("/ok"), &a}, {server.Url("/missing"), &b}, {server.Url("/ok"), &c}}, &done), 3);
    EXPECT_EQ(a, "<p>hello</p>");
    // The 404 came with the body "not here", which must not reach the caller's stream.
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(c, "stale");  // never reached
    EXPECT_EQ(done[1].Status, 404);
    // The third item asks for "/ok" again; a second hit would mean that the queue went on after
    // the error.
    EXPECT_EQ(server.Hits.value("/ok"), 1);
}

TEST(FetchRunTest, EmptyQueueBusyRunAndNonWebAddresses)
{
    Served server;
    TFetchRun run;
    EXPECT_EQ(run.Start({}), 0);
    QByteArray a, b;
    ASSERT_EQ(run.Start({{server.Url("/ok"), &a}}), 1);
    // No event has been processed since the first Start, so that run is still under way and both
    // further requests must be refused.
    EXPECT_EQ(run.Start({{server.Url("/ok"), &b}}), 3);
    EXPECT_FALSE(run.FetchUrl(server.Url("/ok"), &b));
    // The first run has to end here: a busy run would refuse the next queue, `done` would stay
    // empty and done[0] would not exist.
    WaitFor([&] { return !run.Busy(); });
    // An address that is not on the web gets -1; the last one decides.
    std::vector<TFetchQueueItem> done;
    EXPECT_EQ(RunQueue(run, {{QStringLiteral("mailto:a@b.c"), &a}}, &done), 3);
    EXPECT_EQ(done[0].Status, -1);
}

TEST(FetchRunTest, StalledServerTimesOutWithAnErrorText)
{
    Dictionary dictionary;
    Served server;
    TFetchRun run;
    // Short enough to keep the test quick, and far below the 15 seconds of WaitFor, so the run's
    // own limit ends the wait.
    run.TimeoutMs = 300;
    QByteArray body;
    bool complete = false;
    run.OnComplete = [&] { complete = true; };
    ASSERT_TRUE(run.FetchUrl(server.Url("/stall"), &body));
    WaitFor([&] { return complete; });
    EXPECT_EQ(run.Status(), -1);
    EXPECT_EQ(run.ErrorText().toStdString(), InternetError(12002).toStdString());
    EXPECT_TRUE(body.isEmpty());
}

// A failed request reads as the system's Internet code and the dictionary's
// text in the interface language, never the network library's own words.
TEST(FetchRunTest, FailuresTellTheInternetCodeAndText)
{
    Dictionary dictionary;
    quint16 closedPort;
    {
        // Port 0 lets the system pick a free port. The listener is gone at the end of the block,
        // which leaves a port number where a connection is refused: 12029. Names under ".invalid"
        // are reserved and never resolve: 12007.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    const struct {
        QString url;
        int code;
    } cases[] = {
        {QStringLiteral("http://no-such-host.invalid/page.html"), 12007},
        {QStringLiteral("http://127.0.0.1:%1/page.html").arg(closedPort), 12029},
    };
    for (const char* language : {"fr", "us"}) {
        SetLanguage(language);
        for (const auto& c : cases) {
            TFetchRun run;
            // An item that was tried and failed has its stream emptied, unlike an item the queue
            // never reached, which keeps its old content.
            QByteArray body = "stale";
            std::vector<TFetchQueueItem> done;
            EXPECT_EQ(RunQueue(run, {{c.url, &body}}, &done), 3) << c.url.toStdString();
            EXPECT_EQ(done[0].Status, -1);
            EXPECT_EQ(run.ErrorText().toStdString(), InternetError(c.code).toStdString()) << language;
            EXPECT_TRUE(body.isEmpty());
        }
    }
}

// Without a connection nothing is asked: the item fails at once and says why.
TEST(FetchRunTest, NoConnectionAsksNothing)
{
    Dictionary dictionary;
    Served server;
    // Declared before the run and the link check, so the probe already answers false when they
    // start and is removed only after both are destroyed.
    Offline offline;
    TFetchRun run;
    QByteArray body;
    std::vector<TFetchQueueItem> done;
    EXPECT_EQ(RunQueue(run, {{server.Url("/ok"), &body}}, &done), 3);
    EXPECT_EQ(done[0].Status, -1);
    EXPECT_EQ(run.ErrorText().toStdString(), TranslateQ("qsInetNotConnected").toStdString());
    EXPECT_FALSE(run.ErrorText().isEmpty());
    // The link check follows the same rule but reports a bare "-1", where the run gives a text.
    TLinkCheck check;
    check.PauseMs = 10;
    QString answer;
    bool finished = false;
    check.OnReport = [&](int, const QString& a) { answer = a; };
    check.OnDone = [&] { finished = true; };
    ASSERT_TRUE(check.Start({server.Url("/ok")}));
    WaitFor([&] { return finished; });
    EXPECT_EQ(answer, "-1");
    // The server was listening all the time, so zero hits show that no request was sent.
    EXPECT_EQ(server.Hits.value("/ok"), 0);
}

TEST(FetchRunTest, CacheServesUnlessSkipped)
{
    QTemporaryDir cache;
    TRouteServer server;
    server.Routes["/page"] = TRouteServer::Answer(200, "first", "Cache-Control: max-age=3600\r\n");
    TFetchRun run;
    run.SetCacheFolder(cache.path());
    QByteArray body;
    EXPECT_EQ(RunQueue(run, {{server.Url("/page"), &body}}), 1);
    // The new body tells where an answer comes from: "first" can only be the stored copy, still
    // fresh under max-age=3600, and "second" only the server.
    server.Routes["/page"] = TRouteServer::Answer(200, "second", "Cache-Control: max-age=3600\r\n");
    EXPECT_EQ(RunQueue(run, {{server.Url("/page"), &body}}), 1);
    // Also shows that a fetch replaces the content of the stream: appending would give
    // "firstfirst".
    EXPECT_EQ(body, "first");
    EXPECT_EQ(server.Hits.value("/page"), 1);
    run.SkipCache = true;
    EXPECT_EQ(RunQueue(run, {{server.Url("/page"), &body}}), 1);
    EXPECT_EQ(body, "second");
}

TEST(FetchRunTest, HttpsTrustedCertificateFetchesUntrustedFails)
{
    // The default configuration holds for the whole process, so the certificate is added before
    // the first request. The "untrusted" server's certificate is not added, and its connection
    // must fail.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificate(QSslCertificate(TRouteServer::Read("trusted.pem")));
    QSslConfiguration::setDefaultConfiguration(conf);
    Served good("trusted"), bad("untrusted");
    TFetchRun run;
    QByteArray a, b;
    EXPECT_EQ(RunQueue(run, {{good.Url("/ok"), &a}}), 1);
    EXPECT_EQ(a, "<p>hello</p>");
    bool complete = false;
    run.OnComplete = [&] { complete = true; };
    ASSERT_TRUE(run.FetchUrl(bad.Url("/ok"), &b));
    WaitFor([&] { return complete; });
    EXPECT_EQ(run.Status(), -1);
    // No dictionary is open in this test, so only the presence of a text is checked, not its
    // wording.
    EXPECT_FALSE(run.ErrorText().isEmpty());
    EXPECT_TRUE(b.isEmpty());
}

TEST(LinkCheckTest, AnswersPerLinkWithRedirectsErrorsAndSkippedSchemes)
{
    Dictionary dictionary;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificate(QSslCertificate(TRouteServer::Read("trusted.pem")));
    QSslConfiguration::setDefaultConfiguration(conf);
    Served server, secure("trusted"), untrusted("untrusted");
    // An FTP server is asked for its greeting only.
    QTcpServer ftp;
    // One signal may stand for several waiting connections, so the loop takes them until
    // nextPendingConnection() returns null.
    QObject::connect(&ftp, &QTcpServer::pendingConnectionAvailable, [&] {
        while (QTcpSocket* s = ftp.nextPendingConnection())
            s->write("220 ready\r\n");
    });
    ASSERT_TRUE(ftp.listen(QHostAddress::LocalHost));
    TLinkCheck check;
    check.PauseMs = 10;
    // The position in this list is the index that OnReport passes, so the checks below depend on
    // the order. "FTP" in capitals checks that the scheme's case is ignored.
    const QStringList links = {server.Url("/ok"),        server.Url("/moved"),    server.Url("/missing"),
                               server.Url("/broken"),    QStringLiteral("mailto:a@b.c"),
                               QStringLiteral("http://YourUnsubscribeLink"),
                               QStringLiteral("FTP://127.0.0.1:%1/x").arg(ftp.serverPort()),
                               QStringLiteral("ftp://127.0.0.1:1/x"),
                               secure.Url("/ok"),        untrusted.Url("/ok"),
                               QStringLiteral("http://no-such-host.invalid/")};
    // Sized beforehand, because the handler writes by index and an index past the end of a
    // QStringList is not allowed.
    QStringList answers(links.size());
    bool done = false;
    check.OnReport = [&](int i, const QString& a) { answers[i] = a; };
    check.OnDone = [&] { done = true; };
    ASSERT_TRUE(check.Start(links));
    EXPECT_FALSE(check.Start(links));
    WaitFor([&] { return done; }, 60000);
    ASSERT_TRUE(done);
    EXPECT_EQ(answers[0], "200");
    EXPECT_EQ(answers[1], "200");
    EXPECT_EQ(answers[2], "404");
    EXPECT_EQ(answers[3], "500");
    EXPECT_EQ(answers[4], "-1");
    // An http address, yet it gets the plain "-1" of the mailto link and not the 12007 text of the
    // unknown host in the last link.
    EXPECT_EQ(answers[5], "-1");
    EXPECT_EQ(answers[6], "220");
    EXPECT_EQ(answers[7].toStdString(), InternetError(12029).toStdString());  // nothing listens
    EXPECT_EQ(answers[8], "200");
    // A certificate that is not trusted is the link's answer, never ignored.
    EXPECT_EQ(answers[9].toStdString(), InternetError(12157).toStdString());
    EXPECT_EQ(answers[10].toStdString(), InternetError(12007).toStdString());
    // One hit from the link itself and one through "/moved"; the two HTTPS servers count their own
    // requests.
    EXPECT_EQ(server.Hits.value("/ok"), 2);
}

TEST(LinkCheckTest, StalledLinkTimesOutWithAnErrorText)
{
    Dictionary dictionary;
    Served server;
    QTcpServer silent;  // an FTP server that never greets
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    TLinkCheck check;
    check.PauseMs = 10;
    check.TimeoutMs = 300;
    QStringList answers(2);
    bool done = false;
    check.OnReport = [&](int i, const QString& a) { answers[i] = a; };
    check.OnDone = [&] { done = true; };
    // One link per protocol, as both must keep the limit. The silent server does accept the
    // connection, so the failure is the missing greeting (12002) and not a refused connection
    // (12029).
    ASSERT_TRUE(check.Start({server.Url("/stall"), QStringLiteral("ftp://127.0.0.1:%1/").arg(silent.serverPort())}));
    WaitFor([&] { return done; }, 30000);
    ASSERT_TRUE(done);
    for (const QString& a : answers)
        EXPECT_EQ(a.toStdString(), InternetError(12002).toStdString());
}
