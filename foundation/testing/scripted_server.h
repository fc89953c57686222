#pragma once
// A loopback HTTP peer that answers every connection with one scripted raw
// response and remembers the request lines it received.
#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QStringList>

class TScriptedServer : public QTcpServer {
public:
    QByteArray Response;
    QStringList RequestLines;

    TScriptedServer() {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    FPending[s] += s->readAll();
                    if (!FPending[s].contains("\r\n\r\n")) return;
                    RequestLines << QString::fromLatin1(FPending[s].left(FPending[s].indexOf("\r\n")));
                    s->write(Response);
                    s->flush();
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString Url(const QString& path = "/") const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path); }

    static QByteArray Answer(int status, const QByteArray& body, bool withLength = true) {
        QByteArray r = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\nConnection: close\r\n";
        if (withLength) r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return r + "\r\n" + body;
    }

private:
    QHash<QTcpSocket*, QByteArray> FPending;
};
