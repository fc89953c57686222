// The send engine end to end: counting with the "simul" server, exact
// failures with a scripted server, the preparation's rules, and the texts
// the engine writes (report, usage address, blind copy).
#include "send_fixture.h"
#include "smtp_test_server.h"

#include "foundation/digests.h"
#include "foundation/program_version.h"
#include "foundation/translate.h"
#include "foundation/util.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::vector<std::string> Rows(int n, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> lines = {"Nom\tEmail"};
    for (int i = 0; i < n; ++i) lines.push_back("P" + std::to_string(i) + "\tp" + std::to_string(i) + "@exemple.fr");
    lines.insert(lines.end(), extra.begin(), extra.end());
    return lines;
}

class SendSession : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    TTestCampaign Campaign{Dir.path()};
    TSendSession Session{Campaign};
    std::vector<int> Groups;

    void SetUp() override
    {
        Session.OnGroupSent = [this](const TSmtpAddressList& g) { Groups.push_back(int(g.size())); };
    }
    void NotPersonalised()
    {
        Campaign.Msg.Header = {"From=Boutique <expediteur@boutique.fr>", "Subject=Offre"};
        Campaign.Msg.Text = {"Bonjour"};
    }
    bool HistoryHas(const std::string& line) const
    {
        return std::find(Campaign.History.begin(), Campaign.History.end(), line) != Campaign.History.end();
    }
};

TEST_F(SendSession, SimulCountsGroupsPausesAndStops)
{
    struct {
        int rows, pauseCount, stop;
        bool quick;
        std::vector<int> groups;
    } const cases[] = {
        {300, 250, 0, true, {100, 100, 50, 50}},  // a group ends where the pause falls
        {300, 0, 150, true, {100, 50}},           // and where the stop count falls
        {5, 0, 3, false, {1, 1, 1}},
        {120, 0, 0, true, {100, 20}},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        TTestCampaign campaign(dir.path());
        TSendSession session(campaign);
        std::vector<int> groups;
        session.OnGroupSent = [&](const TSmtpAddressList& g) { groups.push_back(int(g.size())); };
        campaign.Msg.Header = {"Subject=Offre"};
        campaign.Msg.Text = {"Bonjour"};
        campaign.S.QuickSend = c.quick;
        campaign.S.PauseCount = c.pauseCount;
        campaign.S.PauseKind = 0;
        campaign.S.MaxCount = c.stop;
        campaign.WriteRecipients(Rows(c.rows));
        ASSERT_TRUE(session.PrepareAndSend(false));
        EXPECT_EQ(groups, c.groups) << c.rows << " " << c.pauseCount << " " << c.stop;
        int total = 0;
        for (int g : groups) total += g;
        EXPECT_EQ(session.Counters().Sent, total);
        EXPECT_EQ(campaign.R.CountSentRows(), total);  // marked from "Received.txt", which is gone
        EXPECT_FALSE(QFile::exists(campaign.ReceivedFile()));
        EXPECT_EQ(campaign.S.SendCount, total);
        EXPECT_FALSE(campaign.HasStateFlag(sbSending));
        EXPECT_TRUE(campaign.MissingKeys.empty()) << *campaign.MissingKeys.begin();
    }
}

// The status line tells what goes out with each send: one message per
// recipient when personalised or not grouped, never the session's count so
// far; a group tells its addresses.
TEST_F(SendSession, StatusLineTellsWhatGoesOutNow)
{
    struct {
        bool personalised, quick;
        int rows;
        std::vector<int> told;
    } const cases[] = {
        {true, true, 4, {1, 1, 1, 1}},  // merge fields: grouping never applies
        {false, false, 3, {1, 1, 1}},
        {false, true, 130, {100, 30}},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        TTestCampaign campaign(dir.path());
        TSendSession session(campaign);
        if (!c.personalised) {
            campaign.Msg.Header = {"Subject=Offre"};
            campaign.Msg.Text = {"Bonjour"};
        }
        campaign.S.QuickSend = c.quick;
        campaign.WriteRecipients(Rows(c.rows));
        ASSERT_TRUE(session.PrepareAndSend(false));
        std::vector<int> told;
        for (const std::string& text : campaign.Statuses)
            for (int n = 1; n <= c.rows; ++n)
                if (text == StringReplaceAll(Translate(n == 1 ? "qsSend" : "qsSends"), "%d", std::to_string(n)))
                    told.push_back(n);
        EXPECT_EQ(told, c.told) << c.personalised << c.quick << c.rows;
    }
}

