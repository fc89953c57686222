// Load on the tracking service: 50 clients on loopback, each on its own
// kept-alive connection, send signed opening hits (20,000 in all) as fast as
// the answers come; prints hits per second and the 50th and 99th percentile
// of the answer time. The data file is on disk (the build folder's temporary
// folder) unless --memory-dir names another folder (a tmpfs, for example).
// The load runs twice: alone, then with a program that queries, downloads and
// deletes the results every 0.2 s meanwhile (its deletions that failed and the
// hits it was handed are printed too).
//
//   bench_tracking [--reference OLD_BINARY] [--memory-dir DIR] [--sync full|normal] [--postgres URL]
//
// With --reference, the same load runs against that build of the service in
// the same run (an older kestrap-tracking, for the figure beside this one).
// --sync goes to this build only (the service's default when absent).
// --postgres runs this build on that PostgreSQL database instead of a file
// ("postgresql://user@host:port/database"); each run takes a campaign of its own.
#include "foundation/digests.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kClients = 50;
constexpr int kHits = 20000;
const char* kSecret = "0123456789abcdef0123456789abcdef";

int Connect(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// One request on a kept-alive connection; the status, 0 on a broken connection.
int Exchange(int fd, const std::string& request, std::string& body, std::string& buffer) {
    if (write(fd, request.data(), request.size()) != ssize_t(request.size())) return 0;
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return 0;
        buffer.append(chunk, size_t(n));
    }
    const std::string head = buffer.substr(0, end);
    size_t length = 0;
    const size_t at = head.find("Content-Length:");
    if (at != std::string::npos) length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
    while (buffer.size() < end + 4 + length) {
        char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return 0;
        buffer.append(chunk, size_t(n));
    }
    body = buffer.substr(end + 4, length);
    buffer.erase(0, end + 4 + length);
    return std::atoi(head.c_str() + 9);
}

struct TFigures {
    double HitsPerSecond = 0, P50 = 0, P99 = 0;
    int Failed = 0;
    int Rounds = 0, DeletionsFailed = 0;  // the reader's
    long long HandedOut = 0;
};

// One request on a connection of its own with the campaign's secret; the status.
int Ask(uint16_t port, const std::string& target, std::string& body) {
    const int fd = Connect(port);
    if (fd < 0) return 0;
    std::string in;
    const int status = Exchange(fd, "GET " + target + " HTTP/1.1\r\nHost: b\r\nX-Tracking-Secret: " + kSecret +
                                        "\r\nConnection: close\r\n\r\n",
                                body, in);
    close(fd);
    return status;
}

// The program's round: the results query, the download of the batch and its deletion.
void ReaderRound(uint16_t port, const std::string& campaign, TFigures& f) {
    std::string body;
    if (Ask(port, "/cmd?" + EncodeTrackingParam("01\tGetResults\t" + campaign, true), body) != 200) return;
    const size_t count = body.find("Count: "), name = body.find("\r\n", count);
    if (count == std::string::npos || name == std::string::npos || std::atoi(body.c_str() + count + 7) <= 0) return;
    const std::string encoded = body.substr(name + 2, body.find("\r\n", name + 2) - name - 2);
    const std::string batch = DecodeTrackingParam(encoded, true);
    std::string lines;
    if (Ask(port, "/dnl/" + encoded, lines) != 200) return;
    for (char c : lines) f.HandedOut += c == '\n';
    ++f.Rounds;
    if (Ask(port, "/cmd?" + EncodeTrackingParam("01\tDelResults\t" + campaign + "\t" + batch, true), body) != 200 ||
        body != "DelResults : OK.\r\n")
        ++f.DeletionsFailed;
}

