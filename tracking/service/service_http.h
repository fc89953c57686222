#pragma once
// The HTTP/1.1 framing of the tracking service. Every mail reader that shows
// a tracked message reaches it, so the framing is strict and bounded: the
// request line, the header block, the header count, the body and the time a
// connection may stay idle all have limits; conflicting or malformed framing
// is refused with 400 and the connection closed; only GET and HEAD are served.
//
// A request is handed over with a ticket; the answer may come later (after
// the hits it records are committed) and answers go out in request order on
// each connection. Header values are checked when the answer is written: a
// value that is not plain visible ASCII never reaches the wire.
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <functional>

struct THttpLimits {
    int MaxRequestLine = 8192;   // 414 beyond
    int MaxHeaderBytes = 16384;  // 431 beyond
    int MaxHeaders = 64;         // 431 beyond
    qint64 MaxBody = 65536;      // 413 beyond
    int IdleMs = 15000;          // a request head must be complete within this time, and an answer
                                 // being sent must move within it
    int MaxConnections = 4096;   // further connections are closed at once
    int MaxPipelined = 32;       // unanswered requests read ahead on one connection
};

struct THttpRequest {
    QByteArray Method, Target, Version;
    QList<QPair<QByteArray, QByteArray>> Headers;  // names in lower case
    QByteArray Body;
    QHostAddress Peer;
    bool KeepAlive = true;

    QByteArray Header(const QByteArray& lowerName) const;
    QByteArray Path() const;   // the raw target before "?"
    QByteArray Query() const;  // the raw target after "?"
    bool IsHead() const { return Method == "HEAD"; }
};

struct THttpAnswer {
    int Status = 200;
    QByteArray ContentType;
    QByteArray Body;
    QList<QPair<QByteArray, QByteArray>> Headers;

    void Add(const QByteArray& name, const QByteArray& value) { Headers.append(qMakePair(name, value)); }
    static THttpAnswer Text(int status, const QByteArray& body, const QByteArray& type = "text/plain; charset=utf-8");
};

// True for a header value that can go on the wire as it is.
bool SafeHeaderValue(const QByteArray& value);

class THttpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit THttpServer(QObject* parent = nullptr);
    ~THttpServer() override;

    THttpLimits Limits;
    // Called for every well-formed request; answer it through Answer.
    std::function<void(const THttpRequest& request, quint64 ticket)> OnRequest;
    // Answers a request; a ticket whose connection has gone is ignored.
    void Answer(quint64 ticket, const THttpAnswer& answer);
    int ConnectionCount() const;
    // True when every open connection waits for the answer of a request it sent.
    bool AllWaiting() const { return FWaiting == int(FConnections.size()); }

protected:
    void incomingConnection(qintptr handle) override;

private:
    class TConnection;
    friend class TConnection;
    quint64 FNextTicket = 1;
    QHash<quint64, TConnection*> FTickets;
    QSet<TConnection*> FConnections;
    int FWaiting = 0;  // connections with an unanswered request
};
