#include "tracking/service/service_http.h"

#include <QHash>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>
#include <deque>

#ifdef __linux__
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace {

const char* Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

bool IsToken(const QByteArray& s) {
    if (s.isEmpty()) return false;
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
    }
    return true;
}

}  // namespace

bool SafeHeaderValue(const QByteArray& value) {
    for (char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u >= 127) return false;
    }
    return true;
}

QByteArray THttpRequest::Header(const QByteArray& lowerName) const {
    for (const auto& h : Headers)
        if (h.first == lowerName) return h.second;
    return QByteArray();
}

QByteArray THttpRequest::Path() const {
    const int q = Target.indexOf('?');
    return q < 0 ? Target : Target.left(q);
}

QByteArray THttpRequest::Query() const {
    const int q = Target.indexOf('?');
    return q < 0 ? QByteArray() : Target.mid(q + 1);
}

THttpAnswer THttpAnswer::Text(int status, const QByteArray& body, const QByteArray& type) {
    THttpAnswer a;
    a.Status = status;
    a.Body = body;
    a.ContentType = type;
    return a;
}

class THttpServer::TConnection : public QObject {
public:
    TConnection(THttpServer* server, QTcpSocket* socket) : QObject(server), FServer(server), FSocket(socket) {
        socket->setParent(this);
        FTimer.setSingleShot(true);
        FTimer.setInterval(server->Limits.IdleMs);
        connect(&FTimer, &QTimer::timeout, this, [this] {
            // Qt tells of bytes written only when the kernel takes more, and
            // the kernel, its send buffer grown to megabytes on a fast link,
            // asks for more only once a third of it is free: a slow reader
            // takes bytes all the time yet may not wake the writer within an
            // idle period. What is still unsent tells whether it took any.
            const qint64 unsent = Unsent();
            if (unsent > 0 && unsent < FUnsentAtStart) {
                StartTimer(FClosing ? kLastChanceMs : -1);
                return;
            }
            Drop();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this] { Read(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { Drop(); });
        // The idle time counts only while nothing moves: an answer that a
        // slow link takes for minutes (a results download of many hits) is
        // sent whole as long as the client keeps taking its bytes.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (FDropping) return;
            if (!FClosing)
                StartTimer(-1);
            else if (FSocket->bytesToWrite() == 0)
                FSocket->disconnectFromHost();
            else
                StartTimer(kLastChanceMs);
        });
        StartTimer(-1);
    }
    ~TConnection() override {
        for (const Pending& p : FPending) FServer->FTickets.remove(p.Ticket);
        if (FWaiting) --FServer->FWaiting;
        FServer->FConnections.remove(this);
    }

    void Answered(quint64 ticket, const THttpAnswer& answer) {
        for (Pending& p : FPending)
            if (p.Ticket == ticket) {
                p.Bytes = Serialise(answer, p.Head, p.Close);
                p.Ready = true;
            }
        Flush();
    }

private:
    // A closing connection's answer may wait this long for the client to take more of it.
    static constexpr int kLastChanceMs = 2000;

    struct Pending {
        quint64 Ticket = 0;
        bool Ready = false, Head = false, Close = false;
        QByteArray Bytes;
    };

