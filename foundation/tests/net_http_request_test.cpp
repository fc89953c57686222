/*
 * Runs HTTP requests, mostly against small servers on the local machine, and checks what their
 * owner sees: states, body blocks, progress, end result, error texts and parsed headers. A test
 * sets up a session and a request, installs the callbacks, calls Execute and turns an event loop
 * until the closed state arrives. Scripted servers give a fixed answer, while the echo server also
 * keeps the request it received, so both directions of the wire can be compared. The dictionary
 * and the connectivity probe are shared by the whole process, so a test that sets one puts it back
 * at its end.
 */
#include "foundation/internet.h"
#include "foundation/translate.h"
#include "foundation/testing/scripted_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Copies of everything the checks need, since session and request are gone when RunRequest
// returns.
struct TRun {
    std::vector<int> States;
    std::vector<int> Blocks;
    // Starts at -1 so that a reported 0 percent differs from no progress call at all; the body
    // sent without a length expects exactly 0.
    int Percent = -1;
    int End = -1;
    TInternetHttpError Error;
    QByteArray Body;
    QStringList Texts;  // the display text of each state entered
};

// Runs one request to its closed state and records what its owner saw.
TRun RunRequest(const QString& url, bool abortAtHeaders = false, const QString& file = QString(),
                const std::function<void(TInternetHttpRequest&)>& prepare = {}, int timeoutMs = 15000) {
    // Declared before the request, which holds a pointer to it, and therefore destroyed after it.
    TInternetSession session;
    // The default of 15 seconds is longer than the ten-second guard below, so a test about
    // time-outs has to pass a shorter value, as the 300 ms case does.
    session.TimeoutMs = timeoutMs;
    TInternetHttpRequest request(&session);
    request.Url = url;
    request.FileName = file;
    // Runs before Execute, so it can still change method, flags and body. The three callbacks set
    // below would replace its own.
    if (prepare) prepare(request);
    TRun run;
    QEventLoop loop;
    request.OnStateChange = [&](int state, bool& abort) {
        run.States.push_back(state);
        run.Texts << request.CurrentStateText();
        // The flag is passed by reference: setting it here stops the request before its body is
        // read.
        if (state == TInternetHttpRequest::stHeaders && abortAtHeaders) abort = true;
        // Quits through a timer because the closed state may arrive inside Execute, before exec
        // has started; a direct quit would then be lost and the loop would turn until the guard
        // fires.
        if (state == TInternetHttpRequest::stClosed) QTimer::singleShot(0, &loop, &QEventLoop::quit);
    };
    request.OnDownload = [&](const char* data, int n) {
        // Sizes are kept apart from the bytes so that a test can check where the body was cut, not
        // only what it held.
        run.Blocks.push_back(n);
        run.Body.append(data, n);
    };
    request.OnProgress = [&] { run.Percent = request.Percent(); };
    // Guard against a request that never closes. The loop is the timer's context, so a timer still
    // pending dies with it.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    request.Execute();
    loop.exec();
    run.End = request.EndResult();
    run.Error = request.Error();
    return run;
}

// Runs the request until it closes (ten seconds at most).
void ExecuteToClose(TInternetHttpRequest& request) {
    // Unlike RunRequest, this leaves the request with the caller, who can read its headers and
    // result afterwards. It replaces any OnStateChange set before.
    QEventLoop loop;
    request.OnStateChange = [&](int state, bool&) {
        if (state == TInternetHttpRequest::stClosed) QTimer::singleShot(0, &loop, &QEventLoop::quit);
    };
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    request.Execute();
    loop.exec();
}

// States must strictly rise and end with the closed one. Gaps are allowed: 0, 1, 2, 12 passes,
// while a repeated or backward step fails.
void ExpectIncreasing(const std::vector<int>& states) {
    ASSERT_FALSE(states.empty());
    for (size_t i = 1; i < states.size(); ++i) EXPECT_LT(states[i - 1], states[i]) << "at " << i;
    EXPECT_EQ(states.back(), TInternetHttpRequest::stClosed);
}

