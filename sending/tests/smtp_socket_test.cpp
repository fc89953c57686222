// The line socket against a scripted peer on loopback.
#include "sending/tag_socket.h"
#include "smtp_test_server.h"

#include "platform/testing/test_env.h"

#include <QBuffer>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Script = TScriptServer::TScript;
using Sessions = std::vector<Script>;

std::string At(quint16 port) { return "127.0.0.1:" + std::to_string(port); }

// Opens a client connected to a scripted server. Server is declared first, so it is listening
// before the socket asks for its port, and it outlives the socket at destruction. The greeting is
// left unread: a test takes it with its own first ReadReply.
struct TConnected {
    TScriptServer Server;
    TagSocket Socket;
    explicit TConnected(std::vector<TScriptServer::TScript> sessions, int timeOut = 5) : Server(std::move(sessions)) {
        Socket.Server = At(Server.Port());
        Socket.SetTimeOut(timeOut);
        Socket.ResetState();
        Socket.PrepareConnect();
        Socket.ConnectSocket();
    }
};

// Greeting may be one of the server's special replies, sent at connection; Code is -1 where no
// three-digit code can be read.
struct TReplyCase {
    const char* Name;
    std::string Greeting;
    int Code;
    std::string LastReply;
};

class ReadReplyTest : public testing::TestWithParam<TReplyCase> {};

