// Throughput of the SMTP client: one session sends 10,000 messages of 20 KB,
// one recipient each, to a minimal SMTP sink on loopback (a thread of this
// program speaking plain sockets, so the client is what is measured).
#include "sending/smtp_client.h"

#include <QBuffer>
#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr int kMessages = 10000;
constexpr int kMessageSize = 20 * 1024;

// Answers 250 to everything, 354 to DATA and 221 to QUIT; takes message data
// up to the line holding a single dot.
class TSink {
public:
    TSink() {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(FListen, 4);
        socklen_t len = sizeof a;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this] { Run(); });
    }
    ~TSink() {
        shutdown(FListen, SHUT_RDWR);
        close(FListen);
        FThread.join();
    }
    uint16_t Port() const { return FPort; }
    long Messages() const { return FMessages.load(); }

private:
    void Run() {
        for (;;) {
            int fd = accept(FListen, nullptr, nullptr);
            if (fd < 0) return;
            Serve(fd);
            close(fd);
        }
    }
    static void Write(int fd, const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += size_t(n);
        }
    }
    void Serve(int fd) {
        Write(fd, "220 sink ready\r\n");
        std::string buffer, out;
        bool data = false, dataStart = false;
        static char chunk[1 << 16];
        for (;;) {
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buffer.append(chunk, size_t(n));
            size_t pos = 0;
            out.clear();
            for (;;) {
                if (data) {
                    if (dataStart && buffer.compare(pos, 3, ".\r\n") == 0) {
                        pos += 3;
                    } else {
                        size_t end = buffer.find("\r\n.\r\n", pos);
                        if (end == std::string::npos) {
                            if (buffer.size() - pos > 4) pos = buffer.size() - 4, dataStart = false;
                            break;
                        }
                        pos = end + 5;
                    }
                    data = false;
                    ++FMessages;
                    out += "250 queued\r\n";
                    continue;
                }
                size_t lf = buffer.find('\n', pos);
                if (lf == std::string::npos) break;
                std::string_view line(buffer.data() + pos, lf - pos);
                pos = lf + 1;
                if (line.substr(0, 4) == "DATA") {
                    out += "354 go ahead\r\n";
                    data = dataStart = true;
                } else if (line.substr(0, 4) == "QUIT") {
                    Write(fd, out + "221 bye\r\n");
                    return;
                } else {
                    out += "250 ok\r\n";
                }
            }
            buffer.erase(0, pos);
            if (!out.empty()) Write(fd, out);
        }
    }

    int FListen = -1;
    uint16_t FPort = 0;
    std::thread FThread;
    std::atomic<long> FMessages{0};
};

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

void BM_SmtpSession(benchmark::State& state) {
    TSink sink;
    QByteArray bytes = MakeMessage();
    long sent = 0;
    for (auto _ : state) {
        TSPAM client;
        TSmtpSetup setup;
        setup.Server = "127.0.0.1";
        setup.Port = sink.Port();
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
    }
    state.counters["msg/s"] = benchmark::Counter(double(sent), benchmark::Counter::kIsRate);
    state.counters["MB/s"] =
        benchmark::Counter(double(sent) * kMessageSize / (1024.0 * 1024.0), benchmark::Counter::kIsRate);
    if (sink.Messages() != sent) state.SkipWithError("the sink did not receive every message");
}
BENCHMARK(BM_SmtpSession)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("%d messages of %d bytes, one recipient each, one session, loopback sink\n", kMessages, kMessageSize);
    return 0;
}
