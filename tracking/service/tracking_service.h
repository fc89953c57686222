#pragma once
// The tracking service: registers campaigns, records openings, clicks and
// unsubscriptions, serves the hosted unsubscribe pages and answers the
// program's results queries, downloads and deletions. Data in one SQLite
// file through Qt Sql.
//
//   /checkregister.asp?Prd&CampaignID&Dest&Ver&Lng   set-up
//   /hit?<param>[&s=<digest>]                         opening (1x1 GIF) or click (redirect)
//   /usb?<param>                                      unsubscribe confirmation redirect
//   /cmd?<param>                                      GetResults / DelResults
//   /dnl/<name>                                       the results file
//   /www/<theme>/<lang>cf.htm, vl.htm                 hosted unsubscribe pages
#include <QAbstractHttpServer>
#include <QString>
#include <string>
#include <vector>

struct TIpRange {
    quint32 First = 0, Last = 0;
    QString CC, RC, City, Lat, Lon;
};

class TTrackingService : public QAbstractHttpServer {
    Q_OBJECT
public:
    // `dataFile`: the SQLite file; `geoFile`: an optional IP-range table
    // ("first TAB last TAB CC TAB region TAB town TAB lat TAB lon" per line).
    TTrackingService(const QString& dataFile, const QString& geoFile = QString(), QObject* parent = nullptr);
    ~TTrackingService() override;

    bool IsReady() const { return FReady; }
    QString LastError() const { return FError; }
    // Starts listening; the port actually used, 0 on failure.
    quint16 Start(const QString& address, quint16 port);
    // The public base address, "http://host:port/".
    QString Base() const { return FBase; }
    // Number of recorded hits of a campaign (kept for tests and the log).
    int HitCount(const QString& campaign) const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    QByteArray Register(const QHttpServerRequest& request);
    void Hit(const QHttpServerRequest& request, QTcpSocket* socket);
    QByteArray Command(const QHttpServerRequest& request);
    bool Download(const QString& name, QByteArray& body);
    void Page(const QString& path, const QHttpServerRequest& request, QTcpSocket* socket);
    void Record(const QString& campaign, const QString& digest, int link, const QHostAddress& from);
    const TIpRange* Locate(const QHostAddress& address) const;

    QString FConnection;
    QString FBase;
    QString FError;
    bool FReady = false;
    std::vector<TIpRange> FRanges;
};

// Reads an IP-range table; lines that do not parse are skipped.
std::vector<TIpRange> LoadIpRanges(const QString& file);