// Nothing is sent to the server here, so the greeting is the whole exchange. The code comes from
// the first line and LastReply from the last one read; in ClosedInside the read that meets the
// close leaves LastReply empty while the code stays 250.
TEST_P(ReadReplyTest, ReturnsFirstCodeAndKeepsLastLine) {
    const auto& c = GetParam();
    TConnected peer(Sessions{Script{c.Greeting, "!silent"}});
    EXPECT_EQ(peer.Socket.ReadReply(), c.Code);
    EXPECT_EQ(peer.Socket.LastReply, c.LastReply);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadReplyTest,
    testing::Values(TReplyCase{"SingleLine", "250 ok", 250, "250 ok"},
                    TReplyCase{"ThreeLines", "250-first\r\n250-second\r\n250 third", 250, "250 third"},
                    // A line of another code does not end the reply.
                    TReplyCase{"OtherCodeInside", "250-a\r\n251 b\r\n250 c", 250, "250 c"},
                    TReplyCase{"BareLineFeed", "!raw:220 bare\n", 220, "220 bare"},
                    TReplyCase{"DoubleCarriageReturn", "!raw:220 two\r\r\n", 220, "220 two"},
                    TReplyCase{"NoDigits", "hello-world", -1, "hello-world"},
                    TReplyCase{"ShortLine", "25", -1, "25"},
                    // The server closes in the middle of a reply.
                    TReplyCase{"ClosedInside", "!rawclose:250-a\r\n250-b\r\n", 250, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TagSocketTest, LinesAreReadOneAtATimeWithoutLosingTheRest) {
    // The three lines leave the server in one write. ReadReply stops at "220 b", and what follows
    // must stay in the socket for the next ReadLine.
    TConnected peer(Sessions{Script{"!raw:220-a\r\n220 b\r\n250 next\r\n"}});
    EXPECT_EQ(peer.Socket.ReadReply(), 220);
    EXPECT_EQ(peer.Socket.LastReplyLines, (std::vector<std::string>{"220-a", "220 b"}));
    std::string line;
    EXPECT_EQ(peer.Socket.ReadLine(line), 250);
    EXPECT_EQ(line, "250 next");
}

TEST(TagSocketTest, OverlongLineOrReplyIsAProtocolError) {
    // With and without its line feed, and a reply that never ends: none
    // waits for the time-out.
    std::string endless;
    // Each line is short and carries the hyphen that announces another one, so only a bound on the
    // whole reply can end these 12000 bytes.
    for (int i = 0; i < 1200; ++i) endless += "250-more\r\n";
    for (const std::string& raw : {std::string(2000, 'x') + "\r\n", std::string(3000, 'y'), endless}) {
        TConnected peer(Sessions{Script{"!raw:" + raw}}, 30);
        try {
            peer.Socket.ReadReply();
            FAIL() << "no error";
        } catch (const ESocketError& e) {
            EXPECT_EQ(e.Code(), seInvalidReply);
            EXPECT_EQ(std::string(e.what()).rfind("Server returned invalid reply", 0), 0u);
        }
        EXPECT_FALSE(peer.Socket.Connected());
    }
}

TEST(TagSocketTest, LineAtTheBoundIsAccepted) {
    // Four characters, kMaxLineLength - 5 letters and the CR make exactly kMaxLineLength, so the
    // bound counts the CR but not the LF. LastReply drops the CR, which leaves kMaxLineLength - 1.
    const std::string longest = "250 " + std::string(TagSocket::kMaxLineLength - 5, 'z') + "\r";
    TConnected peer(Sessions{Script{"!raw:" + longest + "\n"}});
    EXPECT_EQ(peer.Socket.ReadReply(), 250);
    EXPECT_EQ(peer.Socket.LastReply.size(), size_t(TagSocket::kMaxLineLength - 1));
}

TEST(TagSocketTest, SilentServerTimesOutAndClosesTheSocket) {
    TConnected peer(Sessions{Script{"!silent"}}, 1);
    std::vector<std::string> errors;
    peer.Socket.OnError = [&](TagSocket*, const std::string& text) { errors.push_back(text); };
    EXPECT_THROW(peer.Socket.ReadReply(), ETimedOutError);
    EXPECT_EQ(errors, (std::vector<std::string>{"Operation timed out"}));
    EXPECT_FALSE(peer.Socket.Connected());
    // Without a socket every operation is refused.
    try {
        peer.Socket.SendLine("NOOP");
        FAIL() << "no error";
    } catch (const ESocketError& e) {
        EXPECT_STREQ(e.what(), "You have to connect to the server first");
    }
}

TEST(TagSocketTest, CancelEndsTheWaitInProgress) {
    TConnected peer(Sessions{Script{"!silent"}}, 30);
    int canceled = 0;
    peer.Socket.OnCancel = [&](TagSocket*) { ++canceled; };
    // The timer can only fire if ReadReply runs the event loop while it waits, so Cancel arrives
    // in the middle of that wait.
    QTimer::singleShot(50, [&] { peer.Socket.Cancel(); });
    EXPECT_THROW(peer.Socket.ReadReply(), ECanceledError);
    EXPECT_EQ(canceled, 1);
    EXPECT_FALSE(peer.Socket.Connected());
}

// The peer ends the connection while a reply is awaited. Its close is an
// event: the read ends without a line. Its reset (a zero-linger close) is a
// failure: the read raises it, told, and the socket is closed; a reply that
// came before the reset is read first.
TEST(TagSocketTest, ThePeersCloseEndsTheReadItsResetFailsIt) {
    struct {
        const char* End;
        bool Reset;
        int Before;  // the code of a reply sent ahead of the end, else 0
    } const cases[] = {{"!close", false, 0}, {"!reset", true, 0}, {"!rawreset:554 bye\r\n", true, 554}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.End);
        // The server greets at once and plays End only when a line arrives, which is why EHLO is
        // sent before the end is awaited.
        TConnected peer(Sessions{Script{"220 hi", c.End}});
        std::vector<std::string> errors;
        peer.Socket.OnError = [&](TagSocket*, const std::string& text) { errors.push_back(text); };
        EXPECT_EQ(peer.Socket.ReadReply(), 220);
        peer.Socket.SendLine("EHLO here");
        if (c.Before) { EXPECT_EQ(peer.Socket.ReadReply(), c.Before); }
        if (!c.Reset) {
            EXPECT_EQ(peer.Socket.ReadReply(), -1);
            EXPECT_TRUE(peer.Socket.ServerClosed());
            EXPECT_TRUE(errors.empty());
            continue;
        }
        try {
            peer.Socket.ReadReply();
            FAIL() << "no error";
        } catch (const ESocketError& e) {
            // 10054 is the Winsock number for a reset connection; the system's own errno value,
            // such as 104 on Linux, must not show here.
            EXPECT_EQ(e.Code(), 10054);
            EXPECT_STREQ(e.what(), "[10054] Connection reset by peer");
        }
        EXPECT_EQ(errors, (std::vector<std::string>{"[10054] Connection reset by peer"}));
        EXPECT_FALSE(peer.Socket.Connected());
    }
}

TEST(TagSocketTest, RefusedConnectionReportsItsErrorAtOnce) {
    // Listening on port 0 obtains a free port, and closing the probe leaves that port without a
    // listener, so the connection below is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    TagSocket socket;
    socket.Server = At(port);
    socket.SetTimeOut(60);  // a refused connection must not wait for this
    socket.ResetState();
    socket.PrepareConnect();
    try {
        socket.ConnectSocket();
        FAIL() << "connected";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), 10061);
        EXPECT_STREQ(e.what(), "[10061] Connection refused");
    }
    EXPECT_FALSE(socket.Connected());
}

TEST(TagSocketTest, MissingServerIsRefused) {
    TagSocket socket;
    EXPECT_THROW(socket.PrepareConnect(), ESocketError);
    // A host name in DNS has at most 253 characters, so 300 cannot be resolved; PrepareConnect
    // already fails, before any connection is tried.
    socket.Server = std::string(300, 'h');
    try {
        socket.PrepareConnect();
        FAIL();
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), seResolveHost);
    }
}