TEST(HttpRequest, BodiesArriveInBlocksWithAndWithoutLength) {
    // 5000 bytes make two full blocks of 2048 and a rest of 904.
    const QByteArray body(5000, 'x');
    struct Case {
        bool withLength;
        int percent;
    } cases[] = {{true, 100}, {false, 0}};
    // Without a length the whole body still arrives in the same blocks, but no share of it can be
    // worked out and the percentage stays 0.
    for (const Case& c : cases) {
        TScriptedServer server;
        server.Response = TScriptedServer::Answer(200, body, c.withLength);
        const TRun run = RunRequest(server.Url("/r"));
        EXPECT_EQ(run.Blocks, (std::vector<int>{2048, 2048, 904})) << c.withLength;
        EXPECT_EQ(run.Body, body);
        EXPECT_EQ(run.Percent, c.percent);
        EXPECT_EQ(run.End, TInternetHttpRequest::erCompleted);
        ExpectIncreasing(run.States);
        // State 11 goes with the reading of the body; the test that aborts at the headers checks
        // that it is missing there.
        EXPECT_NE(std::find(run.States.begin(), run.States.end(), 11), run.States.end());
    }
}

// A loopback peer that reads a whole request, its body included, before it answers.
class TEchoServer : public QTcpServer {
public:
    // Grows with each arrival and is never cleared, so each request needs a server of its own.
    QByteArray Request;  // head and body as received
    QByteArray Extra;    // header lines added to the answer
    TEchoServer() {
        // Port 0 lets the system pick a free one; the tests read it back with serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                Request += s->readAll();
                const int head = Request.indexOf("\r\n\r\n");
                // The head may come in several pieces: until its blank line is there, wait for the
                // next arrival.
                if (head < 0) return;
                // Stays 0 when no length is announced, so a GET is answered as soon as its head is
                // complete.
                qint64 length = 0;
                // Splitting at the line feed leaves a carriage return on each line, which
                // trimmed() removes. The header name with its colon is 15 characters long, hence
                // mid(15).
                for (const QByteArray& line : Request.left(head).split('\n'))
                    if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
                // The 4 is the blank line that ends the head. With the head ending at index 100
                // and a body of 9 bytes, nothing is answered before 113 bytes are in.
                if (Request.size() - head - 4 < length) return;
                QByteArray answer = TScriptedServer::Answer(200, "ok");
                // Inserted right after the status line, so each line in Extra must bring its own
                // CR LF.
                answer.insert(answer.indexOf("\r\n") + 2, Extra);
                s->write(answer);
                // Qt sends what is still waiting to be written before it closes, so the answer is
                // not cut off.
                s->disconnectFromHost();
            });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        });
    }
    QByteArray Body() const { return Request.mid(Request.indexOf("\r\n\r\n") + 4); }
    // Takes the first header of that name, in whatever case it was sent, and keeps the case of the
    // value. A missing header and an empty one both give an empty result.
    QByteArray Header(const QByteArray& name) const {
        for (const QByteArray& line : Request.left(Request.indexOf("\r\n\r\n")).split('\n'))
            if (line.toLower().startsWith(name.toLower() + ':')) return line.mid(name.size() + 1).trimmed();
        return {};
    }
};

