#include "sending/tag_socket.h"
#include "platform/safe_file.h"

#include <cstring>
#include <memory>

#include "platform/cp1252.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

namespace {

struct TErrorText {
    int Code;
    const char* Text;
};

constexpr TErrorText kErrorTexts[] = {
    {57000, "Operation timed out"},
    {57001, "Operation has been canceled"},
    {57002, "Server property is required"},
    {57003, "Invalid Winsock version"},
    {57004, "Error resolving remote host"},
    {57005, "Service name is required"},
    {57006, "Proxy port is required"},
    {57007, "Invalid URL"},
    {57008, "You have to connect to the server first"},
    {57009, "Server is busy"},
    {57010, "Function %s not found"},
    {57011, "Winsock is not loaded"},
    {57012, "Winsock not found"},
    {57013, "Invalid query format.  @ symbol not present"},
    {57014, "Server returned invalid reply"},
    {57015, "IDs in the query and response are different"},
    {57016, "This is not a response"},
    {57017, "Domain server was unable to interpret a query"},
    {57018, "Domain server failure"},
    {57019, "Domain name does not exist"},
    {57020, "Not implemented"},
    {57021, "Domain server refused to return the information"},
    {57022, "Secure connection failed"},
    {10000, "[0] No Error"},
    {10004, "[10004] Interrupted function call"},
    {10009, "[10009] Bad file number"},
    {10013, "[10013] Permission denied."},
    {10014, "[10014] Bad address"},
    {10022, "[10022] Invalid argument"},
    {10024, "[10024] Too many open files"},
    {10035, "[10035] Resource temporarily not available"},
    {10036, "[10036] Operation now in progress"},
    {10037, "[10037] Operation already in progress"},
    {10038, "[10038] Socket operation on non-socket"},
    {10039, "[10039] Destination address required"},
    {10040, "[10040] Message too long"},
    {10041, "[10041] Protocol wrong type for socket"},
    {10042, "[10042] Bad protocol option"},
    {10043, "[10043] Protocol not supported"},
    {10044, "[10044] Socket type not supported"},
    {10045, "[10045] Operation not supported"},
    {10046, "[10046] Protocol family not supported"},
    {10047, "[10047] Address family not supported by protocol family"},
    {10048, "[10048] Address already in use"},
    {10049, "[10049] Cannot assign requested address"},
    {10050, "[10050] Network is down"},
    {10051, "[10051] Network is unreachable"},
    {10052, "[10052] Network dropped connection or reset"},
    {10053, "[10053] Software caused connection abort"},
    {10054, "[10054] Connection reset by peer"},
    {10055, "[10055] No buffer space available"},
    {10056, "[10056] Socket is already connected"},
    {10057, "[10057] Socket is not connected"},
    {10058, "[10058] Can't send after socket shutdown"},
    {10059, "[10059] Too many references, can't splice"},
    {10060, "[10060] Connection timed out"},
    {10061, "[10061] Connection refused"},
    {10062, "[10062] Too many levels of symbolic links"},
    {10063, "[10063] File name too long"},
    {10064, "[10064] Host is down"},
    {10065, "[10065] No Route to Host"},
    {10066, "[10066] Directory not empty"},
    {10067, "[10067] Too many processes"},
    {10068, "[10068] Too many users"},
    {10069, "[10069] Disc Quota Exceeded"},
    {10070, "[10070] Stale NFS file handle"},
    {10071, "[10071] Too many levels of remote in path"},
    {10091, "[10091] Network subsystem is unavailable"},
    {10092, "[10092] WINSOCK DLL Version out of range"},
    {10093, "[10093] Successful WSAStartup() not yet performed"},
    {10094, "[10094] Graceful shutdown in progress"},
    {11001, "[11001] Host not found"},
    {11002, "[11002] Non-Authoritative Host not found"},
    {11003, "[11003] Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
    {11004, "[11004] Valid name, no data record of requested type"},
};

// Qt reports socket failures with its own enumeration; the program names
// them by the Winsock codes its texts and journals were written for.
int MapQtSocketError(int qtError) {
    switch (static_cast<QAbstractSocket::SocketError>(qtError)) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::DatagramTooLargeError: return 10040;
    case QAbstractSocket::NetworkError: return 10051;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    case QAbstractSocket::UnfinishedSocketOperationError: return 10036;
    case QAbstractSocket::TemporaryError: return 10035;
    case QAbstractSocket::OperationError: return 10022;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return seSecureConnection;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError: return 10061;
    default: return 10053;
    }
}

int MapLookupError(QHostInfo::HostInfoError error) {
    switch (error) {
    case QHostInfo::NoError: return 0;
    case QHostInfo::HostNotFound: return 11001;
    default: return 11003;
    }
}


}  // namespace

