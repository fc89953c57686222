/*
 * Drives a TTrackingActions client over real HTTP, either against a TTrackingService started by
 * the test or against a TScriptedServer that returns whatever answer the test sets. The usual path
 * is to register a campaign, which fills in the client's addresses and key, then follow tracked
 * links as a recipient, then query, download and delete the hits. The client keeps the state of
 * each step for the next one, so the order of calls matters. Requests are asynchronous, and the
 * fixture turns each into a blocking call with a local event loop.
 */
#include "foundation/digests.h"
#include "tracking/service/tracking_service.h"
#include "foundation/testing/scripted_server.h"
#include "tracking/tracking_actions.h"

#include <QEventLoop>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The connectivity probe is static and outlives a test, so it is forced to "connected" before each
// one and put back to null afterwards. The outcome then does not depend on the machine's own
// network state.
class TrackingClient : public ::testing::Test {
protected:
    void SetUp() override { TInternetContext::SetConnectivityProbe([] { return true; }); }
    void TearDown() override { TInternetContext::SetConnectivityProbe(nullptr); }

    // Starts one request and waits for its completion code.
    int Wait(const std::function<void()>& start) {
        // -1 marks "not completed yet". A request may complete inside start(), before the loop
        // runs, and a quit() given then would be lost; hence exec() is entered only while the code
        // is still negative.
        int code = -1;
        QEventLoop loop;
        client.OnComplete = [&](int c) {
            code = c;
            loop.quit();
        };
        // After ten seconds the loop ends and -1 is returned, so a request that never completes
        // fails the test instead of hanging it. With the loop as context object, the timer dies
        // with it.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        start();
        if (code < 0) loop.exec();
        return code;
    }

    // A GET through a fresh request, for the hits a recipient makes.
    static int Get(const QString& url, QByteArray* location = nullptr) {
        TInternetSession session;
        TInternetHttpRequest request(&session);
        request.Url = url;
        QEventLoop loop;
        request.OnStateChange = [&](int state, bool&) {
            // The quit is posted, not called directly: if the request closed during Execute(), a
            // direct quit() would come before exec() and have no effect.
            if (state == TInternetHttpRequest::stClosed) QTimer::singleShot(0, &loop, &QEventLoop::quit);
        };
        request.Execute();
        loop.exec();
        // Written whatever the status, so an answer without a Location header empties the value
        // left by an earlier call.
        if (location) *location = request.GetHeaders().Location.toUtf8();
        return request.GetHeaders().StatusCode;
    }

    TTrackingActions client;
    QTemporaryDir dir;
};

