#pragma once
// A real HTTP server on loopback that counts its requests, and services that
// answer the model's questions from a script.
#include "content/content_model.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <string>

class TinyHttpServer : public QObject {
public:
    std::map<std::string, QByteArray> Pages;  // by path
    int Requests = 0;

    TinyHttpServer() {
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = FServer.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    FBuffers[s] += s->readAll();
                    const QByteArray& b = FBuffers[s];
                    if (!b.contains("\r\n\r\n")) return;
                    ++Requests;
                    const QByteArray path = b.split(' ').value(1);
                    auto it = Pages.find(path.toStdString());
                    QByteArray body = it == Pages.end() ? QByteArray("missing") : it->second;
                    QByteArray head = it == Pages.end() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n";
                    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
                    s->write(head + body);
                    s->disconnectFromHost();
                    FBuffers.erase(s);
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(FServer.serverPort()) + path;
    }

private:
    QTcpServer FServer;
    std::map<QTcpSocket*, QByteArray> FBuffers;
};

// A fetcher for tests that must not reach the network.
class NoNet : public TContentFetcher {
public:
    bool Fetch(std::vector<TFetchItem>&, bool) override { return false; }
};

class ScriptedServices : public TContentServices {
public:
    bool YesAnswer = true;
    bool NameGiven = true;
    std::string NameAnswer;
    int Questions = 0;
    int Modified = 0;
    std::vector<std::string> Outside;
    bool AskYesNo(std::string_view, std::string_view) override { return ++Questions, YesAnswer; }
    bool AskFileName(std::string_view, std::string& value) override {
        if (NameGiven) value = NameAnswer;
        return NameGiven;
    }
    void TellOutsideFiles(const std::vector<std::string>& files) override { Outside = files; }
    void CampaignModified() override { ++Modified; }
};

inline void WriteTestFile(const std::string& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

inline QByteArray ReadTestFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