// Both methods pass through all thirteen states. The same form data is set for both, yet only the
// POST sends it, with a CR LF added at its end.
TEST(HttpRequest, GetAndPostGoThroughEveryState) {
    struct Case {
        TInternetHttpRequest::TMethod method;
        QByteArray verb, body;
    } cases[] = {{TInternetHttpRequest::hmGet, "GET", ""}, {TInternetHttpRequest::hmPost, "POST", "a=1&b=2\r\n"}};
    // Each row holds key, French text, English text and alias. Only states 2 to 5 have rows here,
    // which is why only their texts are compared below.
    SetLanguageRows({{"qsHttpState2", "DNS (%1)", "Name (%1)", ""},
                     {"qsHttpState3", "DNS (%1) OK", "Name (%1) resolved", ""},
                     {"qsHttpState4", "Connexion %1...", "Connecting %1...", ""},
                     {"qsHttpState5", "Connexion %1 OK", "Connected %1", ""}});
    for (const Case& c : cases) {
        TEchoServer server;
        const TRun run = RunRequest(QStringLiteral("http://127.0.0.1:%1/s").arg(server.serverPort()), false, {},
                                    [&](TInternetHttpRequest& r) {
                                        r.Method = c.method;
                                        r.PostData.SetWWWUrlEncoded("a=1&b=2");
                                    });
        EXPECT_EQ(run.States, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})) << c.verb.constData();
        EXPECT_EQ(run.End, TInternetHttpRequest::erCompleted);
        EXPECT_TRUE(server.Request.startsWith(c.verb + " /s "));
        EXPECT_EQ(server.Body(), c.body);
        // Stops the test before the texts are indexed by state.
        ASSERT_EQ(run.Texts.size(), 13);
        for (int state : {2, 3, 4, 5}) EXPECT_EQ(run.Texts[state], TInternetHttpRequest::StateText(state, "127.0.0.1"));
        // The comparison above would also hold if both sides lacked the host, so its presence is
        // checked apart.
        EXPECT_TRUE(run.Texts[5].contains("127.0.0.1"));
    }
    SetLanguageRows({});
}

// The ".invalid" domain is reserved and never resolves, so the run stops in state 2 and goes
// straight to closed.
TEST(HttpRequest, UnknownHostFailsAfterTheLookup) {
    const TRun run = RunRequest("http://no-such-host.invalid/");
    EXPECT_EQ(run.States, (std::vector<int>{0, 1, 2, 12}));
    EXPECT_EQ(run.End, TInternetHttpRequest::erFailed);
    EXPECT_EQ(run.Error.Kind, 4);
    EXPECT_FALSE(run.Error.GetMessage().isEmpty());
}

// The body is announced by size and handed over in three parts of 2000, 2000 and 1000 bytes while
// the request runs. The peer must see one length of 5000 and the parts in order.
TEST(HttpRequest, AnnouncedBodyIsSentInParts) {
    TEchoServer server;
    const QByteArray part1(2000, 'a'), part2(2000, 'b'), part3(1000, 'c');
    bool refused = true;
    const TRun run = RunRequest(QStringLiteral("http://127.0.0.1:%1/up").arg(server.serverPort()), false, {},
                                [&](TInternetHttpRequest& r) {
                                    r.Method = TInternetHttpRequest::hmPut;
                                    r.WriteSize = 5000;
                                    // Set to show that an announced size wins: the peer's body
                                    // must hold nothing of this form data.
                                    r.PostData.SetWWWUrlEncoded("ignored=1");
                                    // The preparation runs before Execute, so there is no running
                                    // request to take the data.
                                    EXPECT_FALSE(r.Write("early"));  // nothing runs yet
                                    // The timers fire only once RunRequest turns its loop, that is
                                    // after Execute; the growing delays keep the parts in order.
                                    QTimer::singleShot(0, &r, [&r, &part1] { EXPECT_TRUE(r.Write(part1)); });
                                    QTimer::singleShot(50, &r, [&r, &part2] { EXPECT_TRUE(r.Write(part2)); });
                                    QTimer::singleShot(100, &r, [&r, &part3, &refused] {
                                        // 4000 bytes are already in, so 1001 more would make 5001.
                                        // The whole piece is refused and none of it counted, or
                                        // the exact 1000 bytes after it would not fit.
                                        refused = !r.Write(part3 + "x");  // beyond the announced size
                                        EXPECT_TRUE(r.Write(part3));
                                    });
                                });
    EXPECT_TRUE(refused);
    EXPECT_EQ(run.End, TInternetHttpRequest::erCompleted);
    EXPECT_EQ(server.Header("Content-Length"), "5000");
    EXPECT_EQ(server.Body(), part1 + part2 + part3);
    ExpectIncreasing(run.States);
}