// The history gives the session's length as the duration routine writes
// it: figures glued to the mark before them, the seconds always there.
TEST_F(SendSession, HistoryGivesTheSessionsLength)
{
    NotPersonalised();
    Campaign.WriteRecipients(Rows(2));
    ASSERT_TRUE(Session.PrepareAndSend(false));
    const std::string prefix = StringReplaceAll(Translate("qsSessionLength"), "%s", "");
    const QRegularExpression form(QStringLiteral("^(\\d+ h)?(\\d+ ')?\\d+ \"$"));
    int found = 0;
    for (const std::string& line : Campaign.History)
        if (line.rfind(prefix, 0) == 0) {
            ++found;
            EXPECT_TRUE(form.match(QString::fromStdString(line.substr(prefix.size()))).hasMatch()) << line;
        }
    EXPECT_EQ(found, 1);
}

TEST_F(SendSession, EmptyAndBlacklistedRowsAreSkippedAndMarked)
{
    Campaign.B.AddDomain("spam.biz");
    Campaign.WriteRecipients({"Nom\tEmail", "A\ta@x.fr", "B\t", "C\tbad@spam.biz", "D\td@x.fr"});
    std::vector<std::string> received;
    Session.OnStep = [&](const char* step) {
        if (std::string(step) == "recorded") received = Campaign.ReceivedLines();
    };
    ASSERT_TRUE(Session.PrepareAndSend(false));
    // The filtered address is marked as handled, not as mailed.
    EXPECT_EQ(received, (std::vector<std::string>{"a@x.fr", "", "\tbad@spam.biz", "d@x.fr"}));
    EXPECT_EQ(Session.Counters().Sent, 2);
    EXPECT_EQ(Session.Counters().Filtered, 1);
    EXPECT_EQ(Session.Counters().NoMail, 1);
    EXPECT_EQ(Session.Counters().ToDo, 0);  // the skipped rows are done too
    EXPECT_EQ(Campaign.S.FilteredCount, 1);
    EXPECT_EQ(Campaign.Marks(), "1111");  // a resume passes every handled row over
    EXPECT_EQ(Campaign.R.CountMailedRows(), 2);  // A and D got the message, B and C nothing
    EXPECT_TRUE(HistoryHas("1 row without an address"));
    EXPECT_TRUE(HistoryHas("1 address filtered (blacklist)"));

    // A second session finds nothing left to send.
    Groups.clear();
    ASSERT_TRUE(Session.PrepareAndSend(false));
    EXPECT_TRUE(Groups.empty());
}

TEST_F(SendSession, PreparationRules)
{
    Campaign.B.AddEmail("black@x.fr");
    Campaign.S.SetupFlags = sfDropDuplicatesBit | sfDropInvalidBit | sfDropBlacklistedBit;
    Campaign.WriteRecipients({"Nom\tEmail", "A\ta@x.fr", "A2\t a@x.fr ", "A3\tA@x.fr", "I\tpas valide", "I2\tpas valide",
                              "K\tblack@x.fr", "Z\tz@x.fr"});
    ASSERT_TRUE(Session.PrepareAndSend(false));
    std::vector<std::string> kept;
    const int email = Campaign.R.List().FindContentField(12), digest = Campaign.R.List().FindContentField(4098);
    for (int i = 0; i < Campaign.R.List().GetRowCount(); ++i) {
        kept.push_back(Campaign.R.List().GetRow(i)->GetField(email));
        EXPECT_EQ(Campaign.R.List().GetRow(i)->GetField(digest), MD5Base64(TrimText(kept.back())));
    }
    // The trimmed duplicate goes; a difference of case is another recipient.
    EXPECT_EQ(kept, (std::vector<std::string>{"a@x.fr", "A@x.fr", "z@x.fr"}));
    EXPECT_EQ(Session.Counters().Sent, 3);
}