TEST_F(TrackingClient, FullRoundAgainstTheService) {
    // Port 0 lets the system pick a free port, so Base() is read only after Start() has succeeded.
    TTrackingService service(dir.filePath("data.sqlite"));
    ASSERT_TRUE(service.IsReady());
    ASSERT_NE(service.Start("127.0.0.1", 0), 0);
    client.ServiceAddress = service.Base();

    // Without the campaign's credential the service makes nothing.
    EXPECT_EQ(Wait([&] { client.RegisterCampaign("07EA0C0D1730", 3); }), TTrackingActions::tcFailed);
    EXPECT_TRUE(client.Key.empty());
    client.Secret = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(Wait([&] { client.RegisterCampaign("07EA0C0D1730", 3); }), TTrackingActions::tcOk);
    EXPECT_EQ(client.CampaignID, "07EA0C0D1730");
    EXPECT_EQ(client.HitURL, (service.Base() + "hit?").toStdString());
    EXPECT_FALSE(client.Key.empty());

    // Nothing recorded yet.
    const QString target = dir.filePath("Results.last");
    EXPECT_EQ(Wait([&] { client.GetResults(target, "07EA0C0D1730"); }), TTrackingActions::tcNoResults);

    // An opening, a signed click, a forged click and an unsigned click on a known target.
    const std::string a = MD5Base64("a@b.fr"), b = MD5Base64("b@b.fr"), c = MD5Base64("c@b.fr");
    auto link = [&](const std::string& digest, int id, const std::string& url, bool sign) {
        const std::string param = "02\t" + digest + "\t07EA0C0D1730\t" + std::to_string(id) + "\t" + url;
        std::string out = client.HitURL + EncodeTrackingParam(param, true);
        if (sign) out += "&s=" + TrackedLinkSignature(client.Key, param);
        return QString::fromStdString(out);
    };
    EXPECT_EQ(Get(link(a, -1, "http://x/p.gif", true)), 200);
    QByteArray location;
    EXPECT_EQ(Get(link(a, 0, "https://example.org/a", true), &location), 302);
    EXPECT_EQ(location, "https://example.org/a");
    EXPECT_EQ(Get(link(b, 0, "https://evil.example/", false), &location), 200);  // refused, no redirect
    EXPECT_EQ(Get(link(b, 0, "https://example.org/a", false), &location), 200);  // unsigned: not recorded
    // Well placed but wrong signature: it must be treated no better than none.
    std::string forged = link(c, 0, "https://evil.example/", false).toStdString() + "&s=0011223344556677";
    EXPECT_EQ(Get(QString::fromStdString(forged)), 200);
    // Five requests were made, but only the opening and the signed click, both from the first
    // address, are counted.
    EXPECT_EQ(service.HitCount("07EA0C0D1730"), 2);

    ASSERT_EQ(Wait([&] { client.GetResults(target, "07EA0C0D1730"); }), TTrackingActions::tcOk);
    EXPECT_EQ(client.ResultCount, 2);
    // Download() takes no argument: it relies on the preceding GetResults() for both the batch and
    // the target file.
    ASSERT_EQ(Wait([&] { client.Download(); }), TTrackingActions::tcOk);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // At least two, not exactly two, because a final line break makes split() add an empty last
    // piece.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0].split('\t').size(), 8);
    EXPECT_EQ(lines[0].split('\t')[1].toStdString(), a);
    EXPECT_EQ(lines[0].split('\t')[2], "-1");
    EXPECT_EQ(lines[0].split('\t')[3], "--");

    // A hit recorded between the query and the deletion survives it; the
    // batch deleted once is not there to delete again.
    EXPECT_EQ(Get(link(c, -1, "http://x/p.gif", true)), 200);
    // Three hits are stored by now. The deletion covers the two of the queried batch, which leaves
    // the late opening.
    ASSERT_EQ(Wait([&] { client.DelResults(); }), TTrackingActions::tcOk);
    EXPECT_EQ(service.HitCount("07EA0C0D1730"), 1);
    EXPECT_EQ(Wait([&] { client.DelResults(); }), TTrackingActions::tcBatchUnknown);

    // Another program without the credential reads nothing.
    TTrackingActions stranger;
    // Only the query address is passed on, neither Secret nor Key, so the refusal comes from the
    // service and not from a missing address.
    stranger.GetURL = client.GetURL;
    int code = -1;
    QEventLoop loop;
    stranger.OnComplete = [&](int c) {
        code = c;
        loop.quit();
    };
    stranger.GetResults(dir.filePath("stolen.last"), "07EA0C0D1730");
    if (code < 0) loop.exec();
    EXPECT_EQ(code, TTrackingActions::tcQueryError);
    EXPECT_EQ(stranger.ServiceMessage, "Status = 403");

    // The plain fetch of a hosted page and of the web root.
    ASSERT_EQ(Wait([&] { client.GetUrl(QString::fromStdString(client.wwwRoot) + "0/frcf.htm?mel=a%40b.fr"); }), 0);
    EXPECT_TRUE(client.FetchText.contains("a@b.fr"));
    EXPECT_EQ(Wait([&] { client.GetUrl(QString()); }), 0);
}

// The service's data fails under it (its campaigns are gone from the file):
// every request of the download ends in an error, none in "no results".
TEST_F(TrackingClient, FailingDataOfTheServiceIsAnError) {
    const QString data = dir.filePath("data.sqlite");
    TTrackingService service(data);
    ASSERT_TRUE(service.IsReady());
    ASSERT_NE(service.Start("127.0.0.1", 0), 0);
    client.ServiceAddress = service.Base();
    client.Secret = "0123456789abcdef0123456789abcdef";
    // Registered while the data is still whole, so the later errors come from the lost table and
    // not from an unknown campaign.
    ASSERT_EQ(Wait([&] { client.RegisterCampaign("07EA0C0D1730", 3); }), TTrackingActions::tcOk);
    {
        // A separate connection name keeps the default connection untouched. The block makes db
        // and q go out of scope before removeDatabase(), which Qt requires since a connection must
        // not be removed while in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "away");
        db.setDatabaseName(data);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Waits up to five seconds for a lock on the file instead of failing at once, as the
        // service has the same database open.
        q.exec("PRAGMA busy_timeout = 5000");
        ASSERT_TRUE(q.exec("ALTER TABLE campaigns RENAME TO campaigns_away"));
        db.close();
    }
    QSqlDatabase::removeDatabase("away");
    EXPECT_EQ(Wait([&] { client.GetResults(dir.filePath("Results.last"), "07EA0C0D1730"); }),
              TTrackingActions::tcQueryError);
    EXPECT_EQ(client.ServiceMessage, "Status = 503");
    // Set by hand because the failed query gave no batch name for the deletion to use.
    client.ResultFile = "07EA0C0D1730-1.txt";
    EXPECT_EQ(Wait([&] { client.DelResults(); }), TTrackingActions::tcDeleteRefused);
    EXPECT_EQ(Wait([&] { client.RegisterCampaign("07EA0C0D1730", 3); }), TTrackingActions::tcFailed);
}