// An abort asked for at the headers gives no block and no state 11, but the closed state still
// comes and the result is aborted, not failed.
TEST(HttpRequest, AbortAtHeadersSkipsTheBody) {
    TScriptedServer server;
    server.Response = TScriptedServer::Answer(200, QByteArray(5000, 'y'));
    const TRun run = RunRequest(server.Url(), true);
    EXPECT_TRUE(run.Blocks.empty());
    EXPECT_EQ(run.End, TInternetHttpRequest::erAborted);
    EXPECT_EQ(std::find(run.States.begin(), run.States.end(), 11), run.States.end());
    ExpectIncreasing(run.States);
}

// The temporary folder exists but its subfolder "missing" does not, so the file cannot be created.
// That is local error 1, and no block reaches the owner.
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
    // Read only after RunRequest has returned, when the request that wrote the file no longer
    // exists.
    QFile f(dir.filePath("out.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "hello");
}

TEST(HttpRequest, RefusedConnectionFails) {
    quint16 port;
    {
        // Borrows a free port and releases it at the end of the block, so that nobody listens
        // there when the request connects.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    const TRun run = RunRequest(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_EQ(run.End, TInternetHttpRequest::erFailed);
    EXPECT_EQ(run.Error.Kind, 4);
    EXPECT_FALSE(run.Error.GetMessage().isEmpty());
    // The name resolved and the connection tried, then closed.
    EXPECT_EQ(run.States, (std::vector<int>{0, 1, 2, 3, 4, 12}));
}

// The connection lost while a request waits for its answer: the session
// closes and the request ends aborted, so its owner is never left waiting.
TEST(HttpRequest, LostConnectionEndsARunningRequestAborted) {
    // Connections are taken but nothing is ever written back, so the request would go on waiting
    // by itself.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    bool connected = true;
    // The probe refers to the local variable, so it has to be removed before the test returns.
    TInternetContext::SetConnectivityProbe([&] { return connected; });
    {
        TInternetSession session;
        TInternetHttpRequest request(&session);
        request.Url = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());
        QEventLoop loop;
        std::vector<int> states;
        request.OnStateChange = [&](int state, bool&) {
            states.push_back(state);
            if (state == TInternetHttpRequest::stConnecting) {
                // Changing the variable alone tells nobody. The poll 50 ms later notices the loss,
                // outside the request's own state callback, and closes the session.
                connected = false;
                QTimer::singleShot(50, [] { TInternetContext::PollNow(); });
            }
            if (state == TInternetHttpRequest::stClosed) QTimer::singleShot(0, &loop, &QEventLoop::quit);
        };
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        request.Execute();
        loop.exec();
        EXPECT_FALSE(session.IsOpen());
        EXPECT_EQ(request.EndResult(), TInternetHttpRequest::erAborted);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back(), TInternetHttpRequest::stClosed);
    }
    // Removes the probe, then polls once more so that the loss played here is not carried into
    // later tests.
    TInternetContext::SetConnectivityProbe({});
    TInternetContext::PollNow();
}

// A 404 is a complete exchange: the request ends as completed and the owner has to look at the
// status code. Failed is kept for requests that got no answer or could not store it.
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

// The same pairs are kept while ContentType decides how Body() writes them. The URL form gets a CR
// LF at its end; the multipart form wraps each pair between boundary lines and copies the value
// undecoded, so "%20" stays as it is.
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

// The query belongs to what is sent to the server, the fragment after "#" does not.
TEST(HttpUrl, PathAndQuery) {
    EXPECT_EQ(UrlPathAndQuery("http://h/a/b?x=1#f"), "/a/b?x=1");
    EXPECT_EQ(UrlPathAndQuery("http://h/a/b#f"), "/a/b");
}

}  // namespace