    QByteArray Serialise(THttpAnswer answer, bool head, bool& close) {
        QList<QPair<QByteArray, QByteArray>> headers = answer.Headers;
        if (!SafeHeaderValue(answer.ContentType)) answer.ContentType.clear();
        for (const auto& h : headers)
            if (!IsToken(h.first) || !SafeHeaderValue(h.second)) {
                // Text from outside never reaches a header raw: the whole answer goes.
                answer = THttpAnswer::Text(500, "Internal error\r\n");
                headers.clear();
                break;
            }
        if (answer.Status >= 400 && answer.Status != 404 && answer.Status != 403 && answer.Status != 503) close = true;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.Status) + " " + Reason(answer.Status) + "\r\n";
        for (const auto& h : headers) out += h.first + ": " + h.second + "\r\n";
        if (!answer.ContentType.isEmpty()) out += "Content-Type: " + answer.ContentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\n";
        out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        if (!head) out += answer.Body;
        return out;
    }

    void Flush() {
        while (!FPending.empty() && FPending.front().Ready && !FClosing) {
            Pending p = std::move(FPending.front());
            FPending.pop_front();
            FServer->FTickets.remove(p.Ticket);
            FSocket->write(p.Bytes);
            FSocket->flush();  // out now, not at the next turn of the event loop
            if (p.Close) Close();
        }
        CountWaiting();
        if (!FClosing) {
            StartTimer(-1);
            Parse();
        }
    }

    // Keeps the server's count of connections that wait for an answer.
    void CountWaiting() {
        const bool waiting = !FPending.empty();
        if (waiting != FWaiting) FServer->FWaiting += waiting ? 1 : -1;
        FWaiting = waiting;
    }

    void Close() {
        FClosing = true;
        FBuffer.clear();
        StartTimer(kLastChanceMs);  // the answer's last chance to leave
        if (FSocket->bytesToWrite() == 0) FSocket->disconnectFromHost();
    }

    // The bytes of the answers the client has not taken yet: those Qt holds
    // and those the kernel has sent without their acknowledgement or not at all.
    qint64 Unsent() const {
        qint64 unsent = FSocket->bytesToWrite();
#ifdef __linux__
        int queued = 0;
        const qintptr fd = FSocket->socketDescriptor();
        if (fd >= 0 && ::ioctl(int(fd), SIOCOUTQ, &queued) == 0) unsent += queued;
#endif
        return unsent;
    }

    // The idle (or last-chance) period from now, `ms` < 0 for the idle one.
    void StartTimer(int ms) {
        FUnsentAtStart = Unsent();
        if (ms < 0)
            FTimer.start();
        else
            FTimer.start(ms);
    }

    void Drop() {
        if (FDropping) return;
        FDropping = true;
        FSocket->abort();
        deleteLater();
    }

    // A framing error: the answer goes out after those already due, then the connection closes.
    void Refuse(int status, const char* text) {
        FBroken = true;
        FBuffer.clear();
        Pending p;
        p.Ticket = FServer->FNextTicket++;
        p.Close = true;
        THttpAnswer a = THttpAnswer::Text(status, QByteArray(text) + "\r\n");
        if (status == 405) a.Add("Allow", "GET, HEAD");
        p.Bytes = Serialise(a, false, p.Close);
        p.Ready = true;
        FPending.push_back(std::move(p));
        Flush();
    }

    void Read() {
        if (FBroken || FClosing) {
            FSocket->readAll();
            return;
        }
        Parse();
    }

    // Reads no more than one request's worth ahead: the rest waits in the
    // socket, so a client that floods a connection is slowed, not stored.
    void Parse() {
        if (FParsing) return;
        FParsing = true;
        const THttpLimits& lim = FServer->Limits;
        const qint64 cap = qint64(lim.MaxRequestLine) + lim.MaxHeaderBytes + lim.MaxBody + 8;
        while (true) {
            ParseSome();
            if (FBroken || FClosing || FDropping || int(FPending.size()) >= lim.MaxPipelined) break;
            if (FBuffer.size() >= cap || FSocket->bytesAvailable() == 0) break;
            FBuffer += FSocket->read(cap - FBuffer.size());
        }
        FParsing = false;
    }

    void ParseSome() {
        const THttpLimits& lim = FServer->Limits;
        while (!FBroken && !FClosing && int(FPending.size()) < lim.MaxPipelined) {
            if (FBodyLeft > 0) {
                const qint64 take = std::min<qint64>(FBodyLeft, FBuffer.size());
                FRequest.Body += FBuffer.left(int(take));
                FBuffer.remove(0, int(take));
                FBodyLeft -= take;
                if (FBodyLeft > 0) return;
                Deliver();
                continue;
            }
            const int end = FBuffer.indexOf("\r\n\r\n");
            // A line feed without its carriage return is refused at once: a
            // head written with bare line feeds never ends, and would only
            // be closed by the idle time-out.
            const int bare = BareLineFeed(end < 0 ? FBuffer.size() : end);
            if (bare >= 0) return Refuse(400, "Bare line feed");
            if (end < 0) {
                const int line = FBuffer.indexOf("\r\n");
                if ((line < 0 ? FBuffer.size() : line) > lim.MaxRequestLine) return Refuse(414, "Request line too long");
                if (FBuffer.size() > lim.MaxRequestLine + lim.MaxHeaderBytes + 4)
                    return Refuse(431, "Header block too large");
                return;
            }
            const QByteArray head = FBuffer.left(end);
            FBuffer.remove(0, end + 4);
            if (!Head(head)) return;
            if (FBodyLeft == 0) Deliver();
        }
    }

    // The position of the first line feed before `limit` that no carriage
    // return precedes; -1 when none.
    int BareLineFeed(int limit) const {
        for (int at = FBuffer.indexOf('\n'); at >= 0 && at < limit; at = FBuffer.indexOf('\n', at + 1))
            if (at == 0 || FBuffer[at - 1] != '\r') return at;
        return -1;
    }

    // Reads one request head; false when it was refused.
    bool Head(const QByteArray& head) {
        const THttpLimits& lim = FServer->Limits;
        const QList<QByteArray> lines = head.split('\n');
        QList<QByteArray> clean;
        for (int i = 0; i < lines.size(); ++i) {
            QByteArray l = lines[i];
            // The last line lost its CR to the blank line that ends the head.
            if (i + 1 < lines.size()) {
                if (!l.endsWith('\r')) {
                    Refuse(400, "Bare line feed");
                    return false;
                }
                l.chop(1);
            }
            if (l.contains('\r') || l.contains('\0')) {
                Refuse(400, "Malformed header");
                return false;
            }
            clean << l;
        }
        const QByteArray requestLine = clean.value(0);
        if (requestLine.size() > lim.MaxRequestLine) {
            Refuse(414, "Request line too long");
            return false;
        }
        if (head.size() - requestLine.size() > lim.MaxHeaderBytes || clean.size() - 1 > lim.MaxHeaders) {
            Refuse(431, "Header block too large");
            return false;
        }
        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() != 3 || !IsToken(parts[0]) || parts[1].isEmpty() ||
            (parts[1][0] != '/' && parts[1] != "*")) {
            Refuse(400, "Malformed request line");
            return false;
        }
        if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") {
            Refuse(parts[2].startsWith("HTTP/") ? 505 : 400, "Unsupported version");
            return false;
        }
        for (char c : parts[1])
            if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) {
                Refuse(400, "Malformed target");
                return false;
            }
        FRequest = THttpRequest();
        FRequest.Method = parts[0];
        FRequest.Target = parts[1];
        FRequest.Version = parts[2];
        FRequest.Peer = FSocket->peerAddress();
        int lengths = 0;
        qint64 length = 0;
        for (int i = 1; i < clean.size(); ++i) {
            const QByteArray& l = clean[i];
            if (l.startsWith(' ') || l.startsWith('\t')) {
                Refuse(400, "Folded header");  // obsolete line folding
                return false;
            }
            const int colon = l.indexOf(':');
            const QByteArray name = l.left(colon).toLower();
            if (colon <= 0 || !IsToken(name)) {
                Refuse(400, "Malformed header");
                return false;
            }
            const QByteArray value = l.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = !value.isEmpty();
                for (char c : value) ok = ok && c >= '0' && c <= '9';
                length = ok && value.size() < 16 ? value.toLongLong() : -1;
                if (++lengths > 1 || length < 0) {
                    Refuse(400, "Bad Content-Length");
                    return false;
                }
            }
            FRequest.Headers.append(qMakePair(name, value));
        }
        if (!FRequest.Header("transfer-encoding").isNull()) {
            Refuse(lengths ? 400 : 501, "Transfer-Encoding not accepted");
            return false;
        }
        if (FRequest.Version == "HTTP/1.1" && FRequest.Header("host").isNull()) {
            Refuse(400, "Host required");
            return false;
        }
        if (length > lim.MaxBody) {
            Refuse(413, "Body too large");
            return false;
        }
        static const QList<QByteArray> known = {"POST", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH", "CONNECT"};
        if (FRequest.Method != "GET" && FRequest.Method != "HEAD") {
            Refuse(known.contains(FRequest.Method) ? 405 : 501, "Method not served");
            return false;
        }
        const QByteArray connection = FRequest.Header("connection").toLower();
        FRequest.KeepAlive = FRequest.Version == "HTTP/1.1" ? !connection.contains("close")
                                                            : connection.contains("keep-alive");
        FBodyLeft = length;
        return true;
    }

    void Deliver() {
        Pending p;
        p.Ticket = FServer->FNextTicket++;
        p.Head = FRequest.IsHead();
        p.Close = !FRequest.KeepAlive;
        FPending.push_back(p);
        CountWaiting();
        FServer->FTickets.insert(p.Ticket, this);
        FTimer.stop();
        const THttpRequest request = std::move(FRequest);
        FRequest = THttpRequest();
        if (FServer->OnRequest) FServer->OnRequest(request, p.Ticket);
        else Answered(p.Ticket, THttpAnswer::Text(404, "Not found\r\n"));
    }

    THttpServer* FServer;
    QTcpSocket* FSocket;
    QTimer FTimer;
    QByteArray FBuffer;
    THttpRequest FRequest;
    qint64 FBodyLeft = 0;
    std::deque<Pending> FPending;
    bool FBroken = false, FClosing = false, FDropping = false, FParsing = false, FWaiting = false;
    qint64 FUnsentAtStart = 0;  // what was unsent when the timer last started
};

THttpServer::THttpServer(QObject* parent) : QTcpServer(parent) {}

THttpServer::~THttpServer() {
    const QSet<TConnection*> open = FConnections;
    qDeleteAll(open);
}

int THttpServer::ConnectionCount() const { return int(FConnections.size()); }

void THttpServer::incomingConnection(qintptr handle) {
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    if (int(FConnections.size()) >= Limits.MaxConnections) {
        socket->abort();
        delete socket;
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setReadBufferSize(65536);
    FConnections.insert(new TConnection(this, socket));
}

void THttpServer::Answer(quint64 ticket, const THttpAnswer& answer) {
    TConnection* c = FTickets.value(ticket);
    if (c) c->Answered(ticket, answer);
}
