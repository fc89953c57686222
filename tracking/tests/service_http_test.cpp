// The service's HTTP framing in process: the idle time-out and an answer
// that the client reads slowly.
#include "tracking/service/service_http.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A client that takes at most `chunk` bytes every `pauseMs`, as a slow link
// does; returns the bytes it received before the answer was whole, the
// connection closed or `limitMs` passed.
QByteArray ReadSlowly(QTcpSocket& s, qint64 want, int chunk, int pauseMs, int limitMs) {
    QByteArray in;
    QElapsedTimer clock;
    clock.start();
    while (in.size() < want && clock.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        in += s.read(chunk);
        if (s.state() == QAbstractSocket::UnconnectedState && s.bytesAvailable() == 0) break;
        QThread::msleep(pauseMs);
    }
    return in;
}

// A server that answers every request with `body`, and a client with a
// small receive buffer that has asked for it.
struct TDownload {
    TDownload(const QByteArray& body, int idleMs, int clientBuffer) {
        Server.Limits.IdleMs = idleMs;
        Server.OnRequest = [this, body](const THttpRequest&, quint64 ticket) {
            Server.Answer(ticket, THttpAnswer::Text(200, body, "application/octet-stream"));
        };
        Listening = Server.listen(QHostAddress::LocalHost, 0);
        Client.setReadBufferSize(4 * clientBuffer);
        Client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, clientBuffer);
        Client.connectToHost(QHostAddress::LocalHost, Server.serverPort());
        Connected = Client.waitForConnected(3000);
        Client.write("GET /dnl/batch HTTP/1.1\r\nHost: t\r\n\r\n");
    }
    THttpServer Server;
    QTcpSocket Client;
    bool Listening = false, Connected = false;
};

// The idle time counts while nothing moves: an answer far larger than what
// the kernel's buffers hold, read for many idle periods, comes whole; a
// client that stops reading is cut after one idle period.
TEST(ServiceHttp, AnAnswerReadSlowlyIsSentWholeAndAStalledOneIsCut) {
    const QByteArray body(20 * 1024 * 1024, 'h');
    for (const bool stall : {false, true}) {
        TDownload download(body, 1000, 64 * 1024);
        ASSERT_TRUE(download.Listening && download.Connected);
        QTcpSocket& client = download.Client;
        const qint64 head = 200;
        if (!stall) {
            // About 5 MB a second: four seconds, four idle periods. (The
            // kernel wakes a writer only once a good part of its buffer is
            // free, so the bytes move in steps of a fraction of a second.)
            const QByteArray in = ReadSlowly(client, body.size() + head, 128 * 1024, 20, 60000);
            const int end = in.indexOf("\r\n\r\n");
            ASSERT_GT(end, 0);
            EXPECT_TRUE(in.startsWith("HTTP/1.1 200"));
            EXPECT_EQ(in.size() - end - 4, body.size());
        } else {
            // A first few bytes, then nothing taken for several idle
            // periods: what is read afterwards stops short of the answer.
            QByteArray in = ReadSlowly(client, 4096, 4096, 0, 3000);
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 3500)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            in += ReadSlowly(client, body.size() + head, 1024 * 1024, 0, 20000);
            EXPECT_LT(in.size(), body.size());
            EXPECT_EQ(client.state(), QAbstractSocket::UnconnectedState);
        }
    }
}

// The kernel grows the send buffer of a fast link to megabytes and wakes the
// writer only once a third of it is free: a reader slower than that third
// an idle period still takes bytes all the time, and its answer comes whole.
TEST(ServiceHttp, AReaderSlowerThanTheKernelsWakeUpsIsNotTakenForIdle) {
    const QByteArray body(12 * 1024 * 1024, 'h');
    TDownload download(body, 500, 32 * 1024);
    ASSERT_TRUE(download.Listening && download.Connected);
    // About 1.5 MB a second: eight seconds, sixteen idle periods.
    const QByteArray in = ReadSlowly(download.Client, body.size() + 200, 32 * 1024, 20, 60000);
    const int end = in.indexOf("\r\n\r\n");
    ASSERT_GT(end, 0);
    EXPECT_EQ(in.size() - end - 4, body.size());
}

}  // namespace
