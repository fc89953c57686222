// Load on the tracking service: 50 clients on loopback, each on its own
// kept-alive connection, send signed opening hits (20,000 in all) as fast as
// the answers come; prints hits per second and the 50th and 99th percentile
// of the answer time. The data file is on disk (the build folder's temporary
// folder) unless --memory-dir names another folder (a tmpfs, for example).
//
//   bench_tracking [--reference OLD_BINARY] [--memory-dir DIR] [--sync full|normal]
//
// With --reference, the same load runs against that build of the service in
// the same run (an older kestrap-tracking, for the figure beside this one).
// --sync goes to this build only (the service's default when absent).
#include "foundation/digests.h"

#include <QCoreApplication>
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
};

TFigures Load(const QString& binary, const QString& folder, const QStringList& options = {}) {
    TFigures f;
    QProcess service;
    service.start(binary, options + QStringList{"127.0.0.1", "0", QDir(folder).filePath("bench.sqlite")});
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
    const std::string setup = "GET /checkregister.asp?Prd=KX&CampaignID=" + EncodeTrackingParam("BENCH", true) +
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
            const std::string param = "02\t" + MD5Base64(std::to_string(c) + "-" + std::to_string(i)) + "\tBENCH\t-1\t-1";
            requests[size_t(c)].push_back("GET /hit?" + EncodeTrackingParam(param, true) + "&s=" +
                                          TrackedLinkSignature(key, param) + " HTTP/1.1\r\nHost: b\r\n\r\n");
        }
    std::vector<std::vector<double>> times(kClients);
    std::atomic<int> failed{0};
    QElapsedTimer clock;
    clock.start();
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
    std::printf("%-34s %8.0f hits/s   p50 %7.2f ms   p99 %7.2f ms   failed %d\n", what, f.HitsPerSecond, f.P50, f.P99,
                f.Failed);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString reference, memory, sync;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--reference") reference = args[i + 1];
        else if (args[i] == "--memory-dir") memory = args[i + 1];
        else if (args[i] == "--sync") sync = args[i + 1];
    }
    const QString binary = QCoreApplication::applicationDirPath() + "/../bin/kestrap-tracking";
    QTemporaryDir disk(memory.isEmpty() ? QCoreApplication::applicationDirPath() + "/tracking-XXXXXX"
                                        : memory + "/tracking-XXXXXX");
    std::printf("%d clients, %d signed opening hits, data file in %s\n", kClients, kHits, qPrintable(disk.path()));
    QDir().mkpath(disk.filePath("this"));
    const QStringList options = sync.isEmpty() ? QStringList() : QStringList{"--sync", sync};
    Print(sync.isEmpty() ? "kestrap-tracking (this build)" : qPrintable("kestrap-tracking (this build, " + sync + ")"),
          Load(binary, disk.filePath("this"), options));
    if (!reference.isEmpty()) {
        QDir().mkpath(disk.filePath("reference"));
        Print("reference build", Load(reference, disk.filePath("reference")));
    }
    return 0;
}