// A journal that cannot be written is said once, and the send goes on
// without it when the user does not try again.
TEST_F(SendSession, AnUnwritableJournalIsSaidOnce)
{
    Campaign.S.LogUse = true;
    Campaign.WriteRecipients({"Email\tNom", "a@x.fr\tA", "b@x.fr\tB", "c@x.fr\tC"});
    ASSERT_TRUE(QDir().mkpath(Campaign.Folder + "Journal.log"));  // a folder where the file should be
    ASSERT_TRUE(Session.PrepareAndSend(false));
    EXPECT_EQ(Session.Counters().Sent, 3);
    int asked = 0;
    for (const std::string& text : Campaign.Shown)
        asked += text.find("Journal.log") != std::string::npos;
    EXPECT_EQ(asked, 1);
}

TEST_F(SendSession, ColumnsMovedInTheFileKeepTheirKindsForTheSend)
{
    Campaign.S.LogUse = true;
    Campaign.WriteRecipients({"Email\tNom", "a@x.fr\tA", "b@x.fr\tB"});
    // The saved file rewritten elsewhere with its columns in another order.
    QFile f(Campaign.RecipientFileName());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("Nom\tEmail\tEnvoy\xE9\tMD5\r\nA\ta@x.fr\t\t\r\nB\tb@x.fr\t\t\r\n");
    f.close();
    Campaign.Reopen();
    std::vector<std::string> received;
    Session.OnStep = [&](const char* step) {
        if (std::string(step) == "recorded") received = Campaign.ReceivedLines();
    };
    ASSERT_TRUE(Session.PrepareAndSend(false));
    EXPECT_EQ(received, (std::vector<std::string>{"a@x.fr", "b@x.fr"}));
    const auto journal = Campaign.JournalLines();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_NE(journal[1].find("\"b@x.fr\",\"Offre pour B\""), std::string::npos) << journal[1];
    EXPECT_EQ(Campaign.Marks(), "11");
}

TEST_F(SendSession, TestSessionWritesNoReceivedFile)
{
    Campaign.S.TestAddresses = " p1@exemple.fr ;absent@x.fr";
    Campaign.WriteRecipients(Rows(3));
    std::vector<std::string> envelope;
    Session.OnGroupSent = [&](const TSmtpAddressList& g) { envelope.push_back(g[0].Address); };
    bool receivedSeen = false;
    Session.OnStep = [&](const char*) { receivedSeen = receivedSeen || QFile::exists(Campaign.ReceivedFile()); };
    ASSERT_TRUE(Session.PrepareAndSend(true));
    EXPECT_EQ(envelope, (std::vector<std::string>{"p1@exemple.fr", "absent@x.fr"}));
    EXPECT_FALSE(receivedSeen);
    EXPECT_EQ(Campaign.Marks(), "...");
    EXPECT_EQ(Campaign.S.SessionCount, 0);
    ASSERT_FALSE(Campaign.Shown.empty());
    EXPECT_NE(Campaign.Shown[0].find("\tabsent@x.fr"), std::string::npos);
    EXPECT_EQ(Campaign.Shown[0].find("p1@"), std::string::npos);
}

