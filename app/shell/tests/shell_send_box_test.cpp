// A box the user opens from the main window's menus while a send waits for
// the server's verdict on a message, held past the time-out, against a real
// SMTP server on loopback (sending/tests/slow_peer.py) that answers its
// first message only when the test lets it: the server gets each message
// once and the window counts every recipient sent, in both languages; with
// the relay service, the job goes once.
#include "app/shell/tests/window_start.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/sending/send_host.h"
#include "foundation/page_host.h"
#include "foundation/testing/page_testing.h"
#include "foundation/testing/window_watch.h"
#include "foundation/translate.h"
#include "sending/send_session.h"
#include "sending/smtp_client.h"
#include "content/editor/html_editor.h"
#include "test_env.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

// The SMTP server: stores each message and answers it, the first one only
// once Answer() was called; greets as the relay service with `relay`.
class TAnsweringPeer {
public:
    explicit TAnsweringPeer(bool relay)
    {
        QStringList args{QStringLiteral(SMTP_TEST_SCRIPT_DIR "/slow_peer.py"), FOut.path(), QStringLiteral("1e9"),
                         QStringLiteral("--answer-first-when"), Gate()};
        if (relay)
            args << QStringLiteral("--relay");
        FProcess.start(QStringLiteral(SMTP_TEST_PYTHON), args);
        QByteArray line;
        while (!line.contains('\n') && FProcess.waitForReadyRead(15000))
            line += FProcess.readAllStandardOutput();
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 2 && words[0] == "READY")
            Port = quint16(words[1].toInt());
    }
    ~TAnsweringPeer()
    {
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill(), FProcess.waitForFinished(2000);
    }
    void Answer() { test_env::WriteFile(Gate(), "go"); }
    // Every envelope stored: its recipients, one list per message.
    std::vector<std::vector<std::string>> Envelopes() const
    {
        std::vector<std::vector<std::string>> out;
        const QDir dir(FOut.path());
        for (const QString& name : dir.entryList({QStringLiteral("*.env")}, QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::ReadOnly);
            const QList<QByteArray> lines = f.readAll().split('\n');
            std::vector<std::string>& recipients = out.emplace_back();
            for (qsizetype i = 1; i < lines.size(); ++i)  // the sender first
                if (!lines[i].isEmpty())
                    recipients.push_back(lines[i].toStdString());
        }
        return out;
    }
    quint16 Port = 0;

private:
    QString Gate() const { return FGate.path() + QStringLiteral("/answer"); }
    QTemporaryDir FOut, FGate;
    QProcess FProcess;
};

struct TBoxCase {
    const char* Name;
    const char* Language;
    bool Relay;
    bool AnswerLate;  // the server answers once the count-down has run out, else once the box is up
};

void PrintTo(const TBoxCase& c, std::ostream* os)
{
    *os << c.Name;
}

class SendBoxTest : public ::testing::TestWithParam<TBoxCase> {
protected:
    void TearDown() override
    {
        special_folders::SetProgramFolder(QString());
        SetPageLibraryRoot(QString());
    }
    TShippedDictionary Dictionary;
};

std::vector<std::string> HistoryLines(TMainForm& form)
{
    std::vector<std::string> lines;
    for (const auto& day : form.Store().Data().History.Roots().front().Children)
        for (const auto& session : day.Children)
            for (const auto& entry : session.Children)
                lines.push_back(entry.Text);
    return lines;
}

