/*
 * Plays the server side of a mail dialogue for the tests, one script per connection. Incoming
 * bytes gather in OnReadable, which cuts them into command lines or, after a 354 reply, into one
 * message body, notes them in Received or Bodies, and hands the next scripted or Responder answer
 * to Reply. Reply interprets the special replies and is the only place that writes to a socket. It
 * all runs on the event loop, so the loop must turn for the server to act, and connections are
 * kept until the server is destroyed.
 */
#include "smtp_test_server.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

struct TScriptServer::TConnection {
    QTcpSocket* Socket = nullptr;
    TScript Script;
    size_t Step = 0;
    bool InData = false;
    QByteArray Buffer;
    QByteArray Body;
};

TScriptServer::TScriptServer(std::vector<TScript> sessions) : FSessions(std::move(sessions)) {
    connect(&FServer, &QTcpServer::newConnection, this, &TScriptServer::OnConnection);
    FServer.listen(QHostAddress::LocalHost, 0);
}

TScriptServer::~TScriptServer() {
    for (auto* c : FConnections) {
        // Signals are cut off before abort(), so none reaches OnReadable during destruction.
        c->Socket->disconnect(this);
        c->Socket->abort();
        delete c->Socket;
        delete c;
    }
}

void TScriptServer::OnConnection() {
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
        auto* c = new TConnection;
        c->Socket = socket;
        // The socket leaves the QTcpServer's ownership; the destructor deletes it.
        socket->setParent(nullptr);
        // Connections past the last script replay it. With no scripts at all, the greeting is "220
        // ready" and lines get "503 end of script" unless Responder is set.
        c->Script = FNext < FSessions.size() ? FSessions[FNext] : (FSessions.empty() ? TScript{} : FSessions.back());
        ++FNext;
        FConnections.push_back(c);
        Received.push_back("<connect>");
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { OnReadable(c); });
        const std::string greeting = c->Script.empty() ? "220 ready" : c->Script[0];
        c->Step = 1;
        Reply(c, greeting);
    }
}

void TScriptServer::Answer(const std::string& reply) {
    if (!FConnections.empty()) Reply(FConnections.back(), reply);
}

void TScriptServer::Reply(TConnection* c, const std::string& reply) {
    if (reply == "!silent") return;
    if (reply.rfind("!slow:", 0) == 0) {
        // "!slow:200:250 ok" has its second colon at index 9: 200 ms, then "250 ok", which may
        // itself be a special reply.
        const size_t colon = reply.find(':', 6);
        const int ms = std::stoi(reply.substr(6, colon - 6));
        QTimer::singleShot(ms, this, [this, c, rest = reply.substr(colon + 1)] {
            if (c->Socket->state() == QAbstractSocket::ConnectedState) Reply(c, rest);
        });
        return;
    }
    if (reply == "!close") {
        c->Socket->disconnectFromHost();
        return;
    }
    if (reply == "!reset" || reply.rfind("!rawreset:", 0) == 0) {
        // Only the longer form passes, as "!reset" has 6 characters; the flush matters because
        // abort() discards unsent bytes.
        if (reply.size() > 10) {
            c->Socket->write(reply.data() + 10, static_cast<qint64>(reply.size()) - 10);
            c->Socket->flush();
        }
        // Closed with a zero linger: the peer gets a reset, not an end of stream.
        const linger off{1, 0};
        ::setsockopt(static_cast<int>(c->Socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &off, sizeof off);
        c->Socket->abort();
        return;
    }
    if (reply.rfind("!rawclose:", 0) == 0) {
        c->Socket->write(reply.data() + 10, static_cast<qint64>(reply.size()) - 10);
        c->Socket->disconnectFromHost();
        return;
    }
    if (reply.rfind("!raw:", 0) == 0) {
        c->Socket->write(reply.data() + 5, static_cast<qint64>(reply.size()) - 5);
    } else {
        c->Socket->write(reply.data(), static_cast<qint64>(reply.size()));
        c->Socket->write("\r\n");
    }
    c->Socket->flush();
    if (reply.rfind("354", 0) == 0) c->InData = true;
}

void TScriptServer::OnReadable(TConnection* c) {
    c->Buffer += c->Socket->readAll();
    for (;;) {
        if (c->Socket->state() != QAbstractSocket::ConnectedState) return;
        if (c->InData) {
            // The body ends with a line holding a single dot.
            const QByteArray all = c->Body + c->Buffer;
            // The value -2 makes bodyEnd 0 when the dot line opens the data, and keeps that case
            // apart from -1, not found. For "hi\r\n.\r\n" end is 2, the body is the first 4 bytes
            // and the rest starts at 7.
            const qsizetype end = all.startsWith(".\r\n") ? -2 : all.indexOf("\r\n.\r\n");
            if (end == -1) {
                c->Body = all;
                c->Buffer.clear();
                return;
            }
            const qsizetype bodyEnd = end + 2;
            Bodies.push_back(all.left(bodyEnd));
            c->Buffer = all.mid(bodyEnd + 3);
            c->Body.clear();
            c->InData = false;
            Received.push_back("<data>");
        } else {
            const qsizetype lf = c->Buffer.indexOf('\n');
            if (lf < 0) return;
            std::string line = c->Buffer.left(lf).toStdString();
            c->Buffer.remove(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            Received.push_back(line);
            if (line == "QUIT") {
                Reply(c, "221 bye");
                c->Socket->disconnectFromHost();
                return;
            }
        }
        const std::string reply = Responder ? Responder(Received.back())
                                  : c->Step < c->Script.size() ? c->Script[c->Step] : "503 end of script";
        ++c->Step;
        Reply(c, reply);
    }
}