TEST_F(SendSession, SendCannotReenterItself)
{
    Campaign.WriteRecipients(Rows(2));
    Campaign.SetStateFlag(sbSending, true);
    EXPECT_FALSE(Session.PrepareAndSend(false));
    EXPECT_EQ(Campaign.Marks(), "..");
}

TEST_F(SendSession, MissingServerOrSender)
{
    Campaign.WriteRecipients(Rows(1));
    Campaign.S.Smtp.Sender = "";
    Session.PrepareAndSend(false);
    ASSERT_EQ(Campaign.Shown.size(), 1u);
    EXPECT_EQ(Campaign.Shown[0], Translate("qsNoSenderField"));
    EXPECT_EQ(Campaign.Marks(), ".");
}

TEST_F(SendSession, ScriptedServerRefusesOneRecipient)
{
    NotPersonalised();
    Campaign.S.QuickSend = true;
    Campaign.S.LogUse = true;
    TScriptServer server({{"220 hi", "250 hello", "250 sender ok", "250 ok", "550 no such user", "250 ok", "354 go",
                           "250 queued"}});
    Campaign.S.Smtp.Server = "127.0.0.1";
    Campaign.S.Smtp.Port = server.Port();
    Campaign.WriteRecipients({"Nom\tEmail", "A\ta@x.fr", "B\tb@x.fr", "C\tc@x.fr"});
    ASSERT_TRUE(Session.PrepareAndSend(false));
    const auto journal = Campaign.JournalLines();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_NE(journal[0].find(",\"a@x.fr\",\"Offre\",\"OK\""), std::string::npos) << journal[0];
    // The refused address is named with the server's own answer, in the
    // journal and in the history.
    EXPECT_NE(journal[1].find(",\"b@x.fr\",\"Offre\",\"Address refused by the server: 550 no such user\""),
              std::string::npos)
        << journal[1];
    EXPECT_NE(journal[2].find("\"c@x.fr\",\"Offre\",\"OK\""), std::string::npos);
    EXPECT_TRUE(HistoryHas("Address refused: b@x.fr (550 no such user)"));
    Campaign.Reopen();
    EXPECT_EQ(Campaign.Marks(), "1.1");
}

// A connection cut inside DATA is said as a cut (the server refused
// nothing), and each new attempt the client makes after it is said on the
// status line, in the history and in the journal.
TEST_F(SendSession, ACutInsideTheDataIsSaidAsACutAndEachRetryIsShown)
{
    const TScriptServer::TScript cut = {"220 hi", "250 hello", "250 sender ok", "250 ok", "354 go", "!close"};
    const TScriptServer::TScript ok = {"220 hi", "250 hello", "250 sender ok", "250 ok", "354 go", "250 queued"};
    const std::string lost = Translate("qsNetConnectionLost");
    for (const bool recovers : {true, false}) {
        QTemporaryDir dir;
        TTestCampaign campaign(dir.path());
        TSendSession session(campaign);
        TScriptServer server(recovers ? std::vector<TScriptServer::TScript>{cut, ok}
                                      : std::vector<TScriptServer::TScript>{cut, cut, cut});
        campaign.Msg.Header = {"From=Boutique <expediteur@boutique.fr>", "Subject=Offre"};
        campaign.Msg.Text = {"Bonjour"};
        campaign.S.LogUse = true;
        campaign.S.Smtp.Server = "127.0.0.1";
        campaign.S.Smtp.Port = server.Port();
        campaign.WriteRecipients({"Nom\tEmail", "A\ta@x.fr"});
        ASSERT_TRUE(session.PrepareAndSend(false));
        EXPECT_EQ(session.Counters().Sent, recovers ? 1 : 0);

        std::vector<std::string> retries;
        for (const std::string& line : campaign.History)
            if (line.find("Trying again") != std::string::npos) retries.push_back(line);
        ASSERT_EQ(retries.size(), recovers ? 1u : 2u) << recovers;
        for (size_t i = 0; i < retries.size(); ++i) {
            EXPECT_EQ(retries[i].rfind("Trying again (" + std::to_string(i + 2) + " of 3): " + lost, 0), 0u)
                << retries[i];
        }
        EXPECT_NE(std::find(campaign.Statuses.begin(), campaign.Statuses.end(), retries[0]), campaign.Statuses.end());
        const auto journal = campaign.JournalLines();
        ASSERT_EQ(journal.size(), retries.size() + 1);
        EXPECT_NE(journal[0].find("\"a@x.fr\",\"Offre\",\"" + retries[0] + "\""), std::string::npos) << journal[0];
        EXPECT_EQ(journal.back().find("\"OK\"") != std::string::npos, recovers) << journal.back();
        if (recovers) continue;
        // The box at the end: the connection was cut, nothing was refused.
        ASSERT_FALSE(campaign.Shown.empty());
        const std::string& box = campaign.Shown.back();
        EXPECT_NE(box.find(lost), std::string::npos) << box;
        EXPECT_EQ(box.find(Translate("qsSmtpError")), std::string::npos) << box;
        EXPECT_EQ(journal.back().find(Translate("qsSmtpError")), std::string::npos) << journal.back();
    }
}

