#pragma once
// Line-oriented TCP client that runs on the UI thread: every operation starts
// asynchronously and waits in a nested event loop, bounded by a count-down in
// seconds, so the window stays alive while the network is slow.
#include "platform/error.h"

#include <QHostInfo>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QEventLoop;
class QIODevice;
class QSslSocket;

class ESocketError : public EKestrapError {
public:
    ESocketError(const std::string& message, int code) : EKestrapError(message), FCode(code) {}
    int Code() const { return FCode; }

private:
    int FCode;
};
class EServerError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};
class EMessageParserError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};
class ECanceledError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};
class ETimedOutError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};

// Codes of the socket's own errors; Winsock-style codes (10000-11004) are
// used for network errors so that every failure keeps one stable text.
enum : int {
    seTimedOut = 57000,
    seCanceled = 57001,
    seServerRequired = 57002,
    seResolveHost = 57004,
    seServiceRequired = 57005,
    seNotConnected = 57008,
    seInvalidReply = 57014,
    seSecureConnection = 57022,  // TLS handshake or certificate refused
};

// "Error #<code>" for a code without a text of its own.
std::string SocketErrorText(int code);

class TTimeCounter : public QObject {
    Q_OBJECT
public:
    explicit TTimeCounter(QObject* parent = nullptr);
    void Start();  // leaves Expired as it is: only a reset clears it
    void Stop();
    void Tick();
    bool Running() const { return FTimer.isActive(); }

    int TimeOut = 60;
    int Remaining = 0;
    bool Expired = false;
    std::function<void()> OnTick;
    // Asked at each tick while set: whether the peer has moved on since the
    // last look, which starts the count again. The ticks come whatever loop
    // runs, also one that holds the wait (a box the user opened).
    std::function<bool()> Moved;

private:
    QTimer FTimer;
};

class TagSocket : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TagSocket* sender)>;
    using TmsErrorEvent = std::function<void(TagSocket* sender, const std::string& text)>;
    using TmsProgressEvent = std::function<void(TagSocket* sender, int percent, int64_t position)>;
    using TLineEvent = std::function<void(TagSocket* sender, const std::string& line)>;

    explicit TagSocket(QObject* owner = nullptr);
    ~TagSocket() override;

    std::string Server;  // host or dotted address, optionally ":" and a port
    uint16_t DefaultPort = 0;
    int TimeOut() const { return FCounter.TimeOut; }
    void SetTimeOut(int seconds) { FCounter.TimeOut = seconds; }

    TNotifyEvent OnOpen, OnClosing, OnClosed, OnCancel;
    TmsErrorEvent OnError;
    TmsProgressEvent OnProgress;
    TNotifyEvent OnConnect;
    TLineEvent OnLineSent, OnLineRead;

    std::string ServiceName;
    std::string TranscriptFile;  // written when the component is destroyed
    std::string LocalHostName;
    std::string LastReply;
    std::vector<std::string> LastReplyLines;  // every line of the last reply

    // TLS: certificates are checked against the system store plus these.
    QList<QSslCertificate> ExtraCaCertificates;
    bool ImplicitTls = false;  // speak TLS from the first byte

    virtual void ResetState();
    virtual int ReplyCodeOf(std::string_view line) const;
    virtual void PrepareConnect();
    void ConnectSocket();
    virtual void Disconnect();
    virtual void Cancel();

    bool Connected() const { return FSocket != nullptr; }
    bool ServerClosed() const { return FClosed; }
    bool Encrypted() const;
    // Unread bytes already received; a TLS upgrade must not start over them.
    int64_t BytesBuffered() const;
    void StartTls();

    int ReadLine(std::string& line);
    int ReadReply();
    void SendLine(std::string_view line) { SendLine(line, line); }
    // `logged` stands for the line in the transcript (a masked secret).
    void SendLine(std::string_view line, std::string_view logged);
    // Several lines in one write (commands sent ahead of their replies).
    void SendLines(const std::vector<std::string>& lines);
    // Sends the whole stream from its start; `dotStuff` doubles a "." that
    // opens a line, for a body sent after DATA; `endOfData` ends it with the
    // line holding a single "." (after a line break when the body does not
    // end with one), in the same write as its last block.
    void SendStream(QIODevice& stream, bool dotStuff = false, bool endOfData = false);
    // The end of data of the last stream is on its way: from then on the
    // server may take the message whatever the client does, so cutting the
    // connection would no longer stop it (cleared by ResetState).
    bool EndOfDataSent() const { return FEndOfDataSent; }

    std::string HostPart() const;
    uint16_t PortPart() const;
    uint16_t RemotePort() const { return FRemotePort; }
    const std::vector<std::string>& TranscriptLines() const { return FTranscript; }
    // The count-down of the wait in progress, for whoever watches the wait.
    const TTimeCounter& Counter() const { return FCounter; }

    static constexpr int kMaxLineLength = 1024;  // bytes before the line feed
    // A stream goes to the socket in blocks this large (a 20 KB message is
    // one write). Its progress and its time-out follow the bytes the server
    // has taken, not those handed to the system, whose send buffer can hold
    // megabytes: progress is told as the peer takes them, and the stream is
    // done once the peer has taken its last byte.
    static constexpr int64_t kStreamBlockSize = int64_t(1) << 20;
    static constexpr size_t kMaxReplyLines = 1000;
    // How often a wait on the peer's acknowledgements looks at the system's queue.
    static constexpr int kTakenPollMs = 25;
    // Bytes written and not yet taken by the peer: still in the program's
    // buffer or in the system's send queue (sent but not acknowledged).
    int64_t BytesNotTaken() const;

