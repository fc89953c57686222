#include "content/sources/fetch_run.h"
#include "route_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void WaitFor(const std::function<bool()>& done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct Served : TRouteServer {
    explicit Served(const QString& cert = QString()) : TRouteServer(cert)
    {
        Routes["/ok"] = Answer(200, "<p>hello</p>");
        Routes["/moved"] = Answer(301, "", "Location: /ok\r\n");
        Routes["/missing"] = Answer(404, "not here");
        Routes["/broken"] = Answer(500, "oops");
    }
};

int RunQueue(TFetchRun& run, std::vector<TFetchQueueItem> queue, std::vector<TFetchQueueItem>* out = nullptr)
{
    int result = -1;
    run.OnRunEnd = [&](int r) { result = r; };
    const int started = run.Start(std::move(queue));
    if (started != 1)
        return started;
    WaitFor([&] { return result >= 0; });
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
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(c, "stale");  // never reached
    EXPECT_EQ(done[1].Status, 404);
    EXPECT_EQ(server.Hits.value("/ok"), 1);
}

TEST(FetchRunTest, EmptyQueueBusyRunAndNonWebAddresses)
{
    Served server;
    TFetchRun run;
    EXPECT_EQ(run.Start({}), 0);
    QByteArray a, b;
    ASSERT_EQ(run.Start({{server.Url("/ok"), &a}}), 1);
    EXPECT_EQ(run.Start({{server.Url("/ok"), &b}}), 3);
    EXPECT_FALSE(run.FetchUrl(server.Url("/ok"), &b));
    WaitFor([&] { return !run.Busy(); });
    // An address that is not on the web gets -1; the last one decides.
    std::vector<TFetchQueueItem> done;
    EXPECT_EQ(RunQueue(run, {{QStringLiteral("mailto:a@b.c"), &a}}, &done), 3);
    EXPECT_EQ(done[0].Status, -1);
}

TEST(FetchRunTest, StalledServerTimesOutWithAnErrorText)
{
    Served server;
    TFetchRun run;
    run.TimeoutMs = 300;
    QByteArray body;
    bool complete = false;
    run.OnComplete = [&] { complete = true; };
    ASSERT_TRUE(run.FetchUrl(server.Url("/stall"), &body));
    WaitFor([&] { return complete; });
    EXPECT_EQ(run.Status(), -1);
    EXPECT_TRUE(run.ErrorText().startsWith("[")) << run.ErrorText().toStdString();
    EXPECT_TRUE(body.isEmpty());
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
    server.Routes["/page"] = TRouteServer::Answer(200, "second", "Cache-Control: max-age=3600\r\n");
    EXPECT_EQ(RunQueue(run, {{server.Url("/page"), &body}}), 1);
    EXPECT_EQ(body, "first");
    EXPECT_EQ(server.Hits.value("/page"), 1);
    run.SkipCache = true;
    EXPECT_EQ(RunQueue(run, {{server.Url("/page"), &body}}), 1);
    EXPECT_EQ(body, "second");
}

TEST(FetchRunTest, HttpsTrustedCertificateFetchesUntrustedFails)
{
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
    EXPECT_FALSE(run.ErrorText().isEmpty());
    EXPECT_TRUE(b.isEmpty());
}

TEST(LinkCheckTest, AnswersPerLinkWithRedirectsErrorsAndSkippedSchemes)
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificate(QSslCertificate(TRouteServer::Read("trusted.pem")));
    QSslConfiguration::setDefaultConfiguration(conf);
    Served server, secure("trusted"), untrusted("untrusted");
    // An FTP server is asked for its greeting only.
    QTcpServer ftp;
    QObject::connect(&ftp, &QTcpServer::pendingConnectionAvailable, [&] {
        while (QTcpSocket* s = ftp.nextPendingConnection())
            s->write("220 ready\r\n");
    });
    ASSERT_TRUE(ftp.listen(QHostAddress::LocalHost));
    TLinkCheck check;
    check.PauseMs = 10;
    const QStringList links = {server.Url("/ok"),        server.Url("/moved"),    server.Url("/missing"),
                               server.Url("/broken"),    QStringLiteral("mailto:a@b.c"),
                               QStringLiteral("http://YourUnsubscribeLink"),
                               QStringLiteral("FTP://127.0.0.1:%1/x").arg(ftp.serverPort()),
                               QStringLiteral("ftp://127.0.0.1:1/x"),
                               secure.Url("/ok"),        untrusted.Url("/ok")};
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
    EXPECT_EQ(answers[5], "-1");
    EXPECT_EQ(answers[6], "220");
    EXPECT_TRUE(answers[7].startsWith("[")) << answers[7].toStdString();  // nothing listens
    EXPECT_EQ(answers[8], "200");
    // A certificate that is not trusted is the link's answer, never ignored.
    EXPECT_TRUE(answers[9].startsWith("[")) << answers[9].toStdString();
    EXPECT_EQ(server.Hits.value("/ok"), 2);
}

TEST(LinkCheckTest, StalledLinkTimesOutWithAnErrorText)
{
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
    ASSERT_TRUE(check.Start({server.Url("/stall"), QStringLiteral("ftp://127.0.0.1:%1/").arg(silent.serverPort())}));
    WaitFor([&] { return done; }, 30000);
    ASSERT_TRUE(done);
    for (const QString& a : answers)
        EXPECT_TRUE(a.startsWith("[")) << a.toStdString();
}