// The box that ends a send cut by the server gives the network's reason in
// the window's language, with its code; no English text stands in a French
// sentence.
TEST_F(SendSession, TheNetworkReasonIsSaidInTheWindowsLanguage)
{
    const std::string before = UILanguage();
    SetLanguage("fr");
    const TScriptServer::TScript cut = {"220 hi", "250 hello", "250 sender ok", "250 ok", "354 go", "!close"};
    TScriptServer server({cut, cut, cut});
    NotPersonalised();
    Campaign.S.Smtp.Server = "127.0.0.1";
    Campaign.S.Smtp.Port = server.Port();
    Campaign.WriteRecipients({"Nom\tEmail", "A\ta@x.fr"});
    ASSERT_TRUE(Session.PrepareAndSend(false));
    SetLanguage(before);
    ASSERT_FALSE(Campaign.Shown.empty());
    const std::string& box = Campaign.Shown.back();
    EXPECT_NE(box.find("La connexion avec le serveur d'envoi a \xE9t\xE9 coup\xE9" "e. ([10054] connexion "
                       "r\xE9initialis\xE9" "e par le serveur)"),
              std::string::npos)
        << box;
    EXPECT_EQ(box.find("Connection reset"), std::string::npos) << box;
}

// A server that drops the line before the first message: the history says
// why in the window's language too, as the box does.
TEST_F(SendSession, AConnectionCutAtTheGreetingIsToldInTheWindowsLanguage)
{
    const std::string before = UILanguage();
    SetLanguage("fr");
    const TScriptServer::TScript cut = {"220 hi", "!close"};
    TScriptServer server({cut, cut, cut});
    NotPersonalised();
    Campaign.S.Smtp.Server = "127.0.0.1";
    Campaign.S.Smtp.Port = server.Port();
    Campaign.WriteRecipients({"Nom\tEmail", "A\ta@x.fr"});
    ASSERT_TRUE(Session.PrepareAndSend(false));
    SetLanguage(before);
    bool told = false;
    for (const std::string& line : Campaign.History) {
        EXPECT_EQ(line.find("Socket is not connected"), std::string::npos) << line;
        EXPECT_EQ(line.find("Connection reset"), std::string::npos) << line;
        told = told || line.find("La connexion avec le serveur d'envoi a \xE9t\xE9 coup\xE9" "e.") != std::string::npos;
    }
    EXPECT_TRUE(told);
}