namespace {

// Not connected: no flag; connected: the local-network flag (this machine
// is on no mobile network), never the two together.
TEST(InternetContext, ConnectionFlagsFollowTheConnectedState) {
    bool connected = false;
    TInternetContext::SetConnectivityProbe([&] { return connected; });
    EXPECT_EQ(TInternetContext::ConnectionFlags(), 0);
    // No poll is needed in between: the flags are taken from the probe at the moment of the call.
    connected = true;
    EXPECT_EQ(TInternetContext::ConnectionFlags(), int(TInternetContext::cfLan));
    TInternetContext::SetConnectivityProbe(nullptr);
}

// Polling starts with the first session and stops when the last one is destroyed, hence the inner
// block.
TEST(InternetContext, PollingRunsWhileSessionsExistAndReportsChanges) {
    bool connected = true;
    TInternetContext::SetConnectivityProbe([&] { return connected; });
    EXPECT_FALSE(TInternetContext::IsPolling());
    {
        // One session is opened and the other never is: the first must be closed and told of the
        // loss, the second must hear of the return.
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
        // The second poll finds the same lost connection and must not report it again, so the
        // count stays at 1.
        TInternetContext::PollNow();
        EXPECT_FALSE(open.IsOpen());
        EXPECT_EQ(changes, 1);
        connected = true;
        TInternetContext::PollNow();
        // Being told of the return does not depend on the session having been open.
        EXPECT_EQ(comebacks, 1);
    }
    EXPECT_FALSE(TInternetContext::IsPolling());
    TInternetContext::SetConnectivityProbe(nullptr);
}

}  // namespace

namespace {

// Failures read in the program's own words, in the interface language,
// whatever the network layer says in English.
TEST(HttpRequest, FailuresShowTheProgramsOwnTexts) {
    // This is the program's own dictionary, not the small fixture, so its real texts are checked.
    // Its bytes go to the parser without conversion.
    QFile dictionary(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/languages.bdd"));
    ASSERT_TRUE(dictionary.open(QIODevice::ReadOnly));
    const QByteArray bytes = dictionary.readAll();
    std::vector<TLangRow> rows;
    ASSERT_TRUE(ParseLanguageFile(std::string_view(bytes.constData(), size_t(bytes.size())), rows));
    SetLanguageRows(std::move(rows));

    // A port that was free a moment ago and has been released, for the refused connection.
    quint16 closedPort;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    TScriptedServer hangsUp;  // closes at once, answering nothing
    hangsUp.Response = "";
    QTcpServer silent;  // takes the connection and never answers
    silent.listen(QHostAddress::LocalHost, 0);
    // The key names the dictionary text expected for each failure. The short time-out is for the
    // server that never answers; the other cases end by themselves.
    struct Case {
        const char* what;
        QString url;
        int timeoutMs;
        const char* key;
    } cases[] = {
        {"unknown host", "http://no-such-host.invalid/", 15000, "qsInetError12007"},
        {"refused", QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), 15000, "qsInetError12029"},
        {"closed without an answer", hangsUp.Url(), 15000, "qsInetError12030"},
        {"time-out", QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()), 300, "qsInetError12002"},
        {"no host in the address", "http:///path", 15000, "qsInetError12005"},
    };
    // The requests run again for each language, so the texts must follow the language set and not
    // the first one used.
    for (const char* language : {"fr", "us"}) {
        SetLanguage(language);
        for (const Case& c : cases) {
            const TRun run = RunRequest(c.url, false, {}, {}, c.timeoutMs);
            EXPECT_EQ(run.End, TInternetHttpRequest::erFailed) << c.what;
            const QString text = run.Error.GetMessage();
            // Needed beside the comparison, which would also hold for two empty texts.
            EXPECT_FALSE(text.isEmpty()) << c.what;
            EXPECT_EQ(text, TranslateQ(c.key)) << c.what << " " << language;
            // Error.Text keeps the words of the network layer; the message shown must be a
            // different one.
            EXPECT_NE(text, run.Error.Text) << c.what;
        }
    }
    SetLanguage("fr");
    // Looking for the text backwards from position 0 can only match at the start, so this is a
    // test for the beginning of the message.
    EXPECT_EQ(TInternetContext::ErrorText(2).toStdString().rfind("Le fichier n'a pas", 0), 0u);
    // A code without a text gives an empty string and not the dictionary key.
    EXPECT_TRUE(TInternetContext::ErrorText(424242).isEmpty());
    SetLanguageRows({});
}

