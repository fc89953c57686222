#pragma once
// An HTTPS server on loopback with the test certificate of tests/data,
// serving fixed bodies by path, and the certificate made trusted.
#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <map>

namespace https_test {

inline QByteArray ReadData(const char* name)
{
    QFile f(QStringLiteral(KESTRAP_SOURCE_DIR "/app/shell/core/tests/data/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An HTTPS server serving fixed bodies by path.
class HttpsServer : public QSslServer {
public:
    std::map<QByteArray, QByteArray> Bodies;
    HttpsServer()
    {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(QSslCertificate(ReadData("update_test.crt")));
        conf.setPrivateKey(QSslKey(ReadData("update_test.key"), QSsl::Rsa));
        setSslConfiguration(conf);
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* s = nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray path = s->readAll().split(' ').value(1);
                    auto it = Bodies.find(path);
                    const QByteArray body = it == Bodies.end() ? QByteArray("missing") : it->second;
                    s->write((it == Bodies.end() ? "HTTP/1.0 404 Not Found\r\n" : "HTTP/1.0 200 OK\r\n")
                             + QByteArray("Content-Length: ") + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
        });
        listen(QHostAddress::LocalHost);
    }
    QString Url(const char* path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(path)); }
    // An update answer at "/answer.txt" naming the installer at `path` with
    // the digest of `announced`; `served` is what the installer's address gives.
    void ServeUpdate(const char* path, const QByteArray& served, const QByteArray& announced)
    {
        Bodies[path] = served;
        Bodies["/answer.txt"] = "State=1\nInstaller=" + Url(path).toUtf8() + "\nSHA256="
                                + QCryptographicHash::hash(announced, QCryptographicHash::Sha256).toHex() + "\n";
    }
    void ServeUpdate(const char* path, const QByteArray& installer) { ServeUpdate(path, installer, installer); }
};

// Trusts the test certificate as an authority while it lives.
class TrustTestCertificate {
public:
    TrustTestCertificate()
    {
        FSaved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration conf = FSaved;
        conf.addCaCertificate(QSslCertificate(ReadData("update_test.crt")));
        QSslConfiguration::setDefaultConfiguration(conf);
    }
    ~TrustTestCertificate() { QSslConfiguration::setDefaultConfiguration(FSaved); }

private:
    QSslConfiguration FSaved;
};

}  // namespace https_test