std::string SocketErrorText(int code) {
    for (const auto& e : kErrorTexts)
        if (e.Code == code) return e.Text;
    return "Error #" + std::to_string(code);
}

// ---------------------------------------------------------------------------

TTimeCounter::TTimeCounter(QObject* parent) : QObject(parent) {
    FTimer.setInterval(1000);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &TTimeCounter::Tick);
}

void TTimeCounter::Start() {
    Remaining = TimeOut;
    FTimer.start();
}

void TTimeCounter::Stop() { FTimer.stop(); }

void TTimeCounter::Tick() {
    if (Moved && Moved()) {
        Remaining = TimeOut;
    } else {
        --Remaining;
        if (Remaining <= 0) Expired = true;
    }
    if (OnTick) OnTick();
}

// ---------------------------------------------------------------------------

TagSocket::TagSocket(QObject* owner) : QObject(owner) {
    FCounter.OnTick = [this] { Wake(); };
}

TagSocket::~TagSocket() {
    FCounter.OnTick = nullptr;
    if (FLookupId >= 0) QHostInfo::abortHostLookup(FLookupId);
    if (QSslSocket* socket = std::exchange(FSocket, nullptr)) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
    ForgetPeer();
    WriteTranscript();
}

void TagSocket::ResetState() {
    FCancel = false;
    FEndOfDataSent = false;
    FCounter.Expired = false;
    if (FLookupId >= 0) QHostInfo::abortHostLookup(FLookupId);
    FLookupId = -1;
    FErrorFlag = false;
    FHostLooked = false;
    FConnectedFlag = false;
    FEncryptedFlag = false;
    FClosed = false;
}

