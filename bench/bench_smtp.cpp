// Throughput of the SMTP client: one session sends 10,000 messages of 20 KB,
// one recipient each, to an SMTP sink on loopback. Where the mail system's
// test tools are installed (smtp-sink and smtp-source), the sink is
// smtp-sink and smtp-source sends the same load to it in the same run, as
// the reference ("smtp-source -d -s 1 -m 10000 -l 20480"); otherwise the
// sink is a thread of this program and the reference figure is skipped. Each
// figure is the best of two rounds.
#include "sending/smtp_client.h"
#include "smtp_sink.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <memory>
#include <thread>

namespace {

constexpr int kMessages = 10000;
constexpr int kMessageSize = 20 * 1024;

QByteArray MakeMessage() {
    QByteArray m = "From: <bench@example.org>\r\nTo: <to@example.org>\r\nSubject: benchmark\r\n"
                   "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n\r\n";
    int line = 0;
    while (m.size() < kMessageSize - 80) {
        // Every tenth line opens with a dot, so the stuffing path is exercised.
        m += (line % 10 == 0 ? "." : "x") + QByteArray(73, char('a' + line % 26)) + "\r\n";
        ++line;
    }
    m += QByteArray(kMessageSize - m.size(), 'z');
    return m;
}

// The mail system's test tools, when installed (they sit in sbin).
QString FindTool(const char* name) {
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/local/sbin"});
}

// A port free now on loopback (for smtp-sink, which needs one named).
uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// smtp-sink on loopback for the whole run, stopped (only it) at the end.
class TPeerSink {
public:
    bool Start() {
        const QString sink = FindTool("smtp-sink");
        if (sink.isEmpty() || FindTool("smtp-source").isEmpty()) return false;
        FPort = FreePort();
        QStringList args;
        if (geteuid() == 0) args << "-u" << "nobody";  // it refuses to keep root's rights
        args << QString("127.0.0.1:%1").arg(FPort) << "256";
        FProcess.start(sink, args);
        if (!FProcess.waitForStarted(5000)) return false;
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", FPort);
            if (probe.waitForConnected(100)) {
                probe.abort();
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    }
    ~TPeerSink() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(3000)) FProcess.kill(), FProcess.waitForFinished(3000);
        }
    }
    uint16_t Port() const { return FPort; }

private:
    QProcess FProcess;
    uint16_t FPort = 0;
};

struct TFigures {
    double OursMs = 0;
    double PeerMs = -1;  // -1: not measured
    bool PeerSink = false;
};
TFigures& Figures() {
    static TFigures f;
    return f;
}

// One session of kMessages messages; the number the server accepted.
long SendAll(uint16_t port, const QByteArray& source) {
    QByteArray bytes = source;
    long sent = 0;
    TSPAM client;
    TSmtpSetup setup;
    setup.Server = "127.0.0.1";
    setup.Port = port;
    setup.Sender = "bench@example.org";
    client.Setup(setup);
    client.Open();
    for (int i = 0; i < kMessages; ++i) {
        TSmtpAddressList list{{"to@example.org"}};
        QBuffer message(&bytes);
        message.open(QIODevice::ReadOnly);
        client.Send(list, message);
        if (list[0].State == asSent) ++sent;
    }
    client.Close();
    return sent;
}

void BM_SmtpSession(benchmark::State& state) {
    TPeerSink peer;
    std::unique_ptr<TSink> own;
    const bool peerSink = peer.Start();
    if (!peerSink) own = std::make_unique<TSink>();
    const uint16_t port = peerSink ? peer.Port() : own->Port();
    QByteArray bytes = MakeMessage();
    long sent = 0;
    // The machine may be shared: both figures are the best of two rounds,
    // taken in turn on the same sink.
    auto best = [](double& kept, double ms) { kept = kept <= 0 ? ms : std::min(kept, ms); };
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            QElapsedTimer timer;
            timer.start();
            sent += SendAll(port, bytes);
            best(Figures().OursMs, double(timer.nsecsElapsed()) / 1e6);
            if (!peerSink) continue;
            QProcess source;
            timer.restart();
            source.start(FindTool("smtp-source"), {"-d", "-s", "1", "-m", QString::number(kMessages), "-l",
                                                   QString::number(kMessageSize), QString("127.0.0.1:%1").arg(port)});
            if (source.waitForFinished(600000) && source.exitStatus() == QProcess::NormalExit &&
                source.exitCode() == 0)
                best(Figures().PeerMs, double(timer.nsecsElapsed()) / 1e6);
        }
    }
    Figures().PeerSink = peerSink;
    state.counters["msg/s"] = benchmark::Counter(double(sent), benchmark::Counter::kIsRate);
    state.counters["MB/s"] =
        benchmark::Counter(double(sent) * kMessageSize / (1024.0 * 1024.0), benchmark::Counter::kIsRate);
    if (sent != 2 * kMessages * long(state.iterations())) state.SkipWithError("the sink did not accept every message");
    if (own && own->Messages() != sent) state.SkipWithError("the sink did not receive every message");
}
BENCHMARK(BM_SmtpSession)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const TFigures& f = Figures();
    std::printf("%d messages of %d bytes, one recipient each, one session, sink: %s\n", kMessages, kMessageSize,
                f.PeerSink ? "smtp-sink on loopback" : "a thread of this program on loopback");
    if (f.OursMs > 0) std::printf("  %-28s %10.1f ms %10.0f msg/s\n", "kestrap", f.OursMs, kMessages * 1000.0 / f.OursMs);
    if (f.PeerMs > 0) {
        std::printf("  %-28s %10.1f ms %10.0f msg/s\n", "peer: smtp-source -d -s 1", f.PeerMs,
                    kMessages * 1000.0 / f.PeerMs);
        std::printf("  kestrap sends at %.2fx the rate of smtp-source\n", f.PeerMs / f.OursMs);
    } else {
        std::printf("  peer: skipped (smtp-sink and smtp-source are not installed)\n");
    }
    return 0;
}