// Each row pairs one scripted answer with the completion code it must give. For results, a zero
// count or the $FADE-F2 line gives 4, while an unreadable line, an empty body, a 404 or a count
// that is not a number gives 6, so a broken answer never passes for "no results".
TEST_F(TrackingClient, OddAnswersOfAScriptedService) {
    TScriptedServer server;
    client.ServiceAddress = server.Url("/");
    client.GetURL = server.Url("/cmd?").toStdString();

    struct Case {
        const char* what;
        int status;
        QByteArray body;
        int request;  // 0 set-up, 1 results, 2 deletion, 3 plain fetch
        int code;
    } cases[] = {
        {"no COK", 200, QByteArray::fromStdString(EncodeTrackingParam("|CERR|HitURL=x", false)), 0, 2},
        {"empty set-up", 200, "", 0, 2},
        {"set-up 500", 500, "", 0, 2},
        {"count 0", 200, "GetResults : OK.\r\nCount: 0\r\nAA\r\n", 1, 4},
        {"FADE-F2", 200, "GetResults : $FADE-F2\r\n", 1, 4},
        {"other line", 200, "GetResults : broken\r\n", 1, 6},
        {"empty results", 200, "", 1, 6},
        {"results 404", 404, "", 1, 6},
        {"count not a number", 200, "GetResults : OK.\r\nCount: x\r\nAA\r\n", 1, 6},
        {"deleted", 200, "DelResults : OK.\r\n", 2, 0},
        {"empty deletion", 200, "", 2, 5},
        {"deletion 403", 403, "", 2, 5},
        {"fetch 404", 404, "", 3, 1},
    };
    for (const Case& c : cases) {
        server.Response = TScriptedServer::Answer(c.status, c.body);
        // A marker that shows whether the set-up touched the address.
        client.HitURL = "kept";
        int code = -1;
        switch (c.request) {
        case 0: code = Wait([&] { client.RegisterCampaign("07EA0C0D1730", 0); }); break;
        case 1: code = Wait([&] { client.GetResults(dir.filePath("r.last"), "07EA0C0D1730"); }); break;
        case 2: code = Wait([&] { client.DelResults(); }); break;
        case 3: code = Wait([&] { client.GetUrl(server.Url("/x")); }); break;
        }
        EXPECT_EQ(code, c.code) << c.what;
        // Only an empty body with status 200 leaves the old address. A refusal clears it, even one
        // that carries HitURL=x, and so does a 500.
        if (c.request == 0) { EXPECT_EQ(client.HitURL, c.body.isEmpty() && c.status == 200 ? "kept" : "") << c.what; }
        // A set-up can replace or clear this address, and the later rows need it to reach the
        // scripted server.
        client.GetURL = server.Url("/cmd?").toStdString();
    }
}

TEST_F(TrackingClient, SetUpItemsAreTrimmedAndFetchGetsCrLf) {
    TScriptedServer server;
    client.ServiceAddress = server.Url("/");
    server.Response = TScriptedServer::Answer(
        200, QByteArray::fromStdString(EncodeTrackingParam("|COK|HitURL=   |GetURL= http://g/ |Key=k", false)));
    ASSERT_EQ(Wait([&] { client.RegisterCampaign("1", 0); }), 0);
    EXPECT_EQ(client.HitURL, "");
    EXPECT_EQ(client.GetURL, "http://g/");
    server.Response = TScriptedServer::Answer(200, "a\nb\n");
    ASSERT_EQ(Wait([&] { client.GetUrl(server.Url("/x")); }), 0);
    EXPECT_TRUE(client.FetchText.endsWith("\r\n\r\na\r\nb\r\n"));
}

