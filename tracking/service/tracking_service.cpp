#include "tracking/service/tracking_service.h"

#include "foundation/digests.h"

#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTextStream>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>

namespace {

using Status = QHttpServerResponder::StatusCode;

const QByteArray kGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

// The raw query split into the encoded parameter and the "&s=" digest.
void SplitSigned(const QByteArray& raw, std::string& param, std::string& sig) {
    QByteArray encoded = raw;
    const int at = raw.lastIndexOf("&s=");
    if (at >= 0) {
        sig = raw.mid(at + 3).toStdString();
        encoded = raw.left(at);
    }
    try {
        param = DecodeTrackingParam(UrlDecodeText(encoded.toStdString()), false);
    } catch (const std::exception&) {
        param.clear();
    }
}

QStringList Fields(const std::string& param) { return QString::fromLatin1(param.data(), int(param.size())).split('\t'); }

QByteArray Html(const QString& title, const QString& body) {
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title.toHtmlEscaped() +
            "</title></head><body><h1>" + title.toHtmlEscaped() + "</h1>" + body + "</body></html>")
        .toUtf8();
}

bool SafeName(const QString& name) {
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && !name.contains('\r') &&
           !name.contains('\n') && !name.contains('?') && !name.contains('#') && !name.contains("..");
}

}  // namespace

std::vector<TIpRange> LoadIpRanges(const QString& file) {
    std::vector<TIpRange> ranges;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return ranges;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList p = in.readLine().split('\t');
        if (p.size() < 5) continue;
        QHostAddress a(p[0]), b(p[1]);
        bool ok1 = false, ok2 = false;
        a.toIPv4Address(&ok1);
        b.toIPv4Address(&ok2);
        if (!ok1 || !ok2) continue;
        TIpRange r;
        r.First = a.toIPv4Address();
        r.Last = b.toIPv4Address();
        r.CC = p[2];
        r.RC = p[3];
        r.City = p[4];
        r.Lat = p.value(5);
        r.Lon = p.value(6);
        ranges.push_back(r);
    }
    std::sort(ranges.begin(), ranges.end(), [](const TIpRange& x, const TIpRange& y) { return x.First < y.First; });
    return ranges;
}

TTrackingService::TTrackingService(const QString& dataFile, const QString& geoFile, QObject* parent)
    : QAbstractHttpServer(parent), FConnection("kestrap-tracking-" + QUuid::createUuid().toString()) {
    if (!geoFile.isEmpty()) FRanges = LoadIpRanges(geoFile);
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", FConnection);
    db.setDatabaseName(dataFile);
    if (!db.open()) {
        FError = db.lastError().text();
        return;
    }
    QSqlQuery q(db);
    const char* schema[] = {
        "CREATE TABLE IF NOT EXISTS campaigns (id TEXT PRIMARY KEY, secret TEXT NOT NULL, created TEXT, batch TEXT)",
        "CREATE TABLE IF NOT EXISTS hits (id INTEGER PRIMARY KEY, campaign TEXT NOT NULL, dt TEXT NOT NULL,"
        " digest TEXT NOT NULL, link INTEGER NOT NULL, cc TEXT, rc TEXT, city TEXT, lat TEXT, lon TEXT, batch TEXT)",
        "CREATE TABLE IF NOT EXISTS targets (campaign TEXT NOT NULL, link INTEGER NOT NULL, url TEXT NOT NULL,"
        " PRIMARY KEY (campaign, link, url))",
        "CREATE INDEX IF NOT EXISTS hits_campaign ON hits (campaign, batch)",
    };
    for (const char* s : schema) {
        if (!q.exec(s)) {
            FError = q.lastError().text();
            return;
        }
    }
    FReady = true;
}

TTrackingService::~TTrackingService() {
    QSqlDatabase::database(FConnection, false).close();
    QSqlDatabase::removeDatabase(FConnection);
}

quint16 TTrackingService::Start(const QString& address, quint16 port) {
    const QHostAddress host(address);
    const quint16 used = listen(host, port);
    if (used) FBase = QStringLiteral("http://%1:%2/").arg(host.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address + "]" : address).arg(used);
    return used;
}

