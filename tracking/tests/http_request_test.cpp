#include "tracking/internet.h"
#include "tracking/tests/scripted_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct TRun {
    std::vector<int> States;
    std::vector<int> Blocks;
    int Percent = -1;
    int End = -1;
    TInternetHttpError Error;
    QByteArray Body;
};

// Runs one request to its closed state and records what its owner saw.
TRun RunRequest(const QString& url, bool abortAtHeaders = false, const QString& file = QString()) {
    TInternetSession session;
    TInternetHttpRequest request(&session);
    request.Url = url;
    request.FileName = file;
    TRun run;
    QEventLoop loop;
    request.OnStateChange = [&](int state, bool& abort) {
        run.States.push_back(state);
        if (state == TInternetHttpRequest::stHeaders && abortAtHeaders) abort = true;
        if (state == TInternetHttpRequest::stClosed) QTimer::singleShot(0, &loop, &QEventLoop::quit);
    };
    request.OnDownload = [&](const char* data, int n) {
        run.Blocks.push_back(n);
        run.Body.append(data, n);
    };
    request.OnProgress = [&] { run.Percent = request.Percent(); };
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    request.Execute();
    loop.exec();
    run.End = request.EndResult();
    run.Error = request.Error();
    return run;
}

void ExpectIncreasing(const std::vector<int>& states) {
    ASSERT_FALSE(states.empty());
    for (size_t i = 1; i < states.size(); ++i) EXPECT_LT(states[i - 1], states[i]) << "at " << i;
    EXPECT_EQ(states.back(), TInternetHttpRequest::stClosed);
}

TEST(HttpRequest, BodiesArriveInBlocksWithAndWithoutLength) {
    const QByteArray body(5000, 'x');
    struct Case {
        bool withLength;
        int percent;
    } cases[] = {{true, 100}, {false, 0}};
    for (const Case& c : cases) {
        TScriptedServer server;
        server.Response = TScriptedServer::Answer(200, body, c.withLength);
        const TRun run = RunRequest(server.Url("/r"));
        EXPECT_EQ(run.Blocks, (std::vector<int>{2048, 2048, 904})) << c.withLength;
        EXPECT_EQ(run.Body, body);
        EXPECT_EQ(run.Percent, c.percent);
        EXPECT_EQ(run.End, TInternetHttpRequest::erCompleted);
        ExpectIncreasing(run.States);
        EXPECT_NE(std::find(run.States.begin(), run.States.end(), 11), run.States.end());
    }
}

TEST(HttpRequest, AbortAtHeadersSkipsTheBody) {
    TScriptedServer server;
    server.Response = TScriptedServer::Answer(200, QByteArray(5000, 'y'));
    const TRun run = RunRequest(server.Url(), true);
    EXPECT_TRUE(run.Blocks.empty());
    EXPECT_EQ(run.End, TInternetHttpRequest::erAborted);
    EXPECT_EQ(std::find(run.States.begin(), run.States.end(), 11), run.States.end());
    ExpectIncreasing(run.States);
}

TEST(HttpRequest, MissingOutputFolderFailsWithLocalError) {
    TScriptedServer server;
    server.Response = TScriptedServer::Answer(200, "abc");
    QTemporaryDir dir;
    const TRun run = RunRequest(server.Url(), false, dir.filePath("missing/out.txt"));
    EXPECT_EQ(run.End, TInternetHttpRequest::erFailed);
    EXPECT_EQ(run.Error.Kind, 2);
    EXPECT_EQ(run.Error.LocalError, 1);
    EXPECT_TRUE(run.Blocks.empty());
    ExpectIncreasing(run.States);
}

TEST(HttpRequest, OutputFileReceivesTheBody) {
    TScriptedServer server;
    server.Response = TScriptedServer::Answer(200, "hello");
    QTemporaryDir dir;
    const TRun run = RunRequest(server.Url(), false, dir.filePath("out.txt"));
    EXPECT_EQ(run.End, TInternetHttpRequest::erCompleted);
    QFile f(dir.filePath("out.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "hello");
}

TEST(HttpRequest, RefusedConnectionFails) {
    quint16 port;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    const TRun run = RunRequest(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_EQ(run.End, TInternetHttpRequest::erFailed);
    EXPECT_EQ(run.Error.Kind, 4);
    EXPECT_FALSE(run.Error.GetMessage().isEmpty());
    ExpectIncreasing(run.States);
}

TEST(HttpRequest, ErrorStatusIsAnAnswer) {
    TScriptedServer server;
    server.Response = TScriptedServer::Answer(404, "gone");
    TInternetSession session;
    TInternetHttpRequest request(&session);
    request.Url = server.Url();
    QEventLoop loop;
    request.OnStateChange = [&](int state, bool&) {
        if (state == TInternetHttpRequest::stClosed) QTimer::singleShot(0, &loop, &QEventLoop::quit);
    };
    request.Execute();
    loop.exec();
    EXPECT_EQ(request.EndResult(), TInternetHttpRequest::erCompleted);
    EXPECT_EQ(request.GetHeaders().StatusCode, 404);
}

TEST(HttpPostData, UrlEncodedAndMultipartBodies) {
    TInternetHttpPostData data;
    data.SetWWWUrlEncoded("a=1&b=x%20y");
    EXPECT_EQ(data.Body(), "a=1&b=x%20y\r\n");
    EXPECT_EQ(data.ContentTypeText(), "application/x-www-form-urlencoded");
    data.ContentType = TInternetHttpPostData::postMultiPartForm;
    const QByteArray b = "---------------------------7d5c01f1202d0";
    EXPECT_EQ(data.Body(), "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + b +
                               "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nx%20y\r\n--" + b + "--\r\n\r\n");
    EXPECT_EQ(data.ContentTypeText(), "multipart/form-data; boundary=" + b);
}

TEST(HttpUrl, PathAndQuery) {
    EXPECT_EQ(UrlPathAndQuery("http://h/a/b?x=1#f"), "/a/b?x=1");
    EXPECT_EQ(UrlPathAndQuery("http://h/a/b#f"), "/a/b");
}

}  // namespace

namespace {

TEST(InternetContext, PollingRunsWhileSessionsExistAndReportsChanges) {
    bool connected = true;
    TInternetContext::SetConnectivityProbe([&] { return connected; });
    EXPECT_FALSE(TInternetContext::IsPolling());
    {
        TInternetSession open, closed;
        EXPECT_TRUE(TInternetContext::IsPolling());
        open.Open();
        int changes = 0, comebacks = 0;
        open.OnChange = [&] { ++changes; };
        closed.OnJustConnectedToInternet = [&] { ++comebacks; };
        TInternetContext::PollNow();  // no change, nothing told
        EXPECT_TRUE(open.IsOpen());
        connected = false;
        TInternetContext::PollNow();
        TInternetContext::PollNow();
        EXPECT_FALSE(open.IsOpen());
        EXPECT_EQ(changes, 1);
        connected = true;
        TInternetContext::PollNow();
        EXPECT_EQ(comebacks, 1);
    }
    EXPECT_FALSE(TInternetContext::IsPolling());
    TInternetContext::SetConnectivityProbe(nullptr);
}

}  // namespace