// A server that resets the connection on the greeting's answer: the box and
// the history give the reset, in the window's language, and never a
// connection that was not there.
TEST_F(SendSession, AResetIsToldAsAReset)
{
    const std::string before = UILanguage();
    for (const char* language : {"fr", "us"}) {
        SCOPED_TRACE(language);
        QTemporaryDir dir;
        TTestCampaign campaign(dir.path());
        TSendSession session(campaign);
        SetLanguage(language);
        const TScriptServer::TScript reset = {"220 hi", "!reset"};
        TScriptServer server({reset, reset, reset});
        campaign.S.Smtp.Server = "127.0.0.1";
        campaign.S.Smtp.Port = server.Port();
        campaign.WriteRecipients({"Nom\tEmail", "A\ta@x.fr"});
        ASSERT_TRUE(session.PrepareAndSend(false));
        const std::string said = "[10054] " + Translate("qsSocketConnectionReset");
        ASSERT_FALSE(campaign.Shown.empty());
        EXPECT_NE(campaign.Shown.back().find(Translate("qsNetConnectionLost") + " (" + said + ")"), std::string::npos)
            << campaign.Shown.back();
        bool told = false;
        for (const std::string& line : campaign.History) {
            EXPECT_EQ(line.find("10057"), std::string::npos) << line;
            told = told || line.find(said) != std::string::npos;
        }
        EXPECT_TRUE(told);
        EXPECT_EQ(session.Counters().Sent, 0);
    }
    SetLanguage(before);
}

TEST_F(SendSession, ScriptedServerFailsTheData)
{
    NotPersonalised();
    Campaign.S.QuickSend = true;
    Campaign.S.LogUse = true;
    Session.OnClientCreated = [](TSPAM& client) { client.MaxTry = 1; };
    TScriptServer server({{"220 hi", "250 hello", "250 sender ok", "250 ok", "250 ok", "354 go", "554 rejected"}});
    Campaign.S.Smtp.Server = "127.0.0.1";
    Campaign.S.Smtp.Port = server.Port();
    Campaign.WriteRecipients({"Nom\tEmail", "A\ta@x.fr", "B\tb@x.fr"});
    ASSERT_TRUE(Session.PrepareAndSend(false));
    const auto journal = Campaign.JournalLines();
    ASSERT_EQ(journal.size(), 2u);
    for (const auto& line : journal) {
        EXPECT_EQ(line.find("\"OK\""), std::string::npos) << line;
        // The error that ended the send, not the refused-address status.
        EXPECT_EQ(line.find(Translate("qsBadAddress")), std::string::npos) << line;
        EXPECT_EQ(line.find("\"Offre\",\"\""), std::string::npos) << line;
    }
    EXPECT_EQ(Session.Counters().Failed, 2);
    EXPECT_TRUE(HistoryHas(Translate("qsSessionAborted")));
    EXPECT_FALSE(QFile::exists(Campaign.ReceivedFile()));
    Campaign.Reopen();
    EXPECT_EQ(Campaign.Marks(), "..");
}

// The texts read the dictionary, which a case run alone has not loaded yet.
class SendTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::set<std::string> missing;
        LoadTestDictionary(missing);
    }
};

TEST_F(SendTexts, ReportEscapesEveryEntry)
{
    const std::vector<TReportNode> tree = {
        {"root", {{"lundi", {{"<session>", {{"550 <x@y> & \"z\"", {}}}}}}}}};
    const std::string html = HistoryReportHtml(tree, "Promo <b>");
    EXPECT_NE(html.find("<li>550 &lt;x@y&gt; &amp; &quot;z&quot;\r\n"), std::string::npos) << html;
    EXPECT_NE(html.find("Promo &lt;b&gt;</div>"), std::string::npos);
    EXPECT_EQ(html.find("root"), std::string::npos);  // the root's own text is not written
}

TEST_F(SendTexts, EndOfSessionTellsTheTotals)
{
    TSendCounters c;
    c.Sent = 27;
    c.Failed = 4;
    c.Filtered = 5;
    c.NoMail = 6;
    const std::string text = EndOfSessionText(c);
    EXPECT_EQ(text.find("%d"), std::string::npos) << text;
    const size_t sent = text.find("27"), failed = text.find('4'), filtered = text.find('5'), none = text.find('6');
    ASSERT_NE(none, std::string::npos) << text;
    EXPECT_TRUE(sent < failed && failed < filtered && filtered < none) << text;
}