int TTrackingService::HitCount(const QString& campaign) const {
    QSqlQuery q(QSqlDatabase::database(FConnection));
    q.prepare("SELECT COUNT(*) FROM hits WHERE campaign = ?");
    q.addBindValue(campaign);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

bool TTrackingService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (!FReady) return false;
    const QString path = request.url().path();
    auto responder = makeResponder(request, socket);
    if (path.compare("/checkregister.asp", Qt::CaseInsensitive) == 0) {
        responder.write(Register(request), "text/plain");
    } else if (path == "/hit" || path == "/usb") {
        Hit(request, socket);
    } else if (path == "/cmd") {
        responder.write(Command(request), "text/plain");
    } else if (path.startsWith("/dnl/")) {
        QByteArray body;
        const QString name = QUrl::fromPercentEncoding(path.mid(5).toUtf8());
        if (Download(name, body)) responder.write(body, "text/plain");
        else responder.write(Status::NotFound);
    } else if (path.startsWith("/www/")) {
        Page(path, request, socket);
    } else {
        return false;
    }
    return true;
}

void TTrackingService::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket).write(Html("Not found", QString()), {{"Content-Type", "text/html"}}, Status::NotFound);
}

QByteArray TTrackingService::Register(const QHttpServerRequest& request) {
    const QUrlQuery query(request.url());
    std::string id;
    try {
        id = DecodeTrackingParam(UrlDecodeText(query.query(QUrl::FullyEncoded).section("CampaignID=", 1).section('&', 0, 0).toStdString()), false);
    } catch (const std::exception&) {
        id.clear();
    }
    QString answer;
    const QString campaign = QString::fromLatin1(id.c_str());
    if (campaign.isEmpty() || query.queryItemValue("Prd") != "KX") {
        answer = "|CERR|Message=Bad request";
    } else {
        QSqlDatabase db = QSqlDatabase::database(FConnection);
        QSqlQuery q(db);
        q.prepare("SELECT secret FROM campaigns WHERE id = ?");
        q.addBindValue(campaign);
        QString secret;
        if (q.exec() && q.next()) {
            secret = q.value(0).toString();
        } else {
            secret = QString::fromStdString(NewTrackingKey());
            QSqlQuery ins(db);
            ins.prepare("INSERT INTO campaigns (id, secret, created) VALUES (?, ?, ?)");
            ins.addBindValue(campaign);
            ins.addBindValue(secret);
            ins.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
            ins.exec();
        }
        answer = QStringLiteral("|COK|CampaignID=%1|HitURL=%2hit?|GetURL=%2cmd?|DnlURL=%2dnl/|UsbURL=%2usb?|wwwRoot=%2www/|Key=%3")
                     .arg(campaign, FBase, secret);
    }
    return QByteArray::fromStdString(EncodeTrackingParam(answer.toStdString(), false));
}

const TIpRange* TTrackingService::Locate(const QHostAddress& address) const {
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    if (!ok || FRanges.empty()) return nullptr;
    auto it = std::upper_bound(FRanges.begin(), FRanges.end(), ip, [](quint32 v, const TIpRange& r) { return v < r.First; });
    if (it == FRanges.begin()) return nullptr;
    --it;
    return ip <= it->Last ? &*it : nullptr;
}

