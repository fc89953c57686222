#pragma once
// The tracking service: registers campaigns, records openings, clicks and
// unsubscriptions, serves the hosted unsubscribe pages and answers the
// program's results queries, downloads and deletions. Data in one SQLite
// file (write-ahead log, hits committed in groups) through Qt Sql, or in a
// PostgreSQL database for an installation larger than one machine.
//
//   /checkregister.asp?Prd&CampaignID&Dest&Ver&Lng   set-up
//   /hit?<param>&s=<digest>                           opening (1x1 GIF) or click (redirect)
//   /usb?<param>&s=<digest>                           unsubscribe confirmation redirect
//   /cmd?<param>                                      GetResults / DelResults <batch>
//   /dnl/<name>                                       the results file of a batch
//   /www/, /www/<theme>/<lang>cf.htm, vl.htm          web root and hosted unsubscribe pages
//
// Trust: anyone who saw one tracked message can call every route. A campaign
// is bound to the credential of its first set-up (the header "X-Tracking-Secret",
// kept only as its SHA-256); the set-up, results and deletion requests of a
// bound campaign need it, and the campaign's signing key goes only to a holder.
// Hits are recorded only with a valid keyed digest; a hit is answered after
// its commit, so an answered hit survives a kill.
#include "tracking/service/service_http.h"

#include <QObject>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QThread>
#include <QTimer>
#include <string>
#include <vector>

struct TIpRange {
    quint32 First = 0, Last = 0;
    QString CC, RC, City, Lat, Lon;
};

class TTrackingService : public QObject {
    Q_OBJECT
public:
    // `dataFile`: the SQLite file, or a PostgreSQL connection string
    // ("postgresql://user@host:port/database"); `geoFile`: an optional IP-range table
    // ("first TAB last TAB CC TAB region TAB town TAB lat TAB lon" per line).
    TTrackingService(const QString& dataFile, const QString& geoFile = QString(), QObject* parent = nullptr);
    ~TTrackingService() override;

    bool IsReady() const { return FReady; }
    QString LastError() const { return FError; }
    // The base of every address the service hands out ("http://host:port/");
    // set before Start, otherwise made from the listening address.
    bool SetPublicUrl(const QString& url);
    // Starts listening ("localhost": loopback only); the port actually used, 0 on failure.
    quint16 Start(const QString& address, quint16 port);
    QString Base() const { return FBase; }
    THttpLimits& Limits() { return FHttp.Limits; }
    // Hits arriving within this time are committed together.
    int CommitDelayMs = 2;
    // An undeleted batch handed out longer ago than this is announced again.
    int BatchLeaseSeconds = 600;
    // Number of recorded hits of a campaign (kept for tests and the log).
    int HitCount(const QString& campaign) const;

    static constexpr const char* kSecretHeader = "x-tracking-secret";

private:
    struct TPendingHit {
        QStringList Row;  // the values of one hits row
        quint64 Ticket = 0;
        THttpAnswer Stored, Failed;
    };

    void Request(const THttpRequest& request, quint64 ticket);
    THttpAnswer Register(const THttpRequest& request);
    void Hit(const THttpRequest& request, quint64 ticket);
    THttpAnswer Unsubscribe(const THttpRequest& request);
    THttpAnswer Command(const THttpRequest& request);
    THttpAnswer Download(const THttpRequest& request);
    THttpAnswer Page(const THttpRequest& request);
    THttpAnswer Invalid(const QString& lang = QString());
    // The campaign's signing key, empty when unknown.
    std::string CampaignKey(const QString& campaign);
    // 0 bound and held, 1 unknown campaign, 2 refused.
    int CheckCredential(const QString& campaign, const QByteArray& secret);
    bool VerifiedParam(const QByteArray& query, std::string& param);
    const TIpRange* Locate(const QHostAddress& address) const;

    THttpServer FHttp;
    QString FConnection, FDataFile;
    QString FBase;
    bool FBaseFixed = false;
    QString FError;
    bool FReady = false;
    std::vector<TIpRange> FRanges;
    QHash<QString, std::string> FKeys;
    // Hits wait in FPending while the writer thread commits FInFlight; the
    // next group goes as soon as that commit ends, so the event loop never
    // waits for the disk.
    void Dispatch();
    void Committed(bool stored, const QString& error);
    std::vector<TPendingHit> FPending, FInFlight;
    bool FCommitting = false;
    QTimer FCommitTimer;
    QThread FWriterThread;
    QObject* FWriter = nullptr;
    QString FWriterConnection;
};

// Reads an IP-range table; lines that do not parse are skipped.
std::vector<TIpRange> LoadIpRanges(const QString& file);
