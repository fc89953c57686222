#pragma once
// The client of the tracking service: set-up of a campaign, a plain fetch,
// the results query, the download of the results and their deletion. One
// request at a time; each ends in one call of OnComplete with its code.
#include "foundation/busy_cursor.h"
#include "foundation/internet.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <string>

class TTrackingActions : public QObject {
    Q_OBJECT
public:
    enum TCompletion {
        tcOk = 0, tcNoConnection = 1, tcFailed = 2, tcDownloadFailed = 3, tcNoResults = 4,
        tcDeleteRefused = 5, tcQueryError = 6,
        tcBatchUnknown = 7  // the deletion named a batch the service does not hold (already deleted)
    };

    explicit TTrackingActions(QObject* parent = nullptr);
    ~TTrackingActions() override;

    // The service's set-up address (ends with "/") and the address of a
    // plain fetch without a web root. Both are empty until the user gives a
    // service: a copy without one calls nobody and sends no credential.
    QString ServiceAddress;
    QString MakerAddress;
    bool HasService() const { return !ServiceAddress.isEmpty(); }
    QString Language = "fr";
    int TimeoutMs = 15000;
    // The campaign's credential at the service: sent with the set-up of a
    // campaign, the results query, the download and the deletion. The
    // service binds the first one it receives for a campaign.
    std::string Secret;
    // This program's own token, random, sent with every results query: the
    // service hands a batch whose download did not end again at once to the
    // program it was handed to, and to no other one of the campaign before
    // its lease ends (ten minutes).
    const std::string Holder;

    void RegisterCampaign(const std::string& campaignId, int recipientCount);
    void GetUrl(const QString& address);
    void GetResults(const QString& targetFile, const std::string& campaignId);
    void Download(const QString& fileName = QString());
    void DelResults();
    // Deletes one batch of a campaign on the service (one that an earlier
    // deletion could not); the query's campaign and batch become these.
    void DelResults(const std::string& campaignId, const std::string& batch);
    void Cancel();
    bool IsBusy() const { return FKind != rkNone; }

    // Items of the last set-up. The campaign identifier is the one the
    // service keeps the campaign under: another than the one asked for when
    // that one belongs to another credential.
    std::string CampaignID, HitURL, GetURL, DnlURL, UsbURL, wwwRoot, Key;
    // The service answered the last set-up and would not take the campaign
    // (it is bound to another credential, or the request was refused).
    bool SetupRefused = false;
    int ResultCount = -1;
    std::string ResultFile;
    // The last results query announced a batch handed out before ("Already Exists.").
    bool ResultAgain = false;
    // The hits that wait on the service in batches other downloads hold, and
    // the seconds until the last of them is free (the answer's
    // "X-Tracking-Waiting"); 0 when the service told none.
    int WaitingHits = 0;
    int WaitingSeconds = 0;
    // Per campaign, the batch whose download in this program did not end,
    // its count and the end of its lease on the service (ten minutes after
    // it was handed out): a service that tells no wait still holds it until
    // then. Kept for the download sequence from one download to the next.
    struct TUnfinished {
        std::string Batch;
        int Count = 0;
        QDateTime Until;
    };
    std::map<std::string, TUnfinished> Unfinished;
    static constexpr int kBatchLeaseSeconds = 600;
    QString TargetFile;
    int HttpStatus = 0;
    QString FetchText;  // headers, CR LF, body of the last plain fetch
    QString ErrorText;
    int ErrorCode = 0;
    QString ServiceMessage;

    std::function<void(int code)> OnComplete;
    std::function<void(qint64 total, qint64 received)> OnDownloadProgress;
    // Runs the merge of a completed download; returns false to fail it.
    std::function<bool(const QString& file)> OnDownloaded;

    TInternetSession& Session() { return FSession; }

    // Reads "Options.Ini": section "HOT" key "TimeOut_Track" (15000 ms) and
    // section "Tracking": "Service" (the service's address), "AcceptInvalidCertificates"
    // (off) and "ForceConnected" (off: the system's network state counts).
    void LoadSettings();

private:
    enum TKind { rkNone, rkRegister, rkGet, rkResults, rkDownload, rkDelete };
    void Start(TKind kind, const QString& url, const QString& file = QString(), bool credential = false);
    void StateChanged(int state, bool& abort);
    void Finish(int code);
    int RegisterDone(bool completed);
    int ResultsDone(bool completed);
    int DeleteDone(bool completed);
    void ClearItems();

    TInternetSession FSession;
    TInternetHttpRequest FRequest;
    TKind FKind = rkNone;
    std::optional<TBusyCursor> FBusy;  // the hourglass of a request other than a download
    bool FBuffering = true;
    QByteArray FBuffer;
    QByteArray FRawHeaders;
    std::string FQueryCampaign;
};
