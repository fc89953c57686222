#pragma once
// The download sequence of the results window: set-up, results query,
// download (merged at once), deletion on the service; it ends with one
// status. The window shows the messages and the progress it reports.
#include "tracking/results_merge.h"
#include "tracking/tracking_actions.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>

// The batches of the service merged into the campaign whose deletion on the
// service is not confirmed yet ("Tracking/Batches.txt", one name a line): a
// batch the service announces again is not merged twice, and its deletion is
// tried again at the next download.
QStringList MergedBatches(const QString& folder);
bool SaveMergedBatches(const QString& folder, const QStringList& batches);

class TResultsDownload : public QObject {
    Q_OBJECT
public:
    enum TStatus {
        rsRebuilt = 1, rsRefusedDuringDownload = 2, rsSetupError = 1001, rsQueryError = 2001, rsDeleteError = 2002,
        rsDownloadError = 2003, rsEmpty = 2004, rsDownloaded = 2005, rsAccessError = 2006, rsCancelled = 2007,
        rsMergeError = 2008,  // a download left unmerged could not be saved into the results
        rsWaiting = 2009      // nothing new, but results wait on the service until WaitingUntil
    };

    TResultsDownload(TTrackingActions& client, const QString& folder, TMergeRecipients& recipients,
                     TMergeBlacklist& blacklist, TTrackedLinks& links, QObject* parent = nullptr);
    ~TResultsDownload() override;

    // Download mode; the status arrives through OnFinished.
    void Start(const std::string& campaignId);
    // Merge-only mode: merges "Tracking/Results.last"; rsRebuilt once the
    // results are saved, rsMergeError when they could not be.
    int MergeOnly(bool archive);
    void Cancel();
    // Closing while downloading cancels and is refused.
    bool CanClose();

    int Step() const { return FStep; }
    bool Downloading() const { return FDownloading; }
    bool Merging() const { return FMerging; }
    int Hits() const { return FHits; }
    int NewUnsubscriptions() const { return FUnsubscribed; }
    // The hits that wait on the service in batches another download holds
    // (cancelled or cut, in this program or in another one of the
    // campaign), and when the last of them is free (UTC); 0 when none.
    int WaitingHits() const { return FWaitingHits; }
    QDateTime WaitingUntil() const { return FWaitingUntil; }

    std::function<void(const QString& messageKey)> OnMessage;
    // The download's bytes, then the merge's position in its source.
    std::function<void(qint64 total, qint64 received)> OnProgress;
    std::function<void(int status)> OnFinished;

private:
    void Next(int code);
    // The deletions the service did not confirm at an earlier download, tried
    // again one by one before the results query.
    void RetryDeletion();
    void Query();
    // The service confirmed the deletion of the batch of this download.
    void Deleted();
    // What the last results query said of the hits held elsewhere.
    void NoteWaiting();
    void Finish(int status);
    // Merges a download (the default source when empty); true once saved.
    bool Merge(const QString& source, bool archive);

    TTrackingActions& FClient;
    QString FFolder;
    TMergeRecipients& FRecipients;
    TMergeBlacklist& FBlacklist;
    TTrackedLinks& FLinks;
    std::string FCampaign;
    int FStep = -1;  // -1 set-up, 3 earlier deletions, 0 query, 1 download, 2 deletion, 4 finished
    QStringList FRetry;      // the earlier deletions still to try
    bool FSkipped = false;   // the batch announced was merged before: deleted, not merged
    bool FAgain = false;     // the batch announced was handed out before (to a download that did not end)
    bool FMergedBatch = false;  // a batch of the service was downloaded and merged in this run
    QStringList FHandled;    // the batches deleted in this run
    QDateTime FHandedAt;     // when the service handed out the batch being downloaded
    int FWaitingHits = 0;
    QDateTime FWaitingUntil;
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