TEST(TagSocketTest, ErrorTexts) {
    EXPECT_EQ(SocketErrorText(57000), "Operation timed out");
    EXPECT_EQ(SocketErrorText(57013), "Invalid query format.  @ symbol not present");
    EXPECT_EQ(SocketErrorText(10000), "[0] No Error");
    EXPECT_EQ(SocketErrorText(10013), "[10013] Permission denied.");
    EXPECT_EQ(SocketErrorText(11003), "[11003] Non-Recoverable errors: FORMERR, REFUSED, NOTIMP");
    EXPECT_EQ(SocketErrorText(12345), "Error #12345");
}

// The port is kept in 16 bits, so it wraps: 70000 - 65536 = 4464, and 65536 gives 0. A part that
// is not a plain number, such as "smtp" or "25:26", also gives 0, while the host part still ends
// at the first colon.
TEST(TagSocketTest, ServerPortPartAndService) {
    struct {
        const char* Server;
        const char* Host;
        uint16_t Port;
    } cases[] = {
        {"mail.example.org", "mail.example.org", 0}, {"mail:2525", "mail", 2525}, {"mail:0", "mail", 0},
        {"mail:smtp", "mail", 0},                    {"mail:70000", "mail", 4464}, {"mail:65536", "mail", 0},
        {"mail:25:26", "mail", 0},
    };
    for (const auto& c : cases) {
        TagSocket socket;
        socket.Server = c.Server;
        EXPECT_EQ(socket.HostPart(), c.Host) << c.Server;
        EXPECT_EQ(socket.PortPart(), c.Port) << c.Server;
    }
    EXPECT_EQ(TagSocket().ReplyCodeOf("354 go"), 354);
    EXPECT_EQ(TagSocket().ReplyCodeOf("3a4"), -1);
}

TEST(TagSocketTest, UnknownServiceFallsBackToTheDefaultPort) {
    TScriptServer server(Sessions{Script{"220 here"}});
    TagSocket socket;
    socket.Server = "127.0.0.1";
    // Neither Server nor the services database gives a port here, so DefaultPort is the last
    // choice. RemotePort shows that it was used.
    socket.ServiceName = "no-such-service-kestrap";
    socket.DefaultPort = server.Port();
    socket.ResetState();
    socket.PrepareConnect();
    socket.ConnectSocket();
    EXPECT_EQ(socket.RemotePort(), server.Port());
    EXPECT_EQ(socket.ReadReply(), 220);
}

struct TProgress {
    int Percent;
    int64_t Position;
    bool operator==(const TProgress&) const = default;
};

TEST(TagSocketTest, StreamProgressGoesForwardAndEndsWhole) {
    constexpr int B = int(TagSocket::kStreamBlockSize);
    // An empty stream divides nothing by zero; a usual message is one block;
    // a full block is followed by an empty one; a large stream is several.
    for (const int size : {0, 100, 20480, B, 2 * B + B / 2}) {
        // A greeting of 354 puts the server in message data at once, so no command has to come
        // before the stream.
        TConnected peer(Sessions{Script{"354 go", "250 done"}});
        std::vector<TProgress> seen;
        peer.Socket.OnProgress = [&](TagSocket*, int percent, int64_t position) { seen.push_back({percent, position}); };
        QByteArray bytes(size, 'a');
        // Breaks the body into lines of 80 bytes: i = 80 writes bytes 78 and 79. As i stays below
        // size, the last byte is still 'a' and the body has no line break of its own at the end.
        for (int i = 80; i < size; i += 80) bytes[i - 2] = '\r', bytes[i - 1] = '\n';
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        EXPECT_EQ(peer.Socket.ReadReply(), 354);
        peer.Socket.SendStream(stream);
        // The stream is done once the peer has taken all of it.
        EXPECT_EQ(peer.Socket.BytesNotTaken(), 0) << size;
        // SendLine adds the closing CR LF, so the wire carries a line break, the dot and a line
        // break. The first break counts as body, which is why Bodies holds the bytes plus CR LF.
        peer.Socket.SendLine("\r\n.");
        EXPECT_EQ(peer.Socket.ReadReply(), 250);
        // Forward only, inside the stream, whole at the end, then 0, 0.
        ASSERT_GE(seen.size(), 2u) << size;
        int64_t last = 0;
        // The last call is the reset to 0, 0 and would break the forward order, so the loop stops
        // one short.
        for (size_t i = 0; i + 1 < seen.size(); ++i) {
            EXPECT_GE(seen[i].Position, last) << size << " #" << i;
            EXPECT_LE(seen[i].Position, size) << size << " #" << i;
            last = seen[i].Position;
        }
        // An empty stream too is told as 100 percent, at position 0.
        EXPECT_EQ(seen[seen.size() - 2], (TProgress{100, size})) << size;
        EXPECT_EQ(seen.back(), (TProgress{0, 0})) << size;
        ASSERT_EQ(peer.Server.Bodies.size(), 1u);
        EXPECT_EQ(peer.Server.Bodies[0], bytes + "\r\n");
    }
}

