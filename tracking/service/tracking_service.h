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
#include <memory>
#include <string>
#include <vector>

struct TIpRange {
    quint32 First = 0, Last = 0;
    QString CC, RC, City, Lat, Lon;
};

class THitWriter;

class TTrackingService : public QObject {
    Q_OBJECT
public:
    // A start in two steps: the address (SetPublicUrl, Start), then the data
    // (Open), so that a start refused for its address never opens the data
    // (which would fold the log a killed service left into its file).
    explicit TTrackingService(QObject* parent = nullptr);
    // Constructs and opens the data at once.
    TTrackingService(const QString& dataFile, const QString& geoFile = QString(), QObject* parent = nullptr);
    ~TTrackingService() override;

    // `dataFile`: the SQLite file, or a PostgreSQL connection string
    // ("postgresql://user@host:port/database"); `geoFile`: an optional IP-range table
    // ("first TAB last TAB CC TAB region TAB town TAB lat TAB lon" per line).
    // Once only; until it succeeds every request is answered 503. An SQLite
    // file that is damaged or that this user cannot write is refused before
    // anything opens it to write; a start refused after it opened the file
    // removes the files it made beside it.
    bool Open(const QString& dataFile, const QString& geoFile = QString());
    bool IsReady() const { return FReady; }
    QString LastError() const { return FError; }
    // The base of every address the service hands out ("http://host:port/");
    // set before Start, otherwise made from the listening address.
    bool SetPublicUrl(const QString& url);
    // Starts listening ("localhost": loopback only); the port actually used, 0 on failure.
    quint16 Start(const QString& address, quint16 port);
    QString Base() const { return FBase; }
    THttpLimits& Limits() { return FHttp.Limits; }
    // Set before Open: SQLite syncs its log to the disk at every commit
    // (true), or at its checkpoints only (false, the default): a commit then
    // survives the end of the process, killed or not, but not a crash of the
    // system. PostgreSQL follows its server's settings.
    bool SyncEachCommit = false;
    // Hits arriving within this time are committed together; a group goes
    // sooner when every open connection waits for an answer, since no
    // further hit can come before one is answered.
    int CommitDelayMs = 2;
    // An undeleted batch handed out longer ago than this is announced again,
    // to any program of the campaign; within it, only to the program it was
    // handed to.
    int BatchLeaseSeconds = 600;
    // Number of recorded hits of a campaign (kept for tests and the log).
    int HitCount(const QString& campaign) const;

    static constexpr const char* kSecretHeader = "x-tracking-secret";
    // A results query names its program by a token of its own: a batch whose
    // download did not end is handed again at once to the program it was
    // handed to, and to no other before its lease ends.
    static constexpr const char* kHolderHeader = "x-tracking-holder";
    // The answer of a results query tells the hits that wait in batches
    // other downloads hold, and the seconds until the last of them is free:
    // "X-Tracking-Waiting: 40000 587".
    static constexpr const char* kWaitingHeader = "X-Tracking-Waiting";

private:
public:
    // The values of one hits row.
    struct THitRow {
        QString Campaign, Minute, Digest;
        int Link = 0;
        const TIpRange* Place = nullptr;  // into FRanges, which stay as loaded
    };

private:
    struct TPendingHit {
        THitRow Row;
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
    THttpAnswer Invalid(const QString& lang);
    // The page of a hit the service could not check, its data failing.
    THttpAnswer Unavailable(const THttpRequest& request, const QString& campaign);
    // A query of the data that failed: told on the error channel with its cause.
    void QueryFailed(const QString& what, const QString& cause) const;
    // The language of a page the service writes for a recipient: the
    // campaign's (as its set-up gave it), else the first one the browser asks for.
    QString PageLanguage(const THttpRequest& request, const QString& campaign);
    // The campaign's signing key, empty when unknown; `failed` when the data could not be read.
    std::string CampaignKey(const QString& campaign, bool& failed);
    // 0 bound and held, 1 unknown campaign, 2 refused, 3 the data could not be read.
    int CheckCredential(const QString& campaign, const QByteArray& secret);
    // The fields of a hit's parameter, when its keyed digest is right.
    bool VerifiedParam(const QByteArray& query, QStringList& fields, bool& failed);
    // The minute of a hit ("yyyyMMddHHmm", UTC), made once a minute.
    const QString& Minute();
    const TIpRange* Locate(const QHostAddress& address) const;

    bool OpenData(const QString& dataFile);
    // Closes the data's connections, the writer's after its last commit.
    void CloseData();

    THttpServer FHttp;
    QString FConnection, FDataFile;
    QString FBase;
    bool FBaseFixed = false;
    QString FError;
    bool FReady = false, FOpened = false;
    std::vector<TIpRange> FRanges;
    QHash<QString, std::string> FKeys;
    QHash<QString, QString> FLanguages;
    qint64 FMinute = -1;
    QString FMinuteText;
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
    std::shared_ptr<THitWriter> FHitWriter;  // used on the writer thread only
};

// Reads an IP-range table; lines that do not parse are skipped.
std::vector<TIpRange> LoadIpRanges(const QString& file);

// SQLite's full check of a data file, before the service takes it: every
// page, and every index against the rows of its table (PRAGMA
// integrity_check), the log included. It writes nothing: whatever it finds,
// the file, its log ("-wal") and its shared-memory file ("-shm") stay byte
// for byte as they were (only a rollback journal left by an unfinished
// write, which this service never makes, is first played back, as any
// reader must). True for a sound file or a missing one; otherwise false,
// `error` naming the file and what SQLite found.
bool CheckDataFile(const QString& file, QString& error);