protected:
    void RaiseSocketError(int code, const std::string& detail = {});
    [[noreturn]] void RaiseTimedOut();
    [[noreturn]] void RaiseCanceled();
    void AddTranscript(std::string_view line);

private:
    void ResolveHost();
    void ResolvePort();
    void CreateSocket();
    // Runs the event loop until `done`, a cancel, the end of the count-down
    // or (with `endOnError`) a failure. `woken` runs each time the loop
    // returns; `moved`, while the wait lasts, tells the count-down that the
    // peer moved on. Whatever `done` waits for that came before the wait
    // ended is taken: see the definition.
    void WaitFor(const std::function<bool()>& done, bool endOnError, const std::function<void()>& woken = {},
                 std::function<bool()> moved = {});
    void Wake();
    enum TWriteMode {
        wmLeaveProgram,  // done once the bytes have left the program (a command line)
        wmFollowPeer,    // the same, the time-out restarting whenever the peer takes more
        wmUntilTaken,    // done once the peer has taken every byte (the end of a message)
    };
    // `taken`, when given, hears how many bytes the peer has still not taken
    // each time that count falls.
    void WriteAll(const char* data, int64_t size, TWriteMode mode,
                  const std::function<void(int64_t notTaken)>& taken = {});
    void OnSocketError(int qtError);
    // Whether the peer reset the connection rather than closed it: Qt reports
    // both as a remote close, the system's state of the socket tells them apart.
    bool PeerReset() const;
    void ForgetPeer();
    void WriteTranscript();
    int64_t QueuedInSystem() const;

    QSslSocket* FSocket = nullptr;
    QEventLoop* FLoop = nullptr;
    TTimeCounter FCounter;
    int FLookupId = -1;
    QHostInfo FHostInfo;
    std::string FRemoteAddress;
    uint16_t FRemotePort = 0;
    std::vector<std::string> FTranscript;
    std::string FTlsDetail;
    // A second descriptor of the connected socket: Qt closes its own as soon
    // as the peer is gone, this one keeps the socket's state readable until
    // the close has been told apart from a reset.
    int FPeerWatch = -1;

    bool FCancel = false;
    bool FEndOfDataSent = false;
    bool FHostLooked = false;
    bool FConnectedFlag = false;
    bool FEncryptedFlag = false;
    bool FClosed = false;
    bool FErrorFlag = false;
    int FLastError = 0;
};
