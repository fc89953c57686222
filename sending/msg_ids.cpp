#include "sending/msg_ids.h"

#include "foundation/util.h"

#include <QHostInfo>
#include <QSysInfo>

#include <chrono>
#include <cstdio>

TMsgRandom::TMsgRandom()
    : FEngine(static_cast<std::uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count())) {}

int TMsgRandom::Next(int range) {
    if (range <= 1) return 0;
    return std::uniform_int_distribution<int>(0, range - 1)(FEngine);
}

std::string GetMessageIdHost() {
    std::string host = QSysInfo::machineHostName().toStdString();
    const std::size_t dot = host.find('.');
    std::string domain = QHostInfo::localDomainName().toStdString();
    if (dot != std::string::npos) {
        // Already a full name: its own domain part counts.
        if (domain.empty()) return host;
        host.resize(dot);
    }
    if (!host.empty()) return domain.empty() ? host : host + "." + domain;
    std::string computer = LowerAscii(QSysInfo::machineHostName().toStdString().substr(0, 15));
    return computer.empty() ? std::string("localhost") : computer;
}

std::string MakeMessageId(std::string_view host, const QDateTime& utc, TMsgRandom& random) {
    const QDateTime when = utc.isValid() ? utc.toUTC() : QDateTime::currentDateTimeUtc();
    const QDate d = when.date();
    const QTime t = when.time();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", d.year(), d.month(), d.day(), t.hour(),
                  t.minute(), t.second());
    const int r = random.Next(100);
    const int digits = r < 60 ? 10 : r < 80 ? 11 : 12;
    std::string id = "<";
    id += stamp;
    id += '.';
    for (int i = 0; i < digits; ++i) id += "0123456789abcdef"[random.Next(16)];
    id += '@';
    if (host.empty())
        id += GetMessageIdHost();
    else
        id += host;
    id += '>';
    return id;
}

std::string RandomDigits(int count, TMsgRandom& random) {
    std::string digits;
    for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + random.Next(10));
    return digits;
}