TEST_P(SendBoxTest, HelpAboutHeldOverTheVerdictSendsEachMessageOnce)
{
    const TBoxCase& c = GetParam();
    const QString program = test_env::NewFolder(QStringLiteral("program"));
    const QString campaign = PrepareWindowStart(program, c.Language, QStringLiteral("Automne"),
                                                "<html><body><p>Bonjour {Name}</p></body></html>");
    test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\ncat@example.org\tCat\r\n");
    TAnsweringPeer peer(c.Relay);
    ASSERT_NE(peer.Port, 0) << "SMTP peer did not start";
    TMainForm* form = StartMainWindow();
    TMainSendHost& host = form->SendHost();
    host.Settings().Smtp.Server = "127.0.0.1";
    host.Settings().Smtp.Port = peer.Port;
    host.Settings().Smtp.Sender = "shop@example.org";
    host.Settings().Smtp.TimeOut = 2;
    host.Settings().CheckListBits = 0;
    host.SetCampaignModified();
    host.Refresh();

    // The client of the running session, once it exists.
    const auto client = [&]() -> const TSPAM* {
        return host.RunningSession() ? host.RunningSession()->Client() : nullptr;
    };
    QAction* about = form->findChild<QAction*>(QStringLiteral("TBXItem71"));
    QAction* devTools = form->findChild<QAction*>(QStringLiteral("TBXDevTools1"));
    ASSERT_TRUE(about && devTools);
    // Help > About, opened while the client waits on a server that has
    // stored the first message and not said so yet...
    bool opened = false, closed = false;
    QTimer open;
    QObject::connect(&open, &QTimer::timeout, [&] {
        const TSPAM* smtp = client();
        if (opened || !smtp || !smtp->Counter().Running() || smtp->Counter().Expired || peer.Envelopes().empty())
            return;
        opened = true;
        // The developer tools' generator would rewrite the recipient list
        // and save the campaign under the send: it opens nothing.
        devTools->trigger();
        about->trigger();  // returns once the box is closed
    });
    open.start(10);
    // The server answers while the box is up, before or after the
    // count-down has run out; the box is closed once both the count-down has
    // run out and the answer is in the client's hands. Any other window is
    // closed.
    const auto isAbout = [](QWidget* w) { return w->objectName() == QLatin1String("AboutForm"); };
    TWindowWatch windows;
    windows.OnEach([isAbout](QWidget* w) { return !isAbout(w); }, CloseEach());
    windows.OnNext(isAbout, [&](QWidget* box, int) {
        const auto expired = [&] {
            const TSPAM* smtp = client();
            return smtp && smtp->Counter().Expired;
        };
        if (WaitFor([&] { return client() && (!c.AnswerLate || expired()); }))
            peer.Answer();
        closed = WaitFor([&] { return expired() && client()->BytesBuffered() > 0; });
        box->close();
    });

    host.PrepareAndSend(false);
    open.stop();
    windows.Stop();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(closed);
    QStringList others;
    for (const TWindowWatch::TSeen& seen : windows.Windows())
        if (seen.Modal && seen.Name != QLatin1String("AboutForm"))
            others << seen.Name;
    EXPECT_TRUE(others.isEmpty()) << others.join(' ').toStdString();

    // The server: each recipient once, or one job for all of them.
    const auto envelopes = peer.Envelopes();
    if (c.Relay) {
        ASSERT_EQ(envelopes.size(), 1u);
        EXPECT_EQ(envelopes[0], std::vector<std::string>{"jobs@relay.kestrap.net"});
    } else {
        std::vector<std::string> recipients;
        for (const auto& e : envelopes)
            recipients.insert(recipients.end(), e.begin(), e.end());
        std::sort(recipients.begin(), recipients.end());
        EXPECT_EQ(recipients, (std::vector<std::string>{"ann@example.org", "bob@example.org", "cat@example.org"}));
    }
    // The window: every row sent, nothing failed, no retry in the history.
    EXPECT_EQ(host.SentRowCount(), 3);
    EXPECT_EQ(host.LastCounters().Sent, 3);
    EXPECT_EQ(host.LastCounters().Failed, 0);
    const std::vector<std::string> history = HistoryLines(*form);
    const std::string retry = FormatTexts("qsSendRetry", {"2", "3", ""});
    const std::string retryStart = retry.substr(0, retry.find("2"));
    ASSERT_FALSE(retryStart.empty());
    for (const std::string& line : history)
        EXPECT_NE(line.rfind(retryStart, 0), 0u) << line;
    const std::string sent = StringReplaceAll(Translate("qsSentResults"), "%d", "3");
    EXPECT_NE(std::find(history.begin(), history.end(), sent), history.end()) << ::testing::PrintToString(history);
    CloseMainWindowUnchanged(form);
}

INSTANTIATE_TEST_SUITE_P(
    Window, SendBoxTest,
    testing::Values(TBoxCase{"FrenchVerdictAfterTheTimeOut", "fr", false, true},
                    TBoxCase{"EnglishVerdictBeforeTheTimeOut", "us", false, false},
                    TBoxCase{"FrenchRelayJobVerdictAfterTheTimeOut", "fr", true, true}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