void TTrackingService::Record(const QString& campaign, const QString& digest, int link, const QHostAddress& from) {
    const TIpRange* place = Locate(from);
    QSqlQuery q(QSqlDatabase::database(FConnection));
    q.prepare("INSERT INTO hits (campaign, dt, digest, link, cc, rc, city, lat, lon) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    q.addBindValue(campaign);
    q.addBindValue(QDateTime::currentDateTimeUtc().toString("yyyyMMddHHmm"));
    q.addBindValue(digest);
    q.addBindValue(link);
    q.addBindValue(place ? place->CC : "--");
    q.addBindValue(place ? place->RC : "--");
    q.addBindValue(place ? place->City : "--");
    q.addBindValue(place ? place->Lat : "");
    q.addBindValue(place ? place->Lon : "");
    q.exec();
}

void TTrackingService::Hit(const QHttpServerRequest& request, QTcpSocket* socket) {
    auto responder = makeResponder(request, socket);
    const bool usb = request.url().path() == "/usb";
    std::string param, sig;
    SplitSigned(request.url().query(QUrl::FullyEncoded).toLatin1(), param, sig);
    const QStringList f = Fields(param);
    auto refuse = [&] {
        responder.write(Html("Kestrap", "<p>This link is not valid.</p>"), {{"Content-Type", "text/html; charset=utf-8"}},
                        Status::Ok);
    };
    if (usb) {
        // "01" TAB confirmation page of our own; the inner link keeps its digest.
        if (f.size() < 2 || f[0] != "01") return refuse();
        const QString page = f.mid(1).join('\t');
        if (!page.startsWith(FBase + "www/")) return refuse();
        QString target = page;
        const int lnk = target.indexOf("&lnk=");
        if (lnk >= 0) {
            // Percent-encode the inner link and carry the digest of the whole confirmation.
            const QString inner = target.mid(lnk + 5);
            target = target.left(lnk) + "&lnk=" + QString::fromLatin1(QUrl::toPercentEncoding(inner)) + "&s=" +
                     QString::fromStdString(sig);
        }
        responder.write({{"Location", target.toUtf8()}}, Status::Found);
        return;
    }
    if (f.size() < 5 || f[0] != "02") return refuse();
    const QString digest = f[1], campaign = f[2], target = f.mid(4).join('\t');
    bool okLink = false;
    const int link = f[3].toInt(&okLink);
    if (!okLink || digest.isEmpty()) return refuse();
    QSqlDatabase db = QSqlDatabase::database(FConnection);
    QSqlQuery q(db);
    q.prepare("SELECT secret FROM campaigns WHERE id = ?");
    q.addBindValue(campaign);
    if (!q.exec() || !q.next()) return refuse();
    const std::string secret = q.value(0).toString().toStdString();
    const bool signedOk = !sig.empty() && sig == TrackedLinkSignature(secret, param);
    if (!sig.empty() && !signedOk) return refuse();
    if (link == -1) {
        Record(campaign, digest, link, request.remoteAddress());
        responder.write(kGif, {{"Content-Type", "image/gif"}, {"Cache-Control", "no-cache"}}, Status::Ok);
        return;
    }
    const QUrl url(target);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) return refuse();
    if (signedOk) {
        QSqlQuery t(db);
        t.prepare("INSERT OR IGNORE INTO targets (campaign, link, url) VALUES (?, ?, ?)");
        t.addBindValue(campaign);
        t.addBindValue(link);
        t.addBindValue(target);
        t.exec();
    } else {
        QSqlQuery t(db);
        t.prepare("SELECT 1 FROM targets WHERE campaign = ? AND link = ? AND url = ?");
        t.addBindValue(campaign);
        t.addBindValue(link);
        t.addBindValue(target);
        if (!t.exec() || !t.next()) return refuse();
    }
    Record(campaign, digest, link, request.remoteAddress());
    responder.write({{"Location", url.toEncoded()}}, Status::Found);
}