TEST_F(SendTexts, BlindCopyAndUsageReport)
{
    EXPECT_EQ(BlindCopyAddress({"From=a <a@x>", "Bcc=Archives <arch@x.fr>"}), "arch@x.fr");
    EXPECT_EQ(BlindCopyAddress({"Bcc= arch@x.fr "}), "arch@x.fr");
    EXPECT_EQ(BlindCopyAddress({"Bcc="}), "");
    // Product, version and count, with the query's separators left as they are.
    EXPECT_EQ(UsageReportUrl("http://stats.local/r", "&ver=2.1", 12), "http://stats.local/r?prd=KX&ver=2%2E1&count=12");
}

TEST_F(SendSession, UsageReportOnlyWhenAnAddressIsSet)
{
    NotPersonalised();
    Campaign.WriteRecipients(Rows(5));
    ASSERT_TRUE(Session.PrepareAndSend(false));
    EXPECT_TRUE(Campaign.Urls.empty());
    Campaign.S.UsageReportAddress = "http://127.0.0.1:9/stats";
    Campaign.WriteRecipients(Rows(5));
    ASSERT_TRUE(Session.PrepareAndSend(false));
    ASSERT_EQ(Campaign.Urls.size(), 1u);
    // The whole address: the product with the program's own version tag, and the count.
    EXPECT_EQ(Campaign.Urls[0], "http://127.0.0.1:9/stats?" + UrlEncodeQuery("prd=KX" + GetVersionTag() + "&count=5"));
}

}  // namespace

namespace {

class RelaySession : public SendSession {
protected:
    // The relay's greeting and its answer to the probe, then one job message.
    TScriptServer Server{{{"220 Flindor SMTP Relay ready", "250 hello", "250 relay", "250 sender ok", "250 ok",
                           "354 go", "250 job queued"}}};