// The answer's headers that the program reads, and the accepted types it sends.
TEST(HttpRequest, ResponseHeadersAreParsed) {
    TEchoServer server;
    // The cookie header comes twice on purpose: both values must be kept, in the order received.
    server.Extra = "Content-Encoding: identity\r\nLast-Modified: Tue, 15 Nov 1994 12:45:26 GMT\r\n"
                   "WWW-Authenticate: Basic realm=\"r\"\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n";
    TInternetSession session;
    TInternetHttpRequest request(&session);
    request.Url = QStringLiteral("http://127.0.0.1:%1/h").arg(server.serverPort());
    ExecuteToClose(request);
    const TInternetHttpHeaders& h = request.GetHeaders();
    EXPECT_EQ(h.ContentEncoding, "identity");
    EXPECT_EQ(h.WwwAuthenticate, "Basic realm=\"r\"");
    // The time is given in GMT, so the expected value is in UTC and does not depend on the
    // machine's time zone.
    EXPECT_EQ(h.LastModified, QDateTime(QDate(1994, 11, 15), QTime(12, 45, 26), Qt::UTC));
    EXPECT_EQ(h.SetCookies, (QStringList{"a=1", "b=2"}));
    EXPECT_TRUE(server.Header("Accept").startsWith("*.*, image/gif")) << server.Header("Accept").constData();
}

}  // namespace