TFigures Load(const QString& binary, const QString& data, const QStringList& options = {}, bool reader = false) {
    TFigures f;
    // A campaign of each run's own: a database kept between runs holds the earlier ones.
    const std::string campaign = "BENCH" + std::to_string(QDateTime::currentMSecsSinceEpoch());
    QProcess service;
    service.start(binary, options + QStringList{"127.0.0.1", "0", data});
    if (!service.waitForReadyRead(15000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(binary));
        f.Failed = -1;
        return f;
    }
    const QByteArray base = service.readLine().trimmed();
    const uint16_t port = uint16_t(QString::fromLatin1(base).section(':', 2).section('/', 0, 0).toUInt());
    // The set-up, with the credential (an earlier service ignores it).
    std::string body, buffer;
    const int fd = Connect(port);
    const std::string setup = "GET /checkregister.asp?Prd=KX&CampaignID=" + EncodeTrackingParam(campaign, true) +
                              "&Lng=en HTTP/1.1\r\nHost: b\r\nX-Tracking-Secret: " + kSecret + "\r\n\r\n";
    Exchange(fd, setup, body, buffer);
    close(fd);
    const std::string answer = DecodeTrackingParam(body, false);
    const size_t k = answer.find("|Key=");
    const std::string key = k == std::string::npos ? std::string() : answer.substr(k + 5, answer.find('|', k + 5) - k - 5);
    if (key.empty()) {
        std::fprintf(stderr, "no key from %s\n", qPrintable(binary));
        f.Failed = -1;
        return f;
    }
    // The requests are made before the clock starts: only the service is timed.
    std::vector<std::vector<std::string>> requests(kClients);
    for (int c = 0; c < kClients; ++c)
        for (int i = 0; i < kHits / kClients; ++i) {
            const std::string param =
                "02\t" + MD5Base64(std::to_string(c) + "-" + std::to_string(i)) + "\t" + campaign + "\t-1\t-1";
            requests[size_t(c)].push_back("GET /hit?" + EncodeTrackingParam(param, true) + "&s=" +
                                          TrackedLinkSignature(key, param) + " HTTP/1.1\r\nHost: b\r\n\r\n");
        }
    std::vector<std::vector<double>> times(kClients);
    std::atomic<int> failed{0};
    QElapsedTimer clock;
    clock.start();
    std::atomic<bool> loading{true};
    std::thread program;
    if (reader)
        program = std::thread([&] {
            while (loading) {
                ReaderRound(port, campaign, f);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            const int s = Connect(port);
            std::string b, in;
            for (const std::string& request : requests[size_t(c)]) {
                QElapsedTimer t;
                t.start();
                if (Exchange(s, request, b, in) != 200) ++failed;
                times[size_t(c)].push_back(double(t.nsecsElapsed()) / 1e6);
            }
            close(s);
        });
    for (std::thread& t : clients) t.join();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    loading = false;
    if (program.joinable()) {
        program.join();
        ReaderRound(port, campaign, f);  // what came after its last round
    }
    service.kill();
    service.waitForFinished(5000);
    std::vector<double> all;
    for (const auto& v : times) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    f.HitsPerSecond = double(all.size()) / seconds;
    f.P50 = all[all.size() / 2];
    f.P99 = all[all.size() * 99 / 100];
    f.Failed = failed;
    return f;
}

void Print(const char* what, const TFigures& f) {
    if (f.Failed < 0) return;
    std::printf("%-44s %8.0f hits/s   p50 %7.2f ms   p99 %7.2f ms   failed %d\n", what, f.HitsPerSecond, f.P50, f.P99,
                f.Failed);
    if (f.Rounds)
        std::printf("%-44s %d rounds, %d deletions failed, %lld hits handed out of %d\n", "  reader:", f.Rounds,
                    f.DeletionsFailed, f.HandedOut, kHits);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString reference, memory, sync, postgres;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--reference") reference = args[i + 1];
        else if (args[i] == "--memory-dir") memory = args[i + 1];
        else if (args[i] == "--sync") sync = args[i + 1];
        else if (args[i] == "--postgres") postgres = args[i + 1];
    }
    const QString binary = QCoreApplication::applicationDirPath() + "/../bin/kestrap-tracking";
    QTemporaryDir disk(memory.isEmpty() ? QCoreApplication::applicationDirPath() + "/tracking-XXXXXX"
                                        : memory + "/tracking-XXXXXX");
    std::printf("%d clients, %d signed opening hits, data file in %s\n", kClients, kHits, qPrintable(disk.path()));
    QDir().mkpath(disk.filePath("this"));
    const QStringList options = sync.isEmpty() ? QStringList() : QStringList{"--sync", sync};
    const QString name = postgres.isEmpty() ? sync.isEmpty() ? QString("kestrap-tracking (this build)")
                                                             : "kestrap-tracking (this build, " + sync + ")"
                                            : QString("kestrap-tracking (this build, PostgreSQL)");
    auto data = [&](const QString& file) { return postgres.isEmpty() ? disk.filePath(file) : postgres; };
    Print(qPrintable(name), Load(binary, data("this/bench.sqlite"), options));
    Print(qPrintable(name + ", a reader"), Load(binary, data("this/reader.sqlite"), options, true));
    if (!reference.isEmpty()) {
        QDir().mkpath(disk.filePath("reference"));
        Print("reference build", Load(reference, disk.filePath("reference/bench.sqlite")));
    }
    return 0;
}
