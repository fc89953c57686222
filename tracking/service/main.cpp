// kestrap-tracking [--public-url URL] [--idle-timeout SECONDS] [--sync full|normal] ADDRESS PORT DATAFILE [IPRANGES]
#include "tracking/service/tracking_service.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace {

const char* const kUsage =
    "usage: kestrap-tracking [--public-url URL] [--idle-timeout SECONDS] [--sync full|normal] ADDRESS PORT DATAFILE [IPRANGES]\n"
    "  ADDRESS  an IP address to listen on, or localhost (loopback only)\n"
    "  PORT     0 to 65535 (0: any free port)\n"
    "  --sync   full: an SQLite file syncs each commit to the disk (safe from a system crash);\n"
    "           normal (default): at its checkpoints (safe from the end of the service only)\n"
    "  DATAFILE an SQLite file, or postgresql://user@host:port/database (password in PGPASSWORD or ~/.pgpass)\n";

// Every error of the start ends the service with status 2.
constexpr int kStartError = 2;

// Prints the reason, then the whole usage text. It returns the status, so main can report and
// leave in one statement.
int Usage(const char* why) {
    std::fprintf(stderr, "kestrap-tracking: %s\n%s", why, kUsage);
    return kStartError;
}

// For a start that fails although the arguments read well: the reason alone, without the usage
// text.
int StartError(const QString& why) {
    std::fprintf(stderr, "kestrap-tracking: %s\n", qPrintable(why));
    return kStartError;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString publicUrl;
    int idleSeconds = 15;
    bool syncEachCommit = false;
    // Asked for, the usage is the answer: on the output channel, and no error.
    if (args.contains("--help") || args.contains("-h")) {
        std::printf("%s", kUsage);
        return 0;
    }
    while (!args.isEmpty() && args.first().startsWith("--")) {
        const QString option = args.takeFirst();
        if (args.isEmpty()) return Usage(qPrintable("missing value of " + option));
        // The next word is the value whatever it looks like, even one that begins with "--".
        const QString value = args.takeFirst();
        if (option == "--public-url") {
            publicUrl = value;
        } else if (option == "--idle-timeout") {
            bool ok = false;
            idleSeconds = value.toInt(&ok);
            if (!ok || idleSeconds < 1 || idleSeconds > 3600) return Usage("the idle time-out is 1 to 3600 seconds");
        } else if (option == "--sync") {
            if (value != "full" && value != "normal") return Usage("the sync mode is full or normal");
            syncEachCommit = value == "full";
        } else {
            return Usage(qPrintable("unknown option " + option));
        }
    }
    if (args.size() < 3) return Usage("missing arguments");
    if (args.size() > 4) return Usage("too many arguments");
    bool portOk = false;
    const uint port = args[1].toUInt(&portOk);
    // The range is checked before the cast to quint16 below, which would turn 65536 into 0 and so
    // ask for any free port.
    if (!portOk || port > 65535) return Usage(qPrintable("bad port " + args[1]));
    if (args.size() == 4 && !QFileInfo(args[3]).isReadable())
        return Usage(qPrintable("cannot read the IP ranges file " + args[3]));
    // The address first, the data last: a start refused for its address
    // leaves the data file, and the log a killed service left, untouched.
    TTrackingService service;
    // Must come before Start, which refuses an every-interface address without a public URL and
    // otherwise builds the base address itself.
    if (!publicUrl.isEmpty() && !service.SetPublicUrl(publicUrl))
        return Usage(qPrintable("bad public address " + publicUrl + " (an http or https address with a host name)"));
    // Set before any connection exists, as each one copies the limit when it is made. The longest,
    // 3600 s, gives 3600000 ms, which fits an int.
    service.Limits().IdleMs = idleSeconds * 1000;
    // Open reads this for both database connections, so it must be set first.
    service.SyncEachCommit = syncEachCommit;
    // Returns the port really bound, which differs from the one asked for when that is 0; a result
    // of 0 means failure.
    const quint16 used = service.Start(args[0], quint16(port));
    if (!used) return StartError("cannot listen on " + args[0] + ":" + args[1] + ": " + service.LastError());
    // Without a fourth argument, value(3) is an empty string and Open loads no ranges.
    if (!service.Open(args[2], args.value(3))) return StartError(service.LastError());
    std::printf("%s\n", qPrintable(service.Base()));
    // Output to a pipe is buffered, and exec below does not return while the service runs: without
    // the flush a reader would wait for the address.
    std::fflush(stdout);
    // Start binds localhost to the IPv4 loopback, so the log names that address.
    const QString host = args[0].compare("localhost", Qt::CaseInsensitive) == 0 ? "127.0.0.1" : args[0];
    std::fprintf(stderr, "kestrap-tracking: listening on %s:%u\n", qPrintable(host), unsigned(used));
    return app.exec();
}