TEST(TagSocketTest, DotStuffingSurvivesBlockBoundaries) {
    // A dot opens a line at the very start, after a bare line feed, and just
    // after a block boundary (the line feed ends the first block).
    QByteArray bytes = ".first\r\nx\n.bare\r\n";
    // Pads to one byte less than a block and adds the line feed as the block's last byte, so
    // ".split" opens the second block. The socket has to remember across blocks that a line has
    // just begun.
    bytes += QByteArray(int(TagSocket::kStreamBlockSize) - 1 - bytes.size(), 'p') + "\n" +
             ".split\r\n..double\r\n.\r\nmid.dot\r\nend";
    QByteArray stuffed = bytes;
    // Each dot after a line feed is doubled, so ".bare" becomes "..bare" and "..double" becomes
    // "...double", while "mid.dot" stays. The first dot has no line feed before it and gets its
    // second one from prepend.
    stuffed.replace("\n.", "\n..");
    stuffed.prepend('.');

    TConnected peer(Sessions{Script{"354 go", "250 done"}});
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    EXPECT_EQ(peer.Socket.ReadReply(), 354);
    peer.Socket.SendStream(stream, true);
    peer.Socket.SendLine("\r\n.");
    EXPECT_EQ(peer.Socket.ReadReply(), 250);
    ASSERT_EQ(peer.Server.Bodies.size(), 1u);
    EXPECT_EQ(peer.Server.Bodies[0], stuffed + "\r\n");
}

TEST(TagSocketTest, EndOfDataGoesWithTheLastBlock) {
    // The "." line follows a line break of its own: one the body ends with
    // (also at a block boundary) is not doubled.
    const int B = int(TagSocket::kStreamBlockSize);
    QByteArray full(B, 'p');
    full[B - 2] = '\r';
    full[B - 1] = '\n';
    // Received tells whether a break was added: "x" gains CR LF, "x\r\n" gains nothing, and an
    // empty body still gets one. The last two bodies fill a block exactly, with and without a
    // break at its end.
    const struct {
        QByteArray Body;
        QByteArray Received;
    } cases[] = {
        {"", "\r\n"},
        {"x", "x\r\n"},
        {"x\r\n", "x\r\n"},
        {".lead\r\nend", "..lead\r\nend\r\n"},
        {full, full},
        {full.left(B - 2) + "zz", full.left(B - 2) + "zz\r\n"},
    };
    for (const auto& c : cases) {
        TConnected peer(Sessions{Script{"354 go", "250 done"}});
        QByteArray bytes = c.Body;
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        EXPECT_EQ(peer.Socket.ReadReply(), 354);
        // With the third argument set, SendStream sends the closing dot line itself, so no
        // SendLine follows.
        peer.Socket.SendStream(stream, true, true);
        EXPECT_EQ(peer.Socket.ReadReply(), 250);
        ASSERT_EQ(peer.Server.Bodies.size(), 1u) << c.Body.left(20).toStdString();
        EXPECT_EQ(peer.Server.Bodies[0], c.Received) << c.Body.left(20).toStdString();
    }
}

TEST(TagSocketTest, TranscriptIsWrittenAtDestruction) {
    const QString file = test_env::NewFolder("log") + "/transcript.txt";
    {
        TConnected peer(Sessions{Script{"220-hi\r\n220 there", "250 ok", "!silent"}});
        peer.Socket.TranscriptFile = file.toStdString();
        peer.Socket.ReadReply();
        peer.Socket.SendLine("AUTH-ANSWER-SECRET", "XXXXXX");
        peer.Socket.ReadReply();
        QByteArray body = "secret body";
        QBuffer stream(&body);
        stream.open(QIODevice::ReadOnly);
        peer.Socket.SendStream(stream);
    }
    // The peer is gone here, and its destruction has written the file. Both directions stand in it
    // in order, the answer masked by SendLine's second argument and the body replaced by a note.
    EXPECT_EQ(test_env::ReadFile(file),
              "220-hi\r\n220 there\r\nXXXXXX\r\n250 ok\r\nSuppressing the message body\r\n");
}

}  // namespace
