// The SMTP dialogue against scripted peers: the commands sent, the state of
// every address, the error raised and the events of the session log.
#include "sending/smtp_client.h"
#include "smtp_test_server.h"

#include "foundation/translate.h"
#include "platform/testing/test_env.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using Script = TScriptServer::TScript;
using Sessions = std::vector<Script>;
using Lines = std::vector<std::string>;

const std::string kSender = "me@here.org";
// Ends without a line break, so the body the server collects is this text plus the CRLF the client
// has to add before the end of data.
const QByteArray kMessage = "Subject: t\r\n\r\nbody";

// Shared ground of the tests here: error texts in a fixed language, a log file of its own for each
// test, and a list of the localization keys complained about, which must still be empty when the
// test ends.
class SmtpTest : public testing::Test {
protected:
    void SetUp() override {
        // Each row gives a key, its French text and its English text. The accented bytes are
        // Latin-1, and the literals are cut right after them because a hex escape swallows every
        // hex digit that follows: "\xE9" joined to "e" or "d" would be read as one longer number.
        SetLanguageRows({{"qsSmtpError", "Erreur SMTP", "SMTP error", ""},
                         {"qsSmtpOpenError", "Ouverture refus\xE9" "e", "Cannot open the SMTP session", ""},
                         {"qsSmtpAuthError", "Authentification refus\xE9" "e", "SMTP authentication refused", ""},
                         {"qsSmtpSenderUnusable", "Exp\xE9" "diteur inutilisable : %s", "Unusable sender: %s", ""}});
        // Selects the English texts, which are the ones the expected errors and log events compare
        // with.
        SetLanguage("US");
        // The sink captures this fixture, so the one it replaces is kept and put back in TearDown;
        // otherwise later complaints would write into a destroyed object.
        FOldSink = SetLocalizationSink([this](const std::string& key) { Complaints.push_back(key); });
        LogFile = test_env::NewFolder("user") + "/TestSession.log";
    }
    void TearDown() override {
        SetLocalizationSink(FOldSink);
        // Makes a test fail for a localization complaint even when all its own checks passed.
        EXPECT_TRUE(Complaints.empty());
    }

    // A client set up for the scripted server, logging into LogFile.
    std::unique_ptr<TSPAM> NewClient(const TScriptServer& server, bool auth, int timeOut = 5) {
        auto client = std::make_unique<TSPAM>();
        // Set ahead of Setup, so that anything Setup writes to the session log already goes to
        // this test's file.
        client->SessionLogFile = LogFile.toStdString();
        TSmtpSetup setup;
        setup.Server = "127.0.0.1";
        setup.Port = server.Port();
        setup.Sender = kSender;
        setup.Auth = auth;
        setup.UserName = "user";
        setup.Password = "pass";
        // The time-out is also part of the log header: the default of 5 is the 5 at the end of the
        // "Serveur" line checked further down.
        setup.TimeOut = timeOut;
        client->Setup(setup);
        return client;
    }

    Lines LogLines() const {
        // Latin-1 maps each byte to one character and back, so accented log text survives the
        // round trip through QString unchanged.
        const QString text = QString::fromLatin1(test_env::ReadFile(LogFile));
        Lines lines;
        // Empty lines are dropped, both the blank one in the header and those inside a logged
        // body, so the size of this list is not the number of lines in the file.
        for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts)) lines.push_back(line.toLatin1().toStdString());
        return lines;
    }
    // The event texts of the log ("--- : " lines), in order.
    Lines LogEvents() const {
        Lines events;
        // Takes only dated lines marked "---". Commands (">>>"), replies ("<<<"), the header and
        // the later lines of a body do not match, which leaves the client's own remarks.
        static const QRegularExpression re(R"(^\[[^\]]+\] --- : (.*)$)");
        for (const auto& line : LogLines()) {
            auto m = re.match(QString::fromLatin1(line.c_str()));
            if (m.hasMatch()) events.push_back(m.captured(1).toLatin1().toStdString());
        }
        return events;
    }

    QString LogFile;
    Lines Complaints;

private:
    TLocalizationSink FOldSink;
};

// One row of the table: what the peer says, what the client is asked to send, and all that must be
// seen afterwards. Events has a default, so a row may stop after Error.
struct TDialogueCase {
    // Also the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores. The test body compares it too, to recognise the row with an empty body.
    const char* Name;
    bool Auth;
    // Number of sessions Send may try. With 0 it tries none and still raises, with an empty text,
    // which is why Error alone cannot tell success from failure for that row.
    int MaxTry;
    int TimeOut;
    // One script for each connection, in order. A lone script serves later connections too:
    // DataRefusedThreeTimes has one script and three sessions.
    Sessions Peer;
    Lines Addresses;
    Lines Commands;  // "{host}" stands for the client's host name
    // One state for each entry of Addresses, in the same order, including the addresses that are
    // refused without being sent.
    std::vector<int> States;
    std::string Error;  // empty: Send returns normally
    Lines Events = {};  // empty: not checked
};