    void SetUp() override
    {
        SendSession::SetUp();
        Campaign.S.Smtp.Server = "127.0.0.1";
        Campaign.S.Smtp.Port = Server.Port();
        Campaign.S.LogUse = true;
        Campaign.Msg.Text = {"Bonjour {Nom}, {Email}"};
        Campaign.WriteRecipients({"Nom\tEmail\tVille", "A\ta@x.fr\tParis", "B\t\tLyon", "C\tc@x.fr\tNice"});
    }
};

TEST_F(RelaySession, OneJobWithTheListAttached)
{
    ASSERT_TRUE(Session.PrepareAndSend(false));
    ASSERT_EQ(Server.Bodies.size(), 1u);
    const std::string body = Server.Bodies[0].toStdString();
    EXPECT_NE(body.find("Recipients.txt"), std::string::npos);
    EXPECT_NE(body.find("{Nom}"), std::string::npos);  // merge fields left to the relay
    EXPECT_NE(std::find(Server.Received.begin(), Server.Received.end(), "RCPT TO:<" + Session.RelayJobAddress + ">"),
              Server.Received.end());
    // Two lines went to the relay: the totals count them, not the three rows.
    EXPECT_EQ(Session.Counters().Sent, 2);
    EXPECT_EQ(Session.Counters().NoMail, 1);
    EXPECT_EQ(Campaign.Marks(), "111");
    Campaign.Reopen();
    EXPECT_EQ(Campaign.Marks(), "111");
    const auto journal = Campaign.JournalLines();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_NE(journal[0].find("\"" + Session.RelayJobAddress + "\",\"Offre pour {Nom}\",\"OK\""), std::string::npos)
        << journal[0];
}

// A job the relay may hold cannot be taken back, so the session offers no
// stop while it goes; whatever sets the abort flag meanwhile, the relay's
// answer is awaited, and a job it took counts as sent (counted unsent, it
// would go out a second time at the next send).
TEST_F(RelaySession, AnAbortWhileTheJobGoesAwaitsTheRelaysAnswer)
{
    Server.Responder = [this](const std::string& line) -> std::string {
        if (line == "<data>") {
            Campaign.SetStateFlag(sbAbort, true);  // while the relay reads the job
            return "!slow:400:250 job queued";
        }
        if (line.rfind("DATA", 0) == 0) return "354 go";
        return line == "FLINDOR" ? "250 relay" : "250 ok";
    };
    ASSERT_TRUE(Session.PrepareAndSend(false));
    ASSERT_EQ(Server.Bodies.size(), 1u);
    EXPECT_EQ(Session.Counters().Sent, 2);
    EXPECT_EQ(Campaign.Marks(), "111");
    EXPECT_TRUE(Campaign.Shown.empty()) << Campaign.Shown.front();
}

// A retry of the upload sends the whole job again: the history says so, as
// it does for a message in the SMTP mode.
TEST_F(RelaySession, ARetriedJobIsToldInTheHistory)
{
    int jobs = 0;
    Server.Responder = [&](const std::string& line) -> std::string {
        if (line == "<data>") return ++jobs == 1 ? "!close" : "250 job queued";
        if (line.rfind("DATA", 0) == 0) return "354 go";
        return line == "FLINDOR" ? "250 relay" : "250 ok";
    };
    ASSERT_TRUE(Session.PrepareAndSend(false));
    EXPECT_EQ(jobs, 2);
    EXPECT_EQ(Session.Counters().Sent, 2);
    EXPECT_EQ(Campaign.Marks(), "111");
    const std::string retry = FormatTexts("qsSendRetry", {"2", "3", ""});
    EXPECT_EQ(std::count_if(Campaign.History.begin(), Campaign.History.end(),
                            [&](const std::string& line) { return line.rfind(retry, 0) == 0; }),
              1);
    const auto journal = Campaign.JournalLines();
    ASSERT_EQ(journal.size(), 2u);  // the retry, then the job's verdict
    EXPECT_NE(journal[0].find(retry), std::string::npos) << journal[0];
}

TEST_F(RelaySession, ListHeaderNamesTheEmailColumnEmail)
{
    Campaign.R.List().Fields().GetFieldDef(1)->Name = "Mail";
    EXPECT_EQ(Session.MakeRelayListHeader().substr(0, 15), "Nom\tEmail\tVille");
    TTestCampaign single(Dir.path() + "/single");
    single.WriteRecipients({"Email", "a@x.fr"});
    TSendSession other(single);
    // The list gains its sent and digest columns, so only a list without
    // an e-mail column falls back to "Email" alone.
    single.R.List().Fields().GetFieldDef(single.R.List().FindContentField(12))->ContentKey.Id = 0;
    EXPECT_EQ(other.MakeRelayListHeader(), "Email");
}

TEST_F(RelaySession, AnOrdinaryServerIsNeverProbed)
{
    Campaign.Msg.Text = {"Bonjour"};
    Campaign.Msg.Header = {"Subject=Offre"};
    Campaign.S.QuickSend = true;
    // Another greeting; EHLO, MAIL, RCPT a, RCPT c, DATA as a plain session.
    TScriptServer plain{{{"220 mail.example.org ESMTP", "250 hello", "250 sender ok", "250 ok", "250 ok", "354 go",
                          "250 queued"}}};
    Campaign.S.Smtp.Port = plain.Port();
    ASSERT_TRUE(Session.PrepareAndSend(false));
    EXPECT_EQ(std::find(plain.Received.begin(), plain.Received.end(), "FLINDOR"), plain.Received.end());
    EXPECT_FALSE(Session.RelayMode());
    EXPECT_EQ(plain.Bodies.size(), 1u);
}

}  // namespace
