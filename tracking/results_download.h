#pragma once
// The download sequence of the results window: set-up, results query,
// download (merged at once), deletion on the service; it ends with one
// status. The window shows the messages and the progress it reports.
#include "tracking/results_merge.h"
#include "tracking/tracking_actions.h"

#include <QObject>
#include <functional>

class TResultsDownload : public QObject {
    Q_OBJECT
public:
    enum TStatus {
        rsRebuilt = 1, rsRefusedDuringDownload = 2, rsSetupError = 1001, rsQueryError = 2001, rsDeleteError = 2002,
        rsDownloadError = 2003, rsEmpty = 2004, rsDownloaded = 2005, rsAccessError = 2006, rsCancelled = 2007,
        rsMergeError = 2008  // a download left unmerged could not be saved into the results
    };

    TResultsDownload(TTrackingActions& client, const QString& folder, TMergeRecipients& recipients,
                     TMergeBlacklist& blacklist, TTrackedLinks& links, QObject* parent = nullptr);
    ~TResultsDownload() override;

    // Download mode; the status arrives through OnFinished.
    void Start(const std::string& campaignId);
    // Merge-only mode: merges "Tracking/Results.last" and returns rsRebuilt.
    int MergeOnly(bool archive);
    void Cancel();
    // Closing while downloading cancels and is refused.
    bool CanClose();

    int Step() const { return FStep; }
    bool Downloading() const { return FDownloading; }
    bool Merging() const { return FMerging; }
    int Hits() const { return FHits; }
    int NewUnsubscriptions() const { return FUnsubscribed; }

    std::function<void(const QString& messageKey)> OnMessage;
    // The download's bytes, then the merge's position in its source.
    std::function<void(qint64 total, qint64 received)> OnProgress;
    std::function<void(int status)> OnFinished;

private:
    void Next(int code);
    void Finish(int status);
    // Merges a download (the default source when empty); true once saved.
    bool Merge(const QString& source, bool archive);

    TTrackingActions& FClient;
    QString FFolder;
    TMergeRecipients& FRecipients;
    TMergeBlacklist& FBlacklist;
    TTrackedLinks& FLinks;
    std::string FCampaign;
    int FStep = -1;  // -1 set-up, 0 query, 1 download, 2 deletion, 4 finished
    bool FDownloading = false;
    bool FMerging = false;
    bool FCloseRefused = false;
    bool FDone = false;
    int FHits = 0;
    int FUnsubscribed = 0;
    std::function<void(qint64, qint64)> FPreviousProgress;
    std::function<bool(const QString&)> FPreviousDownloaded;
    std::function<void(int)> FPreviousComplete;
};
