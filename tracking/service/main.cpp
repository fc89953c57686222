// kestrap-tracking ADDRESS PORT DATAFILE [IPRANGES]
#include "tracking/service/tracking_service.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: kestrap-tracking ADDRESS PORT DATAFILE [IPRANGES]\n");
        return 2;
    }
    TTrackingService service(args[3], args.value(4));
    if (!service.IsReady()) {
        std::fprintf(stderr, "kestrap-tracking: %s\n", qPrintable(service.LastError()));
        return 1;
    }
    const quint16 port = service.Start(args[1], quint16(args[2].toUInt()));
    if (!port) {
        std::fprintf(stderr, "kestrap-tracking: cannot listen on %s:%s\n", qPrintable(args[1]), qPrintable(args[2]));
        return 1;
    }
    std::printf("%s\n", qPrintable(service.Base()));
    std::fflush(stdout);
    return app.exec();
}
