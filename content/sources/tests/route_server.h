/*
 * Plays the remote side inside the test process. It listens from construction on a port the system
 * picks, and Url builds the matching address. Routes is looked up anew for each request, so a test
 * can change an answer between two requests.
 */
#pragma once
// A loopback HTTP or HTTPS peer that answers by path: a raw response per
// path, or silence for a stalled server. Counts the requests per path.
#include <QFile>
#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

class TRouteServer : public QTcpServer {
public:
    QHash<QString, QByteArray> Routes;  // path -> raw response; missing: no answer
    QHash<QString, int> Hits;

    // `certName`: "trusted" or "untrusted" in the test data for HTTPS.
    explicit TRouteServer(const QString& certName = QString())
    {
        if (!certName.isEmpty()) {
            FCert = QSslCertificate(Read(certName + ".pem"));
            FKey = QSslKey(Read(certName + ".key"), QSsl::Rsa);
        }
        listen(QHostAddress::LocalHost, 0);
    }
    QString Url(const QString& path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(FCert.isNull() ? "http" : "https").arg(serverPort()).arg(path);
    }
    static QByteArray Read(const QString& name)
    {
        QFile f(QStringLiteral(KESTRAP_TEST_DATA_DIR "/") + name);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    static QByteArray Answer(int status, const QByteArray& body, const QByteArray& extra = {})
    {
        // `extra` takes whole header lines, each with its own "\r\n"; without it the next header
        // would run into them.
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/html\r\nConnection: close\r\n" + extra +
               "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto* s = new QSslSocket(this);
        s->setSocketDescriptor(handle);
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
            // A request may arrive in pieces, so they are gathered until the blank line that ends
            // the headers.
            FPending[s] += s->readAll();
            if (!FPending[s].contains("\r\n\r\n"))
                return;
            const QByteArray line = FPending[s].left(FPending[s].indexOf("\r\n"));
            // "GET /ok HTTP/1.1" gives "/ok".
            const QString path = QString::fromLatin1(line.split(' ').value(1));
            // Counted before the route is looked up, so a test can wait for a stalled request to
            // arrive.
            ++Hits[path];
            FPending[s].clear();
            if (!Routes.contains(path))
                return;  // stalled
            s->write(Routes[path]);
            s->flush();
            s->disconnectFromHost();
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        if (!FCert.isNull()) {
            s->setLocalCertificate(FCert);
            s->setPrivateKey(FKey);
            s->startServerEncryption();
        }
    }

private:
    QSslCertificate FCert;
    QSslKey FKey;
    QHash<QTcpSocket*, QByteArray> FPending;
};