QByteArray TTrackingService::Command(const QHttpServerRequest& request) {
    std::string param, sig;
    SplitSigned(request.url().query(QUrl::FullyEncoded).toLatin1(), param, sig);
    const QStringList f = Fields(param);
    if (f.size() < 3 || f[0] != "01") return "Error : bad request\r\n";
    const QString verb = f[1], campaign = f[2];
    QSqlDatabase db = QSqlDatabase::database(FConnection);
    QSqlQuery q(db);
    q.prepare("SELECT batch FROM campaigns WHERE id = ?");
    q.addBindValue(campaign);
    if (!q.exec() || !q.next()) return (verb + " : $FADE-F2 unknown campaign\r\n").toUtf8();
    if (verb == "GetResults") {
        // Every hit not yet deleted joins the batch of this answer.
        const QString batch = campaign + "-" + QDateTime::currentDateTimeUtc().toString("yyyyMMddHHmmsszzz") + ".txt";
        db.transaction();
        QSqlQuery u(db);
        u.prepare("UPDATE hits SET batch = ? WHERE campaign = ?");
        u.addBindValue(batch);
        u.addBindValue(campaign);
        u.exec();
        QSqlQuery c(db);
        c.prepare("UPDATE campaigns SET batch = ? WHERE id = ?");
        c.addBindValue(batch);
        c.addBindValue(campaign);
        c.exec();
        db.commit();
        QSqlQuery n(db);
        n.prepare("SELECT COUNT(*) FROM hits WHERE batch = ?");
        n.addBindValue(batch);
        const int count = n.exec() && n.next() ? n.value(0).toInt() : 0;
        return "GetResults : OK.\r\nCount: " + QByteArray::number(count) + "\r\n" +
               QByteArray::fromStdString(EncodeTrackingParam(batch.toStdString(), true)) + "\r\n";
    }
    if (verb == "DelResults") {
        const QString batch = q.value(0).toString();
        QSqlQuery d(db);
        d.prepare("DELETE FROM hits WHERE campaign = ? AND batch = ?");
        d.addBindValue(campaign);
        d.addBindValue(batch);
        if (!d.exec()) return "DelResults : database error\r\n";
        return "DelResults : OK.\r\n";
    }
    return "Error : unknown command\r\n";
}

bool TTrackingService::Download(const QString& encodedName, QByteArray& body) {
    std::string name;
    try {
        name = DecodeTrackingParam(encodedName.toStdString(), false);
    } catch (const std::exception&) {
        return false;
    }
    const QString batch = QString::fromStdString(name);
    if (!SafeName(batch)) return false;
    QSqlQuery q(QSqlDatabase::database(FConnection));
    q.prepare("SELECT dt, digest, link, cc, rc, city, lat, lon FROM hits WHERE batch = ? ORDER BY id");
    q.addBindValue(batch);
    if (!q.exec()) return false;
    while (q.next()) {
        QStringList line;
        for (int i = 0; i < 8; ++i) line << q.value(i).toString();
        body += line.join('\t').toUtf8() + "\r\n";
    }
    return true;
}

void TTrackingService::Page(const QString& path, const QHttpServerRequest& request, QTcpSocket* socket) {
    auto responder = makeResponder(request, socket);
    const QUrlQuery query(request.url());
    const QString mel = query.queryItemValue("mel", QUrl::FullyDecoded);
    const QByteArray type = "text/html; charset=utf-8";
    if (path.endsWith("cf.htm")) {
        responder.write(Html("Unsubscribed", "<p>The address <b>" + mel.toHtmlEscaped() +
                                                  "</b> will receive no more messages of this sender.</p>"),
                        type);
        return;
    }
    if (path.endsWith("vl.htm")) {
        // The link to confirm: the hit address with its parameter encoded.
        const QString lnk = query.queryItemValue("lnk", QUrl::FullyDecoded);
        const QString sig = query.queryItemValue("s");
        const int k = lnk.indexOf(QChar(0xA4) + QString("K") + QChar(0xA4));
        QString href;
        if (k >= 0) {
            const QByteArray param = lnk.mid(k + 3).toLatin1();
            href = lnk.left(k) + QString::fromStdString(EncodeTrackingParam(param.toStdString(), true));
            if (!sig.isEmpty()) href += "&s=" + sig;
        }
        if (!href.startsWith(FBase + "hit?")) href.clear();
        responder.write(Html("Unsubscribe", "<p>Stop sending messages to <b>" + mel.toHtmlEscaped() + "</b>?</p>" +
                                                (href.isEmpty() ? QString()
                                                                : "<p><a id=\"confirm\" href=\"" + href.toHtmlEscaped() +
                                                                      "\">Confirm</a></p>")),
                        type);
        return;
    }
    responder.write(Html("Not found", QString()), {{"Content-Type", type}}, Status::NotFound);
}