int TagSocket::ReplyCodeOf(std::string_view line) const {
    if (line.size() < 3) return -1;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return -1;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

std::string TagSocket::HostPart() const {
    auto colon = Server.find(':');
    return colon == std::string::npos ? Server : Server.substr(0, colon);
}

uint16_t TagSocket::PortPart() const {
    auto colon = Server.find(':');
    if (colon == std::string::npos) return 0;
    std::string_view text(Server);
    text.remove_prefix(colon + 1);
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
}

bool TagSocket::Encrypted() const { return FSocket && FSocket->isEncrypted(); }

int64_t TagSocket::BytesBuffered() const { return FSocket ? FSocket->bytesAvailable() : 0; }

void TagSocket::Wake() {
    if (FLoop) FLoop->quit();
}

// The program's other loops run inside this one, a box the user opens from
// a menu included: its own loop holds this wait until it closes, while the
// count-down goes on. What the wait waits for may come meanwhile (the
// server's verdict on a message it has stored) and the count-down run out
// before the box closes. What came is then taken, and the count-down that ran
// out is forgotten, since no time-out was raised: a message the server took
// is never sent again because of a box. A wait that ends with nothing is a
// time-out as soon as it can end. A count-down that had run out before the
// wait began (a time-out already due on this connection) stays as it is.
void TagSocket::WaitFor(const std::function<bool()>& done, bool endOnError, const std::function<void()>& woken,
                        std::function<bool()> moved) {
    struct TMovedHook {
        TTimeCounter& Counter;
        std::function<bool()> Outer;
        ~TMovedHook() { Counter.Moved = std::move(Outer); }
    } hook{FCounter, std::exchange(FCounter.Moved, std::move(moved))};
    const bool expiredBefore = FCounter.Expired;
    FCounter.Start();
    while (!done() && !FCancel && !FCounter.Expired && !(endOnError && FErrorFlag)) {
        QEventLoop loop;
        QEventLoop* outer = std::exchange(FLoop, &loop);
        loop.exec();
        FLoop = outer;
        if (woken) woken();
    }
    FCounter.Stop();
    if (!expiredBefore && done()) FCounter.Expired = false;
}

void TagSocket::RaiseSocketError(int code, const std::string& detail) {
    if (code == 0) return;
    FCounter.Stop();
    std::string text = SocketErrorText(code);
    if (!detail.empty()) text += " (" + detail + ")";
    if (OnError) OnError(this, text);
    if (code == 10054 || code == seInvalidReply || code == seSecureConnection) Disconnect();
    throw ESocketError(text, code);
}

void TagSocket::RaiseTimedOut() {
    FCounter.Stop();
    if (OnError) OnError(this, SocketErrorText(seTimedOut));
    if (FLookupId >= 0) QHostInfo::abortHostLookup(FLookupId);
    FLookupId = -1;
    Disconnect();
    throw ETimedOutError(SocketErrorText(seTimedOut));
}

void TagSocket::RaiseCanceled() {
    FCounter.Stop();
    if (OnError) OnError(this, SocketErrorText(seCanceled));
    throw ECanceledError(SocketErrorText(seCanceled));
}

void TagSocket::Cancel() {
    FCancel = true;
    if (OnCancel) OnCancel(this);
    if (FLookupId >= 0) QHostInfo::abortHostLookup(FLookupId);
    FLookupId = -1;
    Disconnect();
    Wake();
}

void TagSocket::Disconnect() {
    if (!FSocket) return;
    if (OnClosing) OnClosing(this);
    QSslSocket* socket = std::exchange(FSocket, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    ForgetPeer();
    if (OnClosed) OnClosed(this);
}

// ---------------------------------------------------------------------------
// Opening

void TagSocket::PrepareConnect() {
    if (OnOpen) OnOpen(this);
    if (Server.empty()) RaiseSocketError(seServerRequired);
    LocalHostName = cp1252::FromQString(QHostInfo::localHostName());
    if (LocalHostName.empty()) LocalHostName = HostPart();
    ResolveHost();
    ResolvePort();
    CreateSocket();
}

void TagSocket::ResolveHost() {
    const std::string host = HostPart();
    // A name longer than DNS allows cannot resolve; refuse it before asking.
    if (host.empty() || host.size() > 253) RaiseSocketError(seResolveHost);
    QHostAddress literal;
    if (literal.setAddress(cp1252::ToQString(host))) {
        FRemoteAddress = literal.toString().toStdString();
        return;
    }
    FHostLooked = false;
    FHostInfo = QHostInfo();
    FLookupId = QHostInfo::lookupHost(cp1252::ToQString(host), this, [this](const QHostInfo& info) {
        // An answer to a lookup given up (time-out, cancel) is not ours any more.
        if (info.lookupId() != FLookupId) return;
        FHostInfo = info;
        FHostLooked = true;
        FLookupId = -1;
        Wake();
    });
    const QHostInfo& result = FHostInfo;
    WaitFor([this] { return FHostLooked; }, false);
    if (!FHostLooked) {
        if (FCounter.Expired) RaiseTimedOut();
        if (FCancel) RaiseCanceled();
    }
    if (int code = MapLookupError(result.error())) RaiseSocketError(code);
    if (FCounter.Expired) RaiseTimedOut();
    if (FCancel) RaiseCanceled();
    // The program speaks IPv4 first, as "localhost" must reach a server bound
    // to 127.0.0.1 whatever order the resolver gives.
    const auto addresses = result.addresses();
    auto it = std::find_if(addresses.begin(), addresses.end(),
                           [](const QHostAddress& a) { return a.protocol() == QAbstractSocket::IPv4Protocol; });
    if (it == addresses.end()) it = addresses.begin();
    if (it == addresses.end()) RaiseSocketError(seResolveHost);
    FRemoteAddress = it->toString().toStdString();
}

void TagSocket::ResolvePort() {
    if (uint16_t port = PortPart()) {
        FRemotePort = port;
        return;
    }
    if (ServiceName.empty()) RaiseSocketError(seServiceRequired);
    if (FCancel) RaiseCanceled();
    // The services database is a local file: the lookup does not block.
    servent entry{};
    servent* found = nullptr;
    std::array<char, 1024> buffer{};
    if (getservbyname_r(ServiceName.c_str(), "tcp", &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        FRemotePort = ntohs(static_cast<uint16_t>(found->s_port));
    else
        FRemotePort = DefaultPort;
}

void TagSocket::CreateSocket() {
    Disconnect();
    FSocket = new QSslSocket;
    FSocket->setProxy(QNetworkProxy::NoProxy);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(ExtraCaCertificates);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    FSocket->setSslConfiguration(config);
    FSocket->setPeerVerifyName(cp1252::ToQString(HostPart()));
    connect(FSocket, &QSslSocket::connected, this, [this] {
        FConnectedFlag = true;
        Wake();
    });
    connect(FSocket, &QSslSocket::encrypted, this, [this] {
        FEncryptedFlag = true;
        Wake();
    });
    connect(FSocket, &QSslSocket::readyRead, this, [this] { Wake(); });
    connect(FSocket, &QSslSocket::bytesWritten, this, [this] { Wake(); });
    connect(FSocket, &QSslSocket::encryptedBytesWritten, this, [this] { Wake(); });
    connect(FSocket, &QSslSocket::disconnected, this, [this] {
        FClosed = true;
        Wake();
    });
    connect(FSocket, &QSslSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { OnSocketError(static_cast<int>(e)); });
    connect(FSocket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        FTlsDetail.clear();
        for (const auto& e : errors) {
            if (!FTlsDetail.empty()) FTlsDetail += "; ";
            FTlsDetail += e.errorString().toStdString();
        }
    });
}

bool TagSocket::PeerReset() const {
    if (FPeerWatch < 0) return false;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(FPeerWatch, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    // A peer that closed leaves the socket waiting for our own close; one
    // that reset it leaves it closed.
    return info.tcpi_state == TCP_CLOSE;
}

void TagSocket::ForgetPeer() {
    if (FPeerWatch >= 0) ::close(FPeerWatch);
    FPeerWatch = -1;
}

void TagSocket::OnSocketError(int qtError) {
    if (qtError == QAbstractSocket::RemoteHostClosedError) {
        // The peer's close is an event, not a failure: the reader ends on it.
        // A reset is a failure: the wait in progress raises it.
        FClosed = true;
        if (PeerReset()) {
            FErrorFlag = true;
            FLastError = 10054;
        }
        ForgetPeer();
    } else {
        FErrorFlag = true;
        FLastError = MapQtSocketError(qtError);
        if (FLastError == seSecureConnection && FTlsDetail.empty() && FSocket)
            FTlsDetail = FSocket->errorString().toStdString();
    }
    Wake();
}

void TagSocket::ConnectSocket() {
    if (FCancel) RaiseCanceled();
    if (!FSocket) RaiseSocketError(seNotConnected);
    FConnectedFlag = false;
    FSocket->connectToHost(QHostAddress(QString::fromStdString(FRemoteAddress)), FRemotePort);
    // A refused connection ends the wait at once with its real error.
    WaitFor([this] { return FConnectedFlag; }, true);
    if (FCancel) RaiseCanceled();
    if (FCounter.Expired) RaiseTimedOut();
    if (!FConnectedFlag) {
        // Nothing came of this socket: closing it keeps a caller's clean-up
        // from talking to a peer that never answered.
        try {
            RaiseSocketError(FErrorFlag && FLastError ? FLastError : 10061);
        } catch (...) {
            Disconnect();
            throw;
        }
    }
    // Commands are small writes that wait for their answer: without this the
    // end of every message would wait for the peer's delayed acknowledgement.
    FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    ForgetPeer();
    if (const qintptr fd = FSocket->socketDescriptor(); fd >= 0)
        FPeerWatch = ::fcntl(static_cast<int>(fd), F_DUPFD_CLOEXEC, 0);
    if (ImplicitTls) StartTls();
    if (OnConnect) OnConnect(this);
}

void TagSocket::StartTls() {
    if (!FSocket) RaiseSocketError(seNotConnected);
    FTlsDetail.clear();
    FEncryptedFlag = false;
    FSocket->startClientEncryption();
    WaitFor([this] { return FEncryptedFlag || FClosed; }, true);
    if (FCancel) RaiseCanceled();
    if (FCounter.Expired) RaiseTimedOut();
    if (!FEncryptedFlag) RaiseSocketError(seSecureConnection, FTlsDetail.empty() ? "closed" : FTlsDetail);
}

// ---------------------------------------------------------------------------
// Reading

int TagSocket::ReadLine(std::string& line) {
    line.clear();
    bool complete = false;
    struct Log {
        TagSocket* self;
        std::string& line;
        ~Log() {
            self->AddTranscript(line);
            if (self->OnLineRead) self->OnLineRead(self, line);
        }
    } log{this, line};

    if (!FSocket) RaiseSocketError(seNotConnected);
    auto lineReady = [this] {
        return !FSocket || FClosed || FSocket->canReadLine() || FSocket->bytesAvailable() > kMaxLineLength;
    };
    WaitFor([this, &lineReady] { return !FSocket || FSocket->bytesAvailable() > 0 || lineReady(); }, true);
    if (FCancel) RaiseCanceled();
    // Only when nothing came: bytes that came are read first (see WaitFor).
    if (FCounter.Expired) RaiseTimedOut();
    // A line that came before the failure is read first.
    if (FErrorFlag && !(FSocket && FSocket->canReadLine())) RaiseSocketError(FLastError, FTlsDetail);
    // The line itself gets a full time-out of its own.
    WaitFor(lineReady, true);
    if (FSocket && FSocket->canReadLine()) {
        char buffer[kMaxLineLength + 2];
        qint64 n = FSocket->readLine(buffer, sizeof buffer);
        if (n > 0 && buffer[n - 1] == '\n') {
            while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) --n;
            line.assign(buffer, static_cast<size_t>(n));
            complete = true;
        } else {
            RaiseSocketError(seInvalidReply, "line too long");
        }
    } else if (FSocket && FSocket->bytesAvailable() > kMaxLineLength) {
        RaiseSocketError(seInvalidReply, "line too long");
    }
    if (!complete) {
        if (FCounter.Expired) RaiseTimedOut();
        if (FCancel) RaiseCanceled();
        // After the peer's close the reader just ends; after its reset it fails.
        if (FErrorFlag && (!FClosed || FLastError == 10054)) RaiseSocketError(FLastError, FTlsDetail);
        return -1;
    }
    return ReplyCodeOf(line);
}

int TagSocket::ReadReply() {
    LastReplyLines.clear();
    int code = ReadLine(LastReply);
    LastReplyLines.push_back(LastReply);
    if (code > 0 && LastReply.find('-') == 3) {
        std::string line;
        while (!FClosed || BytesBuffered() > 0) {
            int next = ReadLine(line);
            LastReply = line;
            // A reply that never ends would grow without bound.
            if (LastReplyLines.size() >= kMaxReplyLines) RaiseSocketError(seInvalidReply, "reply too long");
            LastReplyLines.push_back(line);
            if (next < 0 && FClosed) break;
            if (next == code && line.find(' ') == 3) break;
        }
    }
    return code;
}

// ---------------------------------------------------------------------------
// Sending

int64_t TagSocket::QueuedInSystem() const {
    if (!FSocket) return 0;
    const qintptr fd = FSocket->socketDescriptor();
    if (fd < 0) return 0;
    // Bytes the system still holds for the peer: not sent yet, or sent and
    // not yet acknowledged. Its send buffer can hold megabytes, so a write is
    // not taken by the server when it leaves the program.
    int queued = 0;
    if (::ioctl(static_cast<int>(fd), SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return queued;
}

int64_t TagSocket::BytesNotTaken() const {
    if (!FSocket) return 0;
    return FSocket->bytesToWrite() + FSocket->encryptedBytesToWrite() + QueuedInSystem();
}

void TagSocket::WriteAll(const char* data, int64_t size, TWriteMode mode,
                         const std::function<void(int64_t notTaken)>& taken) {
    // A connection the peer reset says so, not that it is no longer there.
    if (FErrorFlag && FLastError == 10054) RaiseSocketError(10054);
    if (!FSocket || FClosed || FSocket->state() != QAbstractSocket::ConnectedState) RaiseSocketError(10057);
    if (FSocket->write(data, size) != size) RaiseSocketError(10055);
    FSocket->flush();
    auto inProgram = [this] {
        return FSocket ? FSocket->bytesToWrite() + FSocket->encryptedBytesToWrite() : 0;
    };
    const bool followPeer = mode != wmLeaveProgram;
    // Waiting on the peer: a reply that came early (a refusal before the
    // end of the data) ends the wait, the reader takes it.
    auto busy = [&] {
        if (inProgram() > 0) return true;
        if (mode != wmUntilTaken || !FSocket) return false;
        return FSocket->bytesAvailable() == 0 && QueuedInSystem() > 0;
    };
    // The system tells nothing when the peer acknowledges: while the program
    // waits on it, it looks again a few times a second.
    QTimer look;
    look.setInterval(kTakenPollMs);
    connect(&look, &QTimer::timeout, this, [this] { Wake(); });
    if (followPeer) look.start();
    int64_t reported = followPeer ? BytesNotTaken() : inProgram();
    // The time-out measures the peer's silence: every byte it takes gives it
    // the whole time again, also while a box holds this wait and only the
    // count-down's ticks look.
    int64_t counted = reported;
    auto moved = [this, &counted] {
        const int64_t now = BytesNotTaken();
        if (now >= counted) return false;
        counted = now;
        return true;
    };
    // A peer that took every byte, or answered before it, ends the wait, as
    // does its close (the reader then finds what it left).
    WaitFor([&] { return !busy() || FClosed; }, true,
            [&] {
                if (followPeer && moved()) FCounter.Start();
                const int64_t now = followPeer ? BytesNotTaken() : inProgram();
                if (now < reported) {
                    reported = now;
                    if (taken) taken(now);
                }
            },
            followPeer ? std::function<bool()>(moved) : std::function<bool()>());
    look.stop();
    if (FErrorFlag) RaiseSocketError(FLastError, FTlsDetail);
    if (FCounter.Expired) RaiseTimedOut();
    if (FCancel) RaiseCanceled();
    if (inProgram() > 0) RaiseSocketError(10058);
}

void TagSocket::SendLine(std::string_view line, std::string_view logged) {
    if (!FSocket) RaiseSocketError(seNotConnected);
    std::string text;
    text.reserve(line.size() + 2);
    text.append(line).append("\r\n");
    WriteAll(text.data(), static_cast<int64_t>(text.size()), wmLeaveProgram);
    AddTranscript(logged);
    if (OnLineSent) OnLineSent(this, std::string(logged));
}

void TagSocket::SendLines(const std::vector<std::string>& lines) {
    if (!FSocket) RaiseSocketError(seNotConnected);
    std::string text;
    for (const auto& line : lines) text.append(line).append("\r\n");
    WriteAll(text.data(), static_cast<int64_t>(text.size()), wmLeaveProgram);
    for (const auto& line : lines) {
        AddTranscript(line);
        if (OnLineSent) OnLineSent(this, line);
    }
}

void TagSocket::SendStream(QIODevice& stream, bool dotStuff, bool endOfData) {
    if (!FSocket) RaiseSocketError(seNotConnected);
    FEndOfDataSent = false;
    stream.seek(0);
    AddTranscript("Suppressing the message body");
    const int64_t size = stream.size();
    // Not zeroed: a 20 KB message touches 20 KB of it.
    std::unique_ptr<char[]> block(new char[static_cast<size_t>(kStreamBlockSize)]);
    std::string out;
    if (dotStuff || endOfData)
        out.reserve(static_cast<size_t>(std::clamp<int64_t>(size + size / 16 + 16, 16, 2 * kStreamBlockSize)));
    bool lineStart = true;
    char lastTwo[2] = {0, 0};
    int lastPercent = -1;
    int64_t lastPosition = 0;
    // Progress follows what the server has taken: the bytes handed over so
    // far less those still waiting in the program or the system, told in
    // bytes of the stream (dot-stuffing adds a few on the way).
    const int64_t queuedBefore = BytesNotTaken();
    int64_t handedOut = 0;
    int64_t handedIn = 0;
    auto percentOf = [size](int64_t position) {
        // An empty stream is complete from the start.
        return size > 0 ? static_cast<int>((position * 100 + size / 2) / size) : 100;
    };
    auto report = [&](int64_t notTaken, bool always) {
        if (!OnProgress) return;
        const int64_t takenOut = std::clamp<int64_t>(handedOut - std::max<int64_t>(notTaken - queuedBefore, 0), 0,
                                                     handedOut);
        int64_t position = handedOut > 0 ? takenOut * handedIn / handedOut : handedIn;
        position = std::clamp<int64_t>(position, lastPosition, size);
        const int percent = percentOf(position);
        if (!always && (position <= lastPosition || percent == lastPercent)) return;
        lastPosition = position;
        lastPercent = percent;
        OnProgress(this, percent, position);
    };
    for (;;) {
        int64_t n = stream.read(block.get(), kStreamBlockSize);
        if (n < 0) n = 0;
        const bool last = n < kStreamBlockSize;
        const char* data = block.get();
        int64_t length = n;
        if (n >= 2) {
            lastTwo[0] = block[n - 2];
            lastTwo[1] = block[n - 1];
        } else if (n == 1) {
            lastTwo[0] = lastTwo[1];
            lastTwo[1] = block[0];
        }
        if (dotStuff) {
            // Line by line: a "." that opens a line is doubled.
            out.clear();
            const char* p = block.get();
            const char* end = p + n;
            while (p < end) {
                if (lineStart && *p == '.') out.push_back('.');
                const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
                const char* stop = lf ? lf + 1 : end;
                out.append(p, static_cast<size_t>(stop - p));
                lineStart = lf != nullptr;
                p = stop;
            }
        } else if (last && endOfData) {
            out.assign(data, static_cast<size_t>(n));
        }
        if (last && endOfData) {
            // The end of data goes with the last block: it needs a line break
            // of its own, and one the body already ends with is not doubled.
            if (lastTwo[0] != '\r' || lastTwo[1] != '\n') out += "\r\n";
            out += ".\r\n";
        }
        if (dotStuff || (last && endOfData)) {
            data = out.data();
            length = static_cast<int64_t>(out.size());
        }
        if (last && endOfData) FEndOfDataSent = true;
        handedOut += length;
        handedIn += n;
        // The last block is done once the server has taken it all: only then
        // does the wait for its answer begin.
        // (An empty last block still waits for the blocks before it.)
        if (length > 0 || (last && handedOut > 0))
            WriteAll(data, length, last ? wmUntilTaken : wmFollowPeer, [&](int64_t notTaken) { report(notTaken, false); });
        report(BytesNotTaken(), last);
        if (last) break;
    }
    if (endOfData) {
        AddTranscript(".");
        if (OnLineSent) OnLineSent(this, ".");
    }
    if (OnProgress) OnProgress(this, 0, 0);
}

// ---------------------------------------------------------------------------

void TagSocket::AddTranscript(std::string_view line) {
    if (!TranscriptFile.empty()) FTranscript.emplace_back(line);
}

void TagSocket::WriteTranscript() {
    if (TranscriptFile.empty()) return;
    QSaveFile file(cp1252::ToQString(TranscriptFile));
    if (!file.open(QIODevice::WriteOnly)) return;
    for (const auto& line : FTranscript) {
        file.write(line.data(), static_cast<qint64>(line.size()));
        file.write("\r\n", 2);
    }
    safe_file::Commit(file);
}