namespace {

// What the request options and the session change on the wire, as the peer
// receives the request.
TEST(HttpRequest, FlagsAndSessionAgentOnTheWire) {
    struct Case {
        const char* what;
        TInternetFlags flags;
        bool http11;
        TInternetSession::TAgent agent;
        QByteArray pragma, connection, agent_;
    } cases[] = {
        {"defaults", InternetFlags({ifNoAutoRedirect, ifNoUi, ifPragmaNoCache}), false, TInternetSession::iaIeAgent,
         "no-cache", "Close", "Mozilla/2.0 (compatible; MSIE 5.0; Windows 98)"},
        {"the tracking client's", 24730, true, TInternetSession::iaCustom, "no-cache", "", "Mozilla/3.0 (compatible)"},
        {"HTTP/1.0 keeping its connection", InternetFlags({ifKeepConnection}), false, TInternetSession::iaNescapeAgent, "",
         "", "Mozilla/3.0 (Win98; I)"},
    };
    // Ties the bare number in the second row to the six named options it is made of.
    EXPECT_EQ(InternetFlags({ifDontCache, ifIgnoreCertCnInvalid, ifIgnoreCertDateInvalid, ifKeepConnection, ifPragmaNoCache,
                             ifReload}),
              24730u);
    for (const Case& c : cases) {
        TEchoServer server;
        TInternetSession session;
        session.AgentType = c.agent;
        // Set in every case but sent only when the agent type is the custom one; the other rows
        // must show the text of their own type.
        session.CustomAgent = "Mozilla/3.0 (compatible)";
        TInternetHttpRequest request(&session);
        request.Url = QStringLiteral("http://127.0.0.1:%1/f").arg(server.serverPort());
        request.Flags = c.flags;
        request.Http11 = c.http11;
        ExecuteToClose(request);
        EXPECT_EQ(request.EndResult(), TInternetHttpRequest::erCompleted) << c.what;
        EXPECT_EQ(server.Header("Pragma"), c.pragma) << c.what;
        // "Close" is compared without regard to case. Where nothing is expected, a missing header
        // or a value such as "Keep-Alive" passes and only "close" fails.
        EXPECT_EQ(server.Header("Connection").compare(c.connection, Qt::CaseInsensitive) == 0 ||
                      (c.connection.isEmpty() && server.Header("Connection").toLower() != "close"),
                  true)
            << c.what << ": " << server.Header("Connection").constData();
        EXPECT_EQ(server.Header("User-Agent"), c.agent_) << c.what;
    }
}

// A session offline (or from the cache only) sends nothing: its requests fail
// as a page missing from the cache. A named proxy carries the requests but
// for the hosts it is bypassed for; one that names no host fails the session.
TEST(HttpRequest, OfflineSessionsAndNamedProxies) {
    // An ordinary scripted server stands in as proxy; its recorded request lines tell whether a
    // request went through it.
    TScriptedServer proxy;
    proxy.Response = TScriptedServer::Answer(200, "from the proxy");
    struct Case {
        const char* what;
        std::function<void(TInternetSession&)> set;
        int end, code;
        bool throughProxy;
    } cases[] = {
        {"offline", [](TInternetSession& s) { s.OfflineMode = true; }, TInternetHttpRequest::erFailed, 2, false},
        {"cache only", [](TInternetSession& s) { s.OnlyFromCache = true; }, TInternetHttpRequest::erFailed, 2, false},
        {"named proxy",
         [&](TInternetSession& s) {
             s.Access = TInternetSession::iaProxy;
             s.Proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.serverPort());
         },
         TInternetHttpRequest::erCompleted, 0, true},
        {"bypassed",
         [&](TInternetSession& s) {
             s.Access = TInternetSession::iaProxy;
             // The proxy is named for one scheme here, and the host matches "*.invalid". The
             // request therefore looks the name up directly and fails there, leaving the proxy
             // untouched.
             s.Proxy = QStringLiteral("http=127.0.0.1:%1").arg(proxy.serverPort());
             s.ByPassProxy = {"*.invalid"};
         },
         TInternetHttpRequest::erFailed, 12007, false},
        {"proxy without host",
         [](TInternetSession& s) {
             s.Access = TInternetSession::iaProxy;
             // A port with no host before it: the session itself fails, unlike the other failing
             // cases.
             s.Proxy = ":8080";
         },
         TInternetHttpRequest::erFailed, 12165, false},
    };
    for (const Case& c : cases) {
        // The proxy serves all the cases, so lines left by an earlier one would count for the
        // next.
        proxy.RequestLines.clear();
        TInternetSession session;
        c.set(session);
        TInternetHttpRequest request(&session);
        request.Url = "http://tracking.example.invalid/x";
        QEventLoop loop;
        request.OnStateChange = [&](int state, bool&) {
            if (state == TInternetHttpRequest::stClosed) QTimer::singleShot(0, &loop, &QEventLoop::quit);
        };
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        request.Execute();
        // A request that fails at once, as an offline one may, is already finished here and leaves
        // nothing to wait for.
        if (request.IsBusy()) loop.exec();
        EXPECT_EQ(request.EndResult(), c.end) << c.what;
        EXPECT_EQ(request.Error().Code, c.code) << c.what;
        EXPECT_EQ(!proxy.RequestLines.isEmpty(), c.throughProxy) << c.what;
        if (c.throughProxy) {
            // A proxy receives the whole address in the request line, where a server reached
            // directly gets only path and query.
            EXPECT_EQ(proxy.RequestLines.value(0), "GET http://tracking.example.invalid/x HTTP/1.1");
        }
        // The session's status is 2 just for the proxy without a host; a request failing by itself
        // must not change it to that.
        EXPECT_EQ(session.Status() == 2, c.code == 12165) << c.what;
    }
}