// The replies for one message to one recipient, in order: greeting, EHLO, MAIL FROM, RCPT TO, DATA
// and end of data. A second accepted recipient or a second message needs a longer script.
const Script kAccept = {"220 hi", "250 hello", "250 sender ok", "250 rcpt ok", "354 go", "250 queued"};
// What the client sends against kAccept. "<connect>" and "<data>" are the server's marks for a new
// connection and a received body. QUIT is left out, so that rows can join several sessions and say
// for each how it ends.
const Lines kSent = {"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "DATA", "<data>"};

// Concatenates command lists, so a row with several sessions can be written session by session
// although the server records them in one list.
Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The n-th reply of a script answers the n-th command of its session, the greeting answering
// "<connect>"; a multi-line reply is one entry and QUIT has none. In PasswordAskedFirst "220 hi"
// answers the connection, "250 me" the EHLO and the first 334 the AUTH LOGIN. That prompt names
// the password, so "cGFzcw==" goes first; the empty prompt gets the answer still unused,
// "dXNlcg=="; the third gets "*", and the 501 after it ends the only attempt as an authentication
// failure.
const TDialogueCase kDialogues[] = {
    // Without authentication too the session says EHLO first (and so sees a
    // STARTTLS offer), HELO only when EHLO is refused.
    {"EhloSession", false, 3, 5, {kAccept}, {"a@x.org"}, Join({kSent, {"QUIT"}}), {asSent}, "", {"Session Closed"}},
    {"BareEhloAfterRefusal", false, 3, 5,
     {{"220 hi", "501 bad name", "250 ok", "250 ok", "250 ok", "354 go", "250 ok"}}, {"a@x.org"},
     {"<connect>", "EHLO {host}", "EHLO", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "DATA", "<data>", "QUIT"},
     {asSent}, ""},
    {"HeloWhenEhloIsRefused", false, 3, 5,
     {{"220 hi", "500 what", "500 what", "501 bad name", "250 ok", "250 ok", "250 ok", "354 go", "250 ok"}},
     {"a@x.org"},
     {"<connect>", "EHLO {host}", "EHLO", "HELO {host}", "HELO", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>",
      "DATA", "<data>", "QUIT"},
     {asSent}, ""},
    {"GreetingOf250NeedsNoHelo", false, 3, 5, {{"250 hi", "250 ok", "250 ok", "354 go", "250 ok"}}, {"a@x.org"},
     {"<connect>", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "DATA", "<data>", "QUIT"}, {asSent}, ""},
    // Challenges in any case; the answers are the base-64 of "user" and "pass".
    {"EhloAuthLogin", true, 3, 5,
     {{"220 hi", "250-me\r\n250-SIZE 100\r\n250 AUTH LOGIN", "334 dXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 ok",
       "250 ok", "250 ok", "354 go", "250 ok"}},
     {"a@x.org"},
     {"<connect>", "EHLO {host}", "AUTH LOGIN", "dXNlcg==", "cGFzcw==", "MAIL FROM:<me@here.org>",
      "RCPT TO:<a@x.org>", "DATA", "<data>", "QUIT"},
     {asSent}, ""},
    // Prompts that name nobody ("User Name" and "Password" with NULs here)
    // are answered in order; one more is cancelled.
    {"PromptsAnsweredInOrder", true, 1, 5,
     {{"220 hi", "250 me", "334 VXNlciBOYW1lAA==", "334 UGFzc3dvcmQA", "235 ok", "250 ok", "250 ok", "354 go",
       "250 ok"}},
     {"a@x.org"},
     {"<connect>", "EHLO {host}", "AUTH LOGIN", "dXNlcg==", "cGFzcw==", "MAIL FROM:<me@here.org>",
      "RCPT TO:<a@x.org>", "DATA", "<data>", "QUIT"},
     {asSent}, ""},
    {"PasswordAskedFirst", true, 1, 5,
     {{"220 hi", "250 me", "334 UGFzc3dvcmQ6", "334 ", "334 Zm9v", "501 cancelled"}}, {"a@x.org"},
     {"<connect>", "EHLO {host}", "AUTH LOGIN", "cGFzcw==", "dXNlcg==", "*", "QUIT"}, {asFailed},
     "SMTP authentication refused"},
    {"AuthFallsBackToHelo", true, 3, 5,
     {{"220 hi", "500 what", "500 what", "250 hello", "250 ok", "250 ok", "354 go", "250 ok"}}, {"a@x.org"},
     {"<connect>", "EHLO {host}", "EHLO", "HELO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "DATA",
      "<data>", "QUIT"},
     {asSent}, ""},
    {"AuthRefused", true, 1, 5, {{"220 hi", "250 me", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "535 no"}},
     {"a@x.org"}, {"<connect>", "EHLO {host}", "AUTH LOGIN", "dXNlcg==", "cGFzcw==", "QUIT"}, {asFailed},
     "SMTP authentication refused",
     {"Session Closed", "SMTP authentication refused", "Session Closed", "Send Error : SMTP authentication refused",
      "Session Closed"}},
    {"GreetingRefused", false, 1, 5, {{"554 go away"}}, {"a@x.org"}, {"<connect>", "QUIT"}, {asFailed},
     "Cannot open the SMTP session"},
    {"RefusedRecipientFailsAlone", false, 3, 5,
     {{"220 hi", "250 hello", "250 ok", "250 ok", "550 unknown", "250 ok", "354 go", "250 ok"}},
     {"a@x.org", "b@x.org", "c@x.org"},
     {"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "RCPT TO:<b@x.org>",
      "RCPT TO:<c@x.org>", "DATA", "<data>", "QUIT"},
     {asSent, asFailed, asSent}, ""},
    {"ForwardedRecipientIsAccepted", false, 3, 5,
     {{"220 hi", "250 hello", "250 ok", "251 will forward", "354 go", "250 ok"}}, {"a@x.org"},
     Join({kSent, {"QUIT"}}), {asSent}, ""},
    {"AllRefusedSendsReset", false, 3, 5, {{"220 hi", "250 hello", "250 ok", "550 no", "553 no", "250 reset"}},
     {"a@x.org", "b@x.org"},
     {"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "RCPT TO:<b@x.org>", "RSET",
      "QUIT"},
     {asFailed, asFailed}, ""},
    // Addresses that would smuggle a command or break the envelope are
    // refused without a word to the server.
    {"UnsafeAddressesAreNeverSent", false, 3, 5, {kAccept},
     {"bad\r\nRSET@x.org", "a@x.org", "x<y>@x.org", std::string("nul\0@x.org", 11), "tab\t@x.org", "lf\n@x.org"},
     Join({kSent, {"QUIT"}}), {asFailed, asSent, asFailed, asFailed, asFailed, asFailed}, ""},
    {"DataRefusedThreeTimes", false, 3, 5, {{"220 hi", "250 hello", "250 ok", "250 ok", "554 no"}}, {"a@x.org"},
     Join({{"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "DATA", "QUIT"},
           {"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "DATA", "QUIT"},
           {"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "DATA", "QUIT"}}),
     {asFailed}, "SMTP error",
     {"Send Datas Error.", "Session Closed", "Send Datas Error.", "Session Closed", "Send Datas Error.",
      "Session Closed", "Send Error : SMTP error", "Session Closed"}},
    {"TemporaryEndOfDataRetried", false, 3, 5,
     {{"220 hi", "250 hello", "250 ok", "250 ok", "354 go", "451 later"}, kAccept}, {"a@x.org"},
     Join({kSent, {"QUIT"}, kSent, {"QUIT"}}), {asSent}, ""},
    {"SenderRefusedThenRetried", false, 3, 5, {{"220 hi", "250 hello", "451 busy"}, kAccept}, {"a@x.org"},
     Join({{"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "QUIT"}, kSent, {"QUIT"}}), {asSent}, "",
     {"SMTP error", "Session Closed", "Session Closed"}},
    // The server drops the line after MAIL FROM: no QUIT, a new session.
    {"DroppedConnectionRetried", false, 3, 5, {{"220 hi", "250 hello", "!close"}, kAccept}, {"a@x.org"},
     Join({{"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>"}, kSent, {"QUIT"}}), {asSent}, ""},
    // The line drops while recipients are given: the one accepted before is
    // offered again in the next session, not counted as sent.
    {"DroppedDuringRecipients", false, 3, 5,
     {{"220 hi", "250 hello", "250 ok", "250 ok", "!close"},
      {"220 hi", "250 hello", "250 ok", "250 ok", "250 ok", "354 go", "250 ok"}},
     {"a@x.org", "b@x.org"},
     {"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "RCPT TO:<b@x.org>",
      "<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "RCPT TO:<b@x.org>", "DATA",
      "<data>", "QUIT"},
     {asSent, asSent}, ""},
    {"SilentServerTimesOut", false, 1, 1, {{"220 hi", "250 hello", "!silent"}}, {"a@x.org"},
     {"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>"}, {asFailed}, "Operation timed out"},
    // A server that offers PIPELINING gets the sender, the recipients and
    // DATA in one write; their replies are read in order.
    {"PipelinedEnvelope", false, 3, 5,
     {{"220 hi", "250-me\r\n250 PIPELINING", "250 sender ok", "250 ok", "550 unknown", "251 forwarded", "354 go",
       "250 queued"}},
     {"a@x.org", "b@x.org", "bad\r\n@x.org", "c@x.org"},
     {"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "RCPT TO:<b@x.org>",
      "RCPT TO:<c@x.org>", "DATA", "<data>", "QUIT"},
     {asSent, asFailed, asFailed, asSent}, ""},
    // The recipients' replies to a refused sender refuse nobody: the next
    // session offers them again.
    {"PipelinedSenderRefused", false, 2, 5,
     {{"220 hi", "250-me\r\n250 PIPELINING", "451 busy", "503 no sender", "503 no sender", "503 no sender"},
      {"220 hi", "250-me\r\n250 PIPELINING", "250 ok", "250 ok", "250 ok", "354 go", "250 ok"}},
     {"a@x.org", "b@x.org"},
     {"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "RCPT TO:<b@x.org>", "DATA",
      "QUIT", "<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "RCPT TO:<b@x.org>",
      "DATA", "<data>", "QUIT"},
     {asSent, asSent}, ""},
    {"PipelinedAllRefusedSendsReset", false, 3, 5,
     {{"220 hi", "250-me\r\n250 PIPELINING", "250 ok", "550 no", "554 no valid recipients", "250 reset"}},
     {"a@x.org"}, {"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "DATA", "RSET", "QUIT"},
     {asFailed}, ""},
    // DATA let through without a recipient: the empty message is ended.
    {"PipelinedDataWithoutRecipient", false, 3, 5,
     {{"220 hi", "250-me\r\n250 PIPELINING", "250 ok", "550 no", "354 go", "554 no recipients", "250 reset"}},
     {"a@x.org"},
     {"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "DATA", "<data>", "RSET", "QUIT"},
     {asFailed}, ""},
    // DATA refused although a recipient was accepted: the attempt fails and
    // the address is offered again.
    {"PipelinedDataRefused", false, 2, 5,
     {{"220 hi", "250-me\r\n250 PIPELINING", "250 ok", "250 ok", "451 later"},
      {"220 hi", "250-me\r\n250 PIPELINING", "250 ok", "250 ok", "354 go", "250 ok"}},
     {"a@x.org"},
     {"<connect>", "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "DATA", "QUIT", "<connect>",
      "EHLO {host}", "MAIL FROM:<me@here.org>", "RCPT TO:<a@x.org>", "DATA", "<data>", "QUIT"},
     {asSent}, ""},
    {"NoAttempt", false, 0, 5, {kAccept}, {"a@x.org", "b@x.org"}, {}, {asFailed, asFailed}, "",
     {"Send Error : ", "Session Closed"}},
};

// Adds the table row to the fixture, so every dialogue runs with its own log file, language and
// complaint list.
class SmtpDialogueTest : public SmtpTest, public testing::WithParamInterface<TDialogueCase> {};

// Plays one row: the server follows the scripts, Send runs to its end or its exception, Close
// finishes the session, and only then are error, commands, states, bodies and events compared.
TEST_P(SmtpDialogueTest, Runs) {
    const auto& c = GetParam();
    TScriptServer server(c.Peer);
    auto client = NewClient(server, c.Auth, c.TimeOut);
    // Set after Setup and before Send, replacing the default of 3.
    client->MaxTry = c.MaxTry;
    TSmtpAddressList list;
    // Only the address is filled in; the state is the result that Send leaves in the same list.
    for (const auto& a : c.Addresses) list.push_back({a});
    // QBuffer works on the array it is given a pointer to and does not copy it, so it needs a
    // modifiable array that outlives the Send; kMessage is const.
    QByteArray bytes = kMessage;
    QBuffer message(&bytes);
    message.open(QIODevice::ReadOnly);

    std::string error;
    // Kept apart from the text, because an exception with an empty message is a valid outcome
    // (NoAttempt).
    bool raised = false;
    try {
        client->Send(list, message);
    } catch (const ESpamError& e) {
        raised = true;
        error = e.what();
    }
    // Must come before the checks: after a successful Send the session is still open, and it is
    // this call that sends the final QUIT and logs the last "Session Closed". After a failed Send
    // it adds that event once more, as the end of the AuthRefused events shows.
    client->Close();

    // A row expects an exception when it names an error or when no attempt is allowed.
    EXPECT_EQ(raised, !c.Error.empty() || c.MaxTry == 0);
    EXPECT_EQ(error, c.Error);
    Lines expected = c.Commands;
    // The host name depends on the machine, so it is taken from the client itself. The placeholder
    // is six characters long and occurs at most once in a line.
    for (auto& line : expected)
        if (auto at = line.find("{host}"); at != std::string::npos) line.replace(at, 6, client->LocalHostName);
    // Compares the commands of all connections at once, so a missing retry, an extra one or a QUIT
    // on a dropped line shows up here.
    EXPECT_EQ(server.Received, expected);
    std::vector<int> states;
    for (const auto& a : list) states.push_back(a.State);
    EXPECT_EQ(states, c.States);
    // Every body is the message, but for a DATA let through without a
    // recipient, which is ended at once.
    const bool emptyBody = std::string_view(c.Name) == "PipelinedDataWithoutRecipient";
    // This checks the content only; how many bodies there are follows from the "<data>" entries
    // compared above.
    for (const auto& body : server.Bodies) EXPECT_EQ(body, emptyBody ? QByteArray() : kMessage + "\r\n");
    if (!c.Events.empty()) {
        EXPECT_EQ(LogEvents(), c.Events);
    }
}

// Uses the row's Name in place of an index, so a failure report says which dialogue broke.
INSTANTIATE_TEST_SUITE_P(Table, SmtpDialogueTest, testing::ValuesIn(kDialogues),
                         [](const auto& info) { return std::string(info.param.Name); });

// Reads the raw log, not LogLines, because the blank lines count here. The first seven lines are
// the header; after them come dated entries, with the later lines of the body standing undated
// between them.
TEST_F(SmtpTest, SessionLogHasItsHeaderAndOneLinePerExchange) {
    TScriptServer server(Sessions{kAccept});
    {
        auto client = NewClient(server, false);
        TSmtpAddressList list{{"a@x.org"}};
        // This message already ends with a line break, so none has to be added and the logged body
        // can be predicted exactly.
        QByteArray bytes = "Subject: s\r\n\r\nline one\r\n";
        QBuffer message(&bytes);
        message.open(QIODevice::ReadOnly);
        client->Send(list, message);
        client->Close();
    }
    const QString text = QString::fromLatin1(test_env::ReadFile(LogFile));
    const QStringList lines = text.split("\r\n");
    // The indexes below need the seven header lines and at least one more, so the test stops here
    // if the log is shorter.
    ASSERT_GE(lines.size(), 8);
    EXPECT_FALSE(lines[0].isEmpty());
    EXPECT_FALSE(lines[0].startsWith('['));
    const std::string port = std::to_string(server.Port());
    // These header texts stay French although the language is set to English; they do not come
    // from the rows loaded in SetUp.
    EXPECT_EQ(lines.mid(1, 6), QStringList({"--------------------", QString::fromStdString("Serveur : 127.0.0.1 (" + port + ") : 5"), "",
                                            "Emetteur : me@here.org", "Pas d'authentification.", "===================="}));
    // Every later line is dated, and the body is logged whole as one entry.
    QStringList rest = lines.mid(7);
    // The file ends with CRLF, so the split leaves one empty part at the end. It is removed here,
    // since it would otherwise be counted as a line of the body.
    ASSERT_EQ(rest.takeLast(), "");
    // Matches from the start of the line through the date and the marker up to the space after the
    // colon, so the length of the match tells where the text begins.
    static const QRegularExpression dated(R"(^\[[^\]]+\] (>>>|<<<|---) : )");
    QStringList bodies;
    QStringList entries;
    for (const QString& line : rest) {
        auto m = dated.match(line);
        if (!m.hasMatch()) {
            bodies << line;
            continue;
        }
        entries << line.mid(m.capturedLength() - 6);
    }
    // An exact count, so an exchange that is logged twice or not at all is noticed; the whole log
    // is printed on failure.
    EXPECT_EQ(entries.size(), 14) << text.toStdString();
    EXPECT_TRUE(entries.contains(">>> : MAIL FROM:<me@here.org>"));
    EXPECT_TRUE(entries.contains("<<< : 250 queued"));
    EXPECT_TRUE(entries.contains(">>> : Subject: s"));
    // The body "Subject: s", blank, "line one" keeps its own final CRLF and the entry adds
    // another, so behind the dated first line stand a blank line, "line one" and a blank line.
    EXPECT_EQ(bodies, QStringList({"", "line one", ""}));
    EXPECT_EQ(entries.last(), "--- : Session Closed");
}

// Logs in with a distinctive password and looks for it in the dated session log and in the raw
// transcript. No message is sent, since Open alone does the whole authentication.
TEST_F(SmtpTest, AuthSecretsStayOutOfBothLogs) {
    const QString transcript = test_env::NewFolder("t") + "/raw.log";
    TScriptServer server(Sessions{Script{"220 hi", "250 AUTH LOGIN", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 ok"}});
    {
        auto client = NewClient(server, true);
        client->TranscriptFile = transcript.toStdString();
        // Replaces the password given by Setup; it is read when the session opens, so the change
        // still takes effect.
        client->Password = "S3cret-Pa55";
        client->Open();
        client->Close();
    }
    const QByteArray secret = "UzMypyH4SEIuIFW=";  // base-64 of the password
    // Shows that the real answer did go to the server exactly once. Without this, the searches
    // below would also pass for a client that never sent the password.
    EXPECT_TRUE(std::count(server.Received.begin(), server.Received.end(), secret.toStdString()) == 1);
    const QByteArray log = test_env::ReadFile(LogFile);
    const QByteArray raw = test_env::ReadFile(transcript);
    for (const QByteArray& text : {log, raw}) {
        EXPECT_FALSE(text.contains(secret));
        EXPECT_FALSE(text.contains("S3cret"));
        // The user name's answer is masked as well, although the header shows the name in clear.
        EXPECT_FALSE(text.contains("dXNlcg=="));
        // One masked line for each of the two answers. The header's "(XXXXXX)" is not counted,
        // because a bracket stands between the mask and the line end.
        EXPECT_EQ(text.count("XXXXXX\r\n"), 2);
    }
    // The literal is cut before "curit" because "c" is a hex digit and would be taken into the
    // escape.
    EXPECT_TRUE(log.contains("Authentification : user (XXXXXX)\r\n                   mot de passe cach\xE9 par s\xE9" "curit\xE9\r\n"));
    // The transcript has neither header, dates nor markers: the server's greeting is directly
    // followed by the first command.
    EXPECT_TRUE(raw.startsWith("220 hi\r\nEHLO "));
}

TEST_F(SmtpTest, BodyEndsWithOneLineBreakWhateverTheMessage) {
    // The break is added only where it is missing: "a\r\nb\r\n" arrives unchanged, "a\r\nb" gains
    // a CRLF, and the empty message arrives as a lone CRLF.
    for (const QByteArray& bytes : {QByteArray("a\r\nb\r\n"), QByteArray("a\r\nb"), QByteArray("")}) {
        // A new server and client each round, because kAccept has replies for one message only.
        TScriptServer server(Sessions{kAccept});
        auto client = NewClient(server, false);
        TSmtpAddressList list{{"a@x.org"}};
        QByteArray copy = bytes;
        QBuffer message(&copy);
        message.open(QIODevice::ReadOnly);
        client->Send(list, message);
        ASSERT_EQ(server.Bodies.size(), 1u);
        EXPECT_EQ(server.Bodies[0], bytes.endsWith("\r\n") ? bytes : bytes + "\r\n");
    }
}

TEST_F(SmtpTest, SessionStaysOpenBetweenMessages) {
    // Greeting and EHLO are answered once, followed by two groups of four replies, one group per
    // message. A client that greeted again would take the replies out of step.
    TScriptServer server(Sessions{Script{"220 hi", "250 hello", "250 ok", "250 ok", "354 go", "250 ok", "250 ok", "250 ok", "354 go",
                           "250 ok"}});
    auto client = NewClient(server, false);
    for (const char* to : {"a@x.org", "b@x.org"}) {
        TSmtpAddressList list{{to}};
        QByteArray bytes = kMessage;
        QBuffer message(&bytes);
        message.open(QIODevice::ReadOnly);
        client->Send(list, message);
        EXPECT_EQ(list[0].State, asSent);
    }
    // Both messages went over one connection: a successful Send leaves the session open, and
    // ending it is up to Close.
    EXPECT_EQ(std::count(server.Received.begin(), server.Received.end(), "<connect>"), 1);
    EXPECT_EQ(server.Bodies.size(), 2u);
}

TEST_F(SmtpTest, OfferedStartTlsMustBeCleanAndAccepted) {
    // The server offers STARTTLS and a login, so going on in clear would be possible; both halves
    // of the test check that the client does not.
    const Script offer = {"220 hi", "250-me\r\n250-STARTTLS\r\n250 AUTH LOGIN"};
    {
        // Plain text pipelined behind the go-ahead would pass for protected.
        Script script = offer;
        // The go-ahead and the extra line form one script entry, so the second line comes in with
        // the first, before any TLS has been negotiated.
        script.push_back("!raw:220 go ahead\r\n250-injected\r\n");
        TScriptServer server(Sessions{script});
        auto client = NewClient(server, true);
        try {
            client->Open();
            FAIL() << "opened";
        } catch (const ESocketError& e) {
            // This is a protocol error raised as ESocketError, unlike the plain refusal below,
            // which is an ESpamError.
            EXPECT_EQ(e.Code(), seInvalidReply);
        }
        EXPECT_FALSE(client->Connected());
    }
    {
        // A refused upgrade does not fall back to a password, or to the
        // recipients' data, in clear.
        for (bool auth : {true, false}) {
            Script script = offer;
            script.push_back("454 not now");
            TScriptServer server(Sessions{script});
            auto client = NewClient(server, auth);
            EXPECT_THROW(client->Open(), ESpamError);
            // STARTTLS is followed by QUIT and nothing else. Nobody called Close here, so Open
            // itself ends the session before it raises.
            EXPECT_EQ(server.Received, (Lines{"<connect>", "EHLO " + client->LocalHostName, "STARTTLS", "QUIT"}));
        }
    }
}

TEST_F(SmtpTest, RequiredStartTlsRefusesASessionInClear) {
    // This key is not among the rows that SetUp loads.
    SetLanguageRows({{"qsSmtpTlsRequired", "Chiffrement absent", "No encryption offered", ""}});
    // Neither an EHLO without STARTTLS nor a HELO-only server gets the
    // password or the recipients when STARTTLS is required.
    for (const Script& script : {Script{"220 hi", "250-me\r\n250 AUTH LOGIN"},
                                 Script{"220 hi", "500 what", "500 what"}}) {
        TScriptServer server(Sessions{script});
        auto client = NewClient(server, true);
        TSmtpSetup setup;
        setup.Server = "127.0.0.1";
        setup.Port = server.Port();
        // NewClient has already called Setup without this demand; the second Setup below replaces
        // those values before the session opens.
        setup.Security = ssStartTls;
        setup.Auth = true;
        setup.UserName = "user";
        setup.Password = "pass";
        client->Setup(setup);
        EXPECT_THROW(client->Open(), ESpamError);
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the line begins with AUTH or HELO. HELO is ruled out too, as its reply cannot offer
        // STARTTLS; the two 500 replies go to the two forms of EHLO.
        for (const std::string& line : server.Received)
            EXPECT_TRUE(line.rfind("AUTH", 0) != 0 && line.rfind("HELO", 0) != 0) << line;
    }
}

// A sender that cannot go into MAIL FROM (a command smuggled in, or a name
// typed with the address) is never sent; the failure names the address, not
// the last thing the server said, and is not tried again.
TEST_F(SmtpTest, UnsafeSenderIsNeverSent) {
    // Shown is how the sender must appear in the error text. CR and LF each become a space, so
    // ">\r\nRCPT" reads ">  RCPT" with two spaces and the message stays on one line.
    const struct {
        const char* Sender;
        const char* Shown;
    } cases[] = {{"me@here.org>\r\nRCPT TO:<victim@x.org", "me@here.org>  RCPT TO:<victim@x.org"},
                 {"Moi <moi@example.org>", "Moi <moi@example.org>"}};
    for (const auto& [sender, shown] : cases) {
        TScriptServer server(Sessions{kAccept});
        auto client = NewClient(server, false);
        // Leaves room for two more attempts, so that a retry count of zero means something.
        client->MaxTry = 3;
        int retries = 0;
        client->OnRetry = [&](int, const std::string&) { ++retries; };
        client->Open();  // the greeting's last line is the server's last reply
        // Changed once the session is open, so the refusal comes from Send and not from opening
        // the session.
        client->SenderAddress = sender;
        TSmtpAddressList list{{"a@x.org"}};
        QByteArray bytes = kMessage;
        QBuffer message(&bytes);
        message.open(QIODevice::ReadOnly);
        std::string what;
        try {
            client->Send(list, message);
        } catch (const ESpamError& e) {
            what = e.what();
        }
        EXPECT_FALSE(what.empty()) << sender;
        EXPECT_NE(what.find(shown), std::string::npos) << what;
        // Stays empty because no reply of the server caused this failure.
        EXPECT_EQ(client->LastRefusal, "") << sender;
        EXPECT_EQ(retries, 0) << sender;
        // The recipient is a good address, but it fails with the message because nothing was sent
        // to it.
        EXPECT_EQ(list[0].State, asFailed);
        for (const std::string& line : server.Received)
            EXPECT_NE(line.rfind("MAIL", 0), 0u) << line;
    }
}

TEST_F(SmtpTest, SetupJoinsThePortUnlessStandard) {
    // Ports 25 and 0 leave the server name bare, any other port here is appended as ":587" is, and
    // 465 also turns on TLS from the first byte.
    struct {
        int Port;
        const char* Server;
        bool Tls;
    } cases[] = {{25, "mail.example.org", false}, {0, "mail.example.org", false},
                 {587, "mail.example.org:587", false}, {465, "mail.example.org:465", true}};
    for (const auto& c : cases) {
        TSPAM client;
        TSmtpSetup setup;
        setup.Server = "mail.example.org";
        setup.Port = c.Port;
        setup.TimeOut = 12;
        client.Setup(setup);
        EXPECT_EQ(client.Server, c.Server);
        EXPECT_EQ(client.ImplicitTls, c.Tls);
        EXPECT_EQ(client.TimeOut(), 12);
        // Stays 25 whatever port was asked for; a different port travels in the Server text only.
        EXPECT_EQ(client.DefaultPort, 25);
        EXPECT_EQ(client.ServiceName, "smtp");
        EXPECT_EQ(client.MaxTry, 3);
    }
}

TEST_F(SmtpTest, SimulSendsNothingAndReportsEverySent) {
    TSPAM client;
    client.SessionLogFile = LogFile.toStdString();
    TSmtpSetup setup;
    // The reserved name is recognised in any mix of upper and lower case.
    setup.Server = "SiMuL";
    client.Setup(setup);
    // Taken after Setup, so whatever it wrote is the base line, and the comparison at the end sees
    // only what the probe, Send and Close add.
    const size_t headerLines = LogLines().size();
    EXPECT_EQ(client.RelayProbe(), 500);
    TSmtpAddressList list{{"a@x.org"}, {"b@x.org"}, {"bad\r\n@x.org"}};
    QByteArray bytes = kMessage;
    QBuffer message(&bytes);
    message.open(QIODevice::ReadOnly);
    client.Send(list, message);
    client.Close();
    // Even the address with a line break counts as sent: the simulation does not apply the address
    // check that makes it asFailed in a real session.
    for (const auto& a : list) EXPECT_EQ(a.State, asSent);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(LogLines().size(), headerLines);
}

TEST_F(SmtpTest, SimulWithAPortNamesARealHost) {
    // Closing is silent only for the simulation; a real client logs it even
    // when it never connected, so nothing has to reach a network here.
    for (const auto& [port, simulated] : {std::pair{0, true}, {25, true}, {2525, false}}) {
        TSPAM client;
        client.SessionLogFile = LogFile.toStdString();
        TSmtpSetup setup;
        setup.Server = "simul";
        // Ports 0 and 25 leave the name as "simul"; 2525 is joined to it, and "simul:2525" is no
        // longer the simulated server.
        setup.Port = port;
        client.Setup(setup);
        client.Close();
        // The three rounds share one log file, but only the last one adds an event, so the
        // expectation holds whether or not Setup starts the file afresh.
        EXPECT_EQ(LogEvents(), simulated ? Lines{} : Lines{"Session Closed"}) << port;
    }
}

TEST_F(SmtpTest, RefusedConnectionIsRetriedWithoutAWordSent) {
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Closing the listener again leaves a port number on
    // which nobody answers, so the connection is refused at once instead of timing out.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    TSPAM client;
    client.SessionLogFile = LogFile.toStdString();
    TSmtpSetup setup;
    setup.Server = "127.0.0.1";
    setup.Port = port;
    client.Setup(setup);
    client.MaxTry = 2;
    Lines errors;
    // Called for each failed attempt, so with MaxTry at 2 the same text must be collected twice.
    client.OnError = [&](TagSocket*, const std::string& text) { errors.push_back(text); };
    TSmtpAddressList list{{"a@x.org"}};
    QByteArray bytes = kMessage;
    QBuffer message(&bytes);
    message.open(QIODevice::ReadOnly);
    try {
        client.Send(list, message);
        FAIL() << "sent";
    } catch (const ESpamError& e) {
        EXPECT_STREQ(e.what(), "[10061] Connection refused");
    }
    // Only the refusals: no QUIT was written into a socket that never connected.
    EXPECT_EQ(errors, Lines(2, "[10061] Connection refused"));
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(list[0].State, asFailed);
    // One closing event per attempt, then the final error. No further "Session Closed" follows,
    // because this test does not call Close.
    EXPECT_EQ(LogEvents(), (Lines{"Session Closed", "Session Closed", "Send Error : [10061] Connection refused"}));
}

TEST_F(SmtpTest, RelayProbe) {
    {
        // The greeting begins with the words the client looks for, so after EHLO it sends FLINDOR
        // and hands back the code of the reply, here 250.
        TScriptServer server(Sessions{Script{"220 Flindor SMTP Relay ready, more words", "250 hello", "250 relay here"}});
        auto client = NewClient(server, false);
        EXPECT_EQ(client->RelayProbe(), 250);
        EXPECT_TRUE(client->RelayGreeting);
        EXPECT_EQ(server.Received.back(), "FLINDOR");
    }
    {
        TScriptServer server(Sessions{Script{"220-Flindor SMTP Relay\r\n220 mail.example.org", "250 hello"}});
        auto client = NewClient(server, false);
        EXPECT_EQ(client->RelayProbe(), 500);  // only the greeting's last line counts
        // The last command is the EHLO: without the words in the greeting's last line no FLINDOR
        // is sent, and 500 is the client's own answer.
        EXPECT_EQ(server.Received.back(), "EHLO " + client->LocalHostName);
    }
    {
        TScriptServer server(Sessions{Script{"554 closed"}});
        auto client = NewClient(server, false);
        try {
            client->RelayProbe();
            FAIL() << "no error";
        } catch (const ESpamError& e) {
            EXPECT_STREQ(e.what(), "Cannot open the SMTP session");
        }
        // Only the last event is looked at, as the three blocks write to the same log file.
        EXPECT_EQ(LogEvents().back(), "CheckFlindor Error : Cannot open the SMTP session");
    }
}

}  // namespace
