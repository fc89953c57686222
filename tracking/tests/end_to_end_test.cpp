// A campaign with tracked links and openings sent through a real SMTP server on loopback;
// the delivered messages' links are followed against a running
// kestrap-tracking; the results are downloaded, merged and rebuilt.
#include "foundation/digests.h"
#include "foundation/util.h"
#include "sending/message_stream.h"
#include "sending/msg_builder.h"
#include "sending/smtp_client.h"
#include "tracking/results_download.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include "tracking/tests/merge_recipients.h"
#include <gtest/gtest.h>
#include <map>

namespace {

class TBlacklist : public TMergeBlacklist {
public:
    std::vector<std::string> Rows;
    bool Contains(const std::string& a) const override {
        return std::any_of(Rows.begin(), Rows.end(), [&](const std::string& r) { return SameTextAscii(r, a); });
    }
    void Append(const std::vector<std::string>& a) override { Rows.insert(Rows.end(), a.begin(), a.end()); }
};

int Get(const QString& url, QString* location = nullptr) {
    TInternetSession session;
    TInternetHttpRequest request(&session);
    request.Url = url;
    QEventLoop loop;
    request.OnStateChange = [&](int state, bool&) {
        if (state == TInternetHttpRequest::stClosed) QTimer::singleShot(0, &loop, &QEventLoop::quit);
    };
    request.Execute();
    loop.exec();
    if (location) *location = request.GetHeaders().Location;
    return request.GetHeaders().StatusCode;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(TrackingEndToEnd, SendClickUnsubscribeDownloadMergeRebuild) {
    TInternetContext::SetConnectivityProbe([] { return true; });
    QTemporaryDir work;
    const QString campaignFolder = work.filePath("Campaign");

    // The tracking service.
    QProcess service;
    service.start(QStringLiteral(KESTRAP_BIN_DIR "/kestrap-tracking"), {"127.0.0.1", "0", work.filePath("tracking.sqlite")});
    ASSERT_TRUE(service.waitForReadyRead(15000)) << service.readAllStandardError().toStdString();
    const QString base = QString::fromLatin1(service.readLine()).trimmed();
    ASSERT_TRUE(base.startsWith("http://127.0.0.1:"));

    TTrackingActions client;
    client.ServiceAddress = base;
    client.Secret = "5eb63bbbe01eeed093cb22bb8f5acdc3";
    int code = -1;
    QEventLoop wait;
    client.OnComplete = [&](int c) {
        code = c;
        wait.quit();
    };
    client.RegisterCampaign("07EA0C0D1730", 2);
    if (code < 0) wait.exec();
    ASSERT_EQ(code, 0);

    // The SMTP server.
    QProcess peer;
    const QString data = QStringLiteral(KESTRAP_SOURCE_DIR "/sending/tests/data/smtp");
    const QString mailDir = work.filePath("mail");
    QDir().mkpath(mailDir);
    peer.start("/usr/bin/python3", {QStringLiteral(KESTRAP_SOURCE_DIR "/sending/tests/smtp_peer.py"), mailDir,
                                    data + "/server.pem", data + "/server.key", "user", "secret"});
    QByteArray line;
    while (!line.contains('\n') && peer.waitForReadyRead(15000)) line += peer.readAllStandardOutput();
    const QList<QByteArray> words = line.trimmed().split(' ');
    ASSERT_TRUE(words.size() == 4 && words[0] == "READY") << peer.readAllStandardError().toStdString();

    // The campaign: a followed link and the unsubscribe link.
    TTrackedLinks links;
    links.Clear(false, 1);
    links.TrackLink("http://shop.example/sale", false);
    links.TrackLink("http://shop.example/stop", true);
    TMsgSourceData campaign;
    campaign.Header = {"Mime-Version=1.0", "From=Shop <news@shop.example>", "To=<{Mail}>", "Subject=Sale"};
    campaign.Text = {"Hello"};
    campaign.Html = "<html><body><p><a href=\"http://shop.example/sale\">Sale</a> "
                    "<a href=\"http://shop.example/stop\">Stop</a></p></body></html>";
    campaign.HasHtml = true;
    campaign.EightBit = true;
    campaign.Columns = {{"Mail", "Mail", ckEmail}, {"Digest", "Digest", ckAddressDigest}};
    campaign.TrackLinks = true;
    campaign.TrackOpens = true;
    for (const TTrackedLink& l : links.Items())
        if (l.Id >= 0) campaign.TrackedLinks.push_back({l.Url, l.Id, l.Unsubscribe});
    campaign.TrackingSetup = {client.HitURL, client.UsbURL, client.wwwRoot, "07EA0C0D1730", 1, 0, "fr", client.Key};
    TMsgBuilder builder(campaign);
    builder.Build(true, true);
    TSPAM smtp;
    smtp.Setup({"127.0.0.1", "news@shop.example", true, "user", "secret", 10, words[1].toInt()});
    const std::vector<std::string> people = {"anne@exemple.fr", "bob@exemple.fr"};
    for (const std::string& to : people) {
        builder.Personalise({to, MD5Base64(to)});
        TMessageStream stream(builder);
        TSmtpAddressList list{{to}};
        smtp.Send(list, stream);
        ASSERT_EQ(list[0].State, asSent);
    }
    smtp.Close();
    peer.closeWriteChannel();
    peer.waitForFinished(5000);

    // The recipients follow the links of the messages they received.
    auto hrefs = [&](int n, const char* attribute = "href") {
        QByteArray eml = ReadAll(QDir(mailDir).filePath(QString::asprintf("%04d.eml", n)));
        eml.replace("=\r\n", "").replace("=\n", "").replace("=3D", "=");
        QStringList out;
        const QRegularExpression re(QString::fromLatin1(attribute) + "=\"([^\"]+)\"",
                                    QRegularExpression::CaseInsensitiveOption);
        for (auto it = re.globalMatch(QString::fromLatin1(eml)); it.hasNext();) out << it.next().captured(1);
        return out;
    };
    const QStringList anne = hrefs(1), bob = hrefs(2);
    ASSERT_EQ(anne.size(), 2);
    ASSERT_EQ(bob.size(), 2);
    EXPECT_TRUE(anne[0].startsWith(base + "hit?"));
    QString location;
    EXPECT_EQ(Get(anne[0], &location), 302);
    EXPECT_EQ(location, "http://shop.example/sale");
    // Bob opens his message and shows the pictures of his message: the opening picture comes from the service.
    const QStringList bobPictures = hrefs(2, "src");
    ASSERT_EQ(bobPictures.size(), 1);
    EXPECT_TRUE(bobPictures[0].startsWith(base + "hit?"));
    EXPECT_EQ(Get(bobPictures[0]), 200);
    EXPECT_EQ(Get(bob[1], &location), 302);
    EXPECT_TRUE(location.startsWith(base + "www/0/frcf.htm?mel=bob@exemple.fr")) << location.toStdString();
    EXPECT_EQ(Get(location), 200);
    // A changed target is refused.
    EXPECT_EQ(Get(QString(anne[0]).replace("s=", "s=0"), &location), 200);
    EXPECT_TRUE(location.isEmpty());

    // A results file left by a download that was never merged: Bob's opening
    // of an earlier round. It is merged with the new download, not overwritten.
    QDir().mkpath(campaignFolder + "/Tracking");
    {
        QFile leftover(campaignFolder + "/Tracking/Results.last");
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write(QByteArray::fromStdString("202612010900\t" + MD5Base64("bob@exemple.fr") + "\t-1\t--\t--\t--\t\t\r\n"));
    }

    // The results window's sequence.
    TTestRecipients recipients(people, {"-1", "0", "1"});
    TBlacklist blacklist;
    int status = 0;
    {
        TResultsDownload download(client, campaignFolder, recipients.Merge, blacklist, links);
        download.OnFinished = [&](int s) {
            status = s;
            wait.quit();
        };
        download.Start("07EA0C0D1730");
        if (!status) wait.exec();
        EXPECT_EQ(download.Hits(), 4);  // two clicks, Bob's opening and the leftover one
        EXPECT_EQ(download.NewUnsubscriptions(), 1);
    }
    ASSERT_EQ(status, TResultsDownload::rsDownloaded);
    EXPECT_EQ(recipients.HitCell(0, "0"), "1");
    EXPECT_EQ(recipients.HitCell(0, "-1"), "1");  // implied opening
    EXPECT_EQ(recipients.HitCell(1, "1"), "1");
    EXPECT_EQ(recipients.HitCell(1, "-1"), "1");  // a real opening: none implied
    EXPECT_TRUE(recipients.Sent(0) && recipients.Sent(1));
    EXPECT_EQ(blacklist.Rows, std::vector<std::string>{"bob@exemple.fr"});
    EXPECT_EQ(links.Items()[0].Hits, 3);  // openings: two of this round, the leftover one
    EXPECT_EQ(links.Items()[1].Hits, 1);
    EXPECT_EQ(links.Items()[2].Hits, 1);
    const QString results = campaignFolder + "/Tracking/Results.txt";
    EXPECT_EQ(ReadAll(results).count('\n'), 6);  // field names and five rows
    EXPECT_EQ(QDir(campaignFolder + "/Tracking/DNL").entryList(QDir::Files).size(), 2);  // the leftover and the download
    EXPECT_FALSE(QFile::exists(campaignFolder + "/Tracking/Results.last"));

    // The service deleted what it gave; a new query finds nothing.
    code = -1;
    client.OnComplete = [&](int c) {
        code = c;
        wait.quit();
    };
    client.GetResults(work.filePath("again.last"), "07EA0C0D1730");
    if (code < 0) wait.exec();
    EXPECT_EQ(code, TTrackingActions::tcNoResults);

    const QByteArray before = ReadAll(results);
    recipients.ClearHits(true);
    RebuildTrackingResults(campaignFolder, recipients.Merge, blacklist, links);
    EXPECT_EQ(ReadAll(results), before);
    EXPECT_EQ(links.Items()[0].Hits, 3);
    EXPECT_EQ(recipients.HitCell(1, "1"), "1");

    service.kill();
    service.waitForFinished(5000);
    TInternetContext::SetConnectivityProbe(nullptr);
}

}  // namespace