// The answer's server, date, connection kind, entity tag and challenges.
TEST(HttpRequest, ServerDateConnectionEntityTagAndChallenges) {
    TEchoServer server;
    // The realm holds a comma inside its quotes, so splitting the challenge at every comma would
    // cut it in two.
    server.Extra = "Server: kestrap-tracking\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nETag: \"v1\"\r\n"
                   "WWW-Authenticate: Digest realm=\"a, b\", nonce=\"n1\", opaque=\"o\", stale=true, algorithm=MD5-sess\r\n";
    TInternetSession session;
    TInternetHttpRequest request(&session);
    request.Url = QStringLiteral("http://127.0.0.1:%1/h").arg(server.serverPort());
    ExecuteToClose(request);
    const TInternetHttpHeaders& h = request.GetHeaders();
    EXPECT_EQ(h.Server, "kestrap-tracking");
    EXPECT_EQ(h.Date, QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC));
    EXPECT_EQ(h.ConnectionKind, 1);  // the peer answers "Connection: close"
    EXPECT_EQ(h.ETag, "\"v1\"");
    // Sent as "Digest" and kept in lower case.
    EXPECT_EQ(h.ServerChallenge.Scheme, "digest");
    EXPECT_EQ(h.ServerChallenge.Realm, "a, b");
    EXPECT_EQ(h.ServerChallenge.Nonce, "n1");
    EXPECT_EQ(h.ServerChallenge.Opaque, "o");
    // Set by "stale=true"; the basic challenge below does not carry it and gives false.
    EXPECT_TRUE(h.ServerChallenge.State);
    EXPECT_EQ(h.ServerChallenge.Algorithm, TAuthenticate::alMd5Sess);
    // A challenge can also be parsed by itself, without a request. With no algorithm named, the
    // result is alOther.
    const TAuthenticate basic = TAuthenticate::Parse("Basic realm=\"r\"");
    EXPECT_EQ(basic.Scheme, "basic");
    EXPECT_EQ(basic.Realm, "r");
    EXPECT_FALSE(basic.State);
    EXPECT_EQ(basic.Algorithm, TAuthenticate::alOther);
}

// A download whose file cannot be written fails with a local error of its
// own and its own text, never with a disk error number read as an Internet code.
TEST(HttpRequest, OutputFileThatCannotBeWrittenIsALocalError) {
    // On Linux this device can be opened but refuses every write as if the disk were full, so the
    // failure comes while writing and not at opening. Systems without it skip the test.
    if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    QFile dictionary(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/languages.bdd"));
    ASSERT_TRUE(dictionary.open(QIODevice::ReadOnly));
    const QByteArray bytes = dictionary.readAll();
    std::vector<TLangRow> rows;
    ASSERT_TRUE(ParseLanguageFile(std::string_view(bytes.constData(), size_t(bytes.size())), rows));
    SetLanguageRows(std::move(rows));
    SetLanguage("us");
    TScriptedServer server;
    server.Response = TScriptedServer::Answer(200, QByteArray(5000, 'x'));
    const TRun run = RunRequest(server.Url("/r"), false, "/dev/full");
    EXPECT_EQ(run.End, TInternetHttpRequest::erFailed);
    EXPECT_EQ(run.Error.Kind, 2);
    // Local error 2 is the failed write; a file that could not be created gives 1.
    EXPECT_EQ(run.Error.LocalError, 2);
    // Must stay 0, or the message could be looked up as an Internet code: ErrorText(2) is a text
    // about something else.
    EXPECT_EQ(run.Error.Code, 0);
    EXPECT_EQ(run.Error.GetMessage(), "The output file cannot be written");
    // The language and the rows are shared by the whole process, so both are put back for the
    // tests that follow.
    SetLanguage("fr");
    SetLanguageRows({});
}

}  // namespace