TEST_F(TrackingClient, NoConnectionSendsNothing) {
    TInternetContext::SetConnectivityProbe([] { return false; });
    TScriptedServer server;
    client.ServiceAddress = server.Url("/");
    EXPECT_EQ(Wait([&] { client.RegisterCampaign("1", 0); }), TTrackingActions::tcNoConnection);
    // The completion code alone would not prove that nothing was sent; the empty request list
    // does.
    EXPECT_TRUE(server.RequestLines.isEmpty());
}

// A copy no service was given to calls nobody, and its secret goes nowhere:
// every request ends at once as without a connection.
TEST_F(TrackingClient, WithoutAServiceNothingIsCalled) {
    EXPECT_FALSE(client.HasService());
    client.Secret = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(Wait([&] { client.RegisterCampaign("07EA0C0D1730", 2); }), TTrackingActions::tcNoConnection);
    EXPECT_EQ(Wait([&] { client.GetResults(dir.filePath("r.last"), "07EA0C0D1730"); }), TTrackingActions::tcNoConnection);
    EXPECT_EQ(Wait([&] { client.GetUrl(QString()); }), TTrackingActions::tcNoConnection);
}

}  // namespace

namespace {

TEST_F(TrackingClient, PlacesAndTheConfirmedUnsubscribePage) {
    // The second argument names the address range file. With it the hit's place fields are filled,
    // whereas the service of the full round, built without it, gives "--" in field 3.
    TTrackingService service(dir.filePath("geo.sqlite"), QStringLiteral(KESTRAP_TEST_DATA_DIR "/ipranges.txt"));
    ASSERT_NE(service.Start("127.0.0.1", 0), 0);
    client.ServiceAddress = service.Base();
    client.Secret = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(Wait([&] { client.RegisterCampaign("C2", 1); }), 0);

    // The unsubscribe link of the second kind: the service's confirmation
    // page carries the address encoded and a link that records the hit.
    const std::string confirm = client.wwwRoot + "0/frvl.htm?mel=" + UrlEncodeText("a+b@c.fr") + "&lnk=" + client.HitURL +
                                "\xA4K\xA4" + "02\t" + MD5Base64("a+b@c.fr") + "\tC2\t1\t" + client.wwwRoot + "0/frcf.htm?mel=a%2Bb%40c.fr";
    // Same text as the tail of confirm after the "\xA4K\xA4" mark: the record that the link on the
    // page will present as a hit.
    const std::string inner = "02\t" + MD5Base64("a+b@c.fr") + "\tC2\t1\t" + client.wwwRoot + "0/frcf.htm?mel=a%2Bb%40c.fr";
    // The signature covers the inner record, not the outer "01" text, because the inner record is
    // what the page's link submits.
    const QString usb = QString::fromStdString(client.UsbURL + EncodeTrackingParam("01\t" + confirm, true) + "&s=" +
                                               TrackedLinkSignature(client.Key, inner));
    QByteArray page;
    ASSERT_EQ(Get(usb, &page), 302);
    ASSERT_EQ(Wait([&] { client.GetUrl(QString::fromUtf8(page)); }), 0);
    EXPECT_TRUE(client.FetchText.contains("a+b@c.fr"));
    // The link is cut out of the page's HTML: 6 is the length of href=" and the text runs to the
    // next quote. The escaped &amp; must become & again, or the parameters after it would be
    // misread.
    const int at = client.FetchText.indexOf("href=\"");
    ASSERT_GT(at, 0);
    const QString href = client.FetchText.mid(at + 6).section('"', 0, 0).replace("&amp;", "&");
    EXPECT_EQ(Get(href, &page), 302);
    EXPECT_TRUE(page.startsWith(QByteArray::fromStdString(client.wwwRoot + "0/frcf.htm")));

    // An address outside the service's own pages is never a target.
    const QString away = QString::fromStdString(client.UsbURL + EncodeTrackingParam("01\thttps://evil.example/", true));
    EXPECT_EQ(Get(away, &page), 200);

    ASSERT_EQ(Wait([&] { client.GetResults(dir.filePath("geo.last"), "C2"); }), 0);
    ASSERT_EQ(Wait([&] { client.Download(); }), 0);
    QFile f(dir.filePath("geo.last"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The whole file is split as one record. A second hit would give 15 fields instead of 8, so
    // the check also shows that neither displaying the page nor the refused link was recorded.
    const QList<QByteArray> fields = f.readAll().trimmed().split('\t');
    ASSERT_EQ(fields.size(), 8);
    EXPECT_EQ(fields[2], "1");
    EXPECT_EQ(fields[3], "FR");
    EXPECT_EQ(fields[5], "75056");
    EXPECT_EQ(fields[7], "2.35");
}

}  // namespace
