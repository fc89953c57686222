#include "tracking/results_download.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

namespace {
QString BatchesFile(const QString& folder) { return QDir(QDir(folder).filePath("Tracking")).filePath("Batches.txt"); }
}  // namespace

QStringList MergedBatches(const QString& folder) {
    QFile f(BatchesFile(folder));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList names;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QString name = QString::fromLatin1(line).trimmed();
        if (!name.isEmpty() && !names.contains(name)) names << name;
    }
    return names;
}

bool SaveMergedBatches(const QString& folder, const QStringList& batches) {
    if (batches.isEmpty()) return !QFile::exists(BatchesFile(folder)) || QFile::remove(BatchesFile(folder));
    QDir().mkpath(QFileInfo(BatchesFile(folder)).absolutePath());
    QSaveFile f(BatchesFile(folder));
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write((batches.join("\r\n") + "\r\n").toLatin1());
    return f.commit();
}

TResultsDownload::TResultsDownload(TTrackingActions& client, const QString& folder, TMergeRecipients& recipients,
                                   TMergeBlacklist& blacklist, TTrackedLinks& links, QObject* parent)
    : QObject(parent), FClient(client), FFolder(folder), FRecipients(recipients), FBlacklist(blacklist), FLinks(links) {
    FPreviousProgress = FClient.OnDownloadProgress;
    FPreviousDownloaded = FClient.OnDownloaded;
    FPreviousComplete = FClient.OnComplete;
    FClient.OnDownloadProgress = [this](qint64 total, qint64 received) {
        if (OnProgress) OnProgress(FDownloading ? total : 100, FDownloading ? received : 0);
    };
    FClient.OnDownloaded = [this](const QString& file) {
        // The batch is noted before its hits go in: whether they reach the
        // results now or from "Results.last" later, they go in once.
        QStringList merged = MergedBatches(FFolder);
        const QString batch = QString::fromLatin1(FClient.ResultFile.c_str());
        if (!merged.contains(batch)) SaveMergedBatches(FFolder, merged << batch);
        Merge(file, true);
        return true;
    };
}

TResultsDownload::~TResultsDownload() {
    FClient.OnDownloadProgress = FPreviousProgress;
    FClient.OnDownloaded = FPreviousDownloaded;
    FClient.OnComplete = FPreviousComplete;
}

bool TResultsDownload::Merge(const QString& source, bool archive) {
    if (OnMessage) OnMessage("qsCheckTrackingMerge");
    FMerging = true;
    const TMergeResult r = MergeTrackingResults(FFolder, source, archive, FRecipients, FBlacklist, FLinks,
                                                [this](qint64 pos, qint64 size) {
                                                    if (OnProgress) OnProgress(size, pos);
                                                });
    FMerging = false;
    FHits += r.Lines;
    FUnsubscribed += r.NewUnsubscriptions;
    return r.Saved;
}

int TResultsDownload::MergeOnly(bool archive) {
    const bool saved = Merge(QString(), archive);
    FDone = true;
    return saved ? rsRebuilt : rsMergeError;
}

void TResultsDownload::Start(const std::string& campaignId) {
    // Only the requests of the download are its own: a merge alone leaves
    // the answer of a request already under way (a set-up) to its asker.
    FClient.OnComplete = [this](int code) { Next(code); };
    FCampaign = campaignId;
    FStep = -1;
    if (OnMessage) OnMessage("qsCheckTrackingRights");
    FClient.RegisterCampaign(campaignId, 0);
}

void TResultsDownload::Next(int code) {
    // A download that ended without its file (failed, cancelled, refused)
    // leaves no progress behind: the bar goes back to 0 of 100. One that
    // arrived was merged, and the merge left the bar at its end.
    const bool stopped = FDownloading && code != TTrackingActions::tcOk;
    FDownloading = false;
    if (stopped) {
        // The part received is no download: merged later, the batch still on
        // the service would bring its hits in a second time.
        QFile::remove(FClient.TargetFile);
        if (OnProgress) OnProgress(100, 0);
        // The service keeps the batch for this program until its lease ends.
        FClient.Unfinished[FCampaign] = {FClient.ResultFile, FClient.ResultCount,
                                         FHandedAt.addSecs(TTrackingActions::kBatchLeaseSeconds)};
    }
    if (FDone) return;
    if (FStep == -1) {
        if (code != TTrackingActions::tcOk) return Finish(rsSetupError);
        // The service keeps the campaign under another identifier (the one
        // asked for belongs to another secret): its results are there.
        if (!FClient.CampaignID.empty()) FCampaign = FClient.CampaignID;
        const QDir dir(QDir(FFolder).filePath("Tracking"));
        QDir().mkpath(dir.path());
        // The service keeps no copy of what it gave: a download left unmerged
        // is merged first, and one that still cannot be saved is kept and
        // stops the sequence before the service deletes anything more.
        if (QFile::exists(dir.filePath("Results.last")) &&
            (!Merge(QString(), true) || QFile::exists(dir.filePath("Results.last"))))
            return Finish(rsMergeError);
        FRetry = MergedBatches(FFolder);
        return RetryDeletion();
    }
    if (FStep == 3) {
        // Deleted now, or gone from the service already: not to be tried again.
        if (code == TTrackingActions::tcOk || code == TTrackingActions::tcBatchUnknown) {
            QStringList merged = MergedBatches(FFolder);
            merged.removeAll(FRetry.takeFirst());
            SaveMergedBatches(FFolder, merged);
        } else {
            FRetry.removeFirst();  // tried again at the next download
        }
        return RetryDeletion();
    }
    if (FStep == 0) NoteWaiting();
    switch (code) {
    case TTrackingActions::tcOk:
        if (FStep == 0) {
            const QString batch = QString::fromLatin1(FClient.ResultFile.c_str());
            // Deleted in this run and announced again: the service does not
            // let it go, and asking again would only bring it back.
            if (FHandled.contains(batch)) return Finish(FMergedBatch ? rsDownloaded : rsDeleteError);
            FAgain = FClient.ResultAgain;
            FSkipped = MergedBatches(FFolder).contains(batch);
            if (FSkipped) {
                // A batch announced again (its deletion failed): merged already, so only deleted.
                FStep = 2;
                FClient.DelResults();
                return;
            }
            FStep = 1;
            FDownloading = true;
            FHandedAt = QDateTime::currentDateTimeUtc();
            if (OnMessage) OnMessage("qsCheckTrackingDownload");
            FClient.Download();
        } else if (FStep == 1) {
            FMergedBatch = true;
            FClient.Unfinished.erase(FCampaign);
            FStep = 2;
            FClient.DelResults();
        } else {
            Deleted();
        }
        return;
    case TTrackingActions::tcDownloadFailed:
        QFile::remove(FClient.TargetFile);
        return Finish(FCloseRefused ? rsRefusedDuringDownload : rsDownloadError);
    case TTrackingActions::tcNoResults:
        // Nothing more after a batch merged in this run: that batch was the download.
        if (FMergedBatch) return Finish(rsDownloaded);
        return Finish(FWaitingHits > 0 ? rsWaiting : rsEmpty);
    case TTrackingActions::tcDeleteRefused: return Finish(rsDeleteError);
    case TTrackingActions::tcBatchUnknown:
        // The batch is gone from the service; its hits are merged here all the same.
        if (FStep != 2) return Finish(rsDeleteError);
        return Deleted();
    case TTrackingActions::tcQueryError: return Finish(rsQueryError);
    default: return Finish(rsAccessError);
    }
}

void TResultsDownload::NoteWaiting() {
    FWaitingHits = FClient.WaitingHits;
    FWaitingUntil = FClient.WaitingHits > 0 ? QDateTime::currentDateTimeUtc().addSecs(FClient.WaitingSeconds) : QDateTime();
    // A service that tells no wait (an earlier one) still holds the batch of
    // a download of this program that did not end, until its lease ends;
    // announced now, it waits no more.
    const auto own = FClient.Unfinished.find(FCampaign);
    if (own == FClient.Unfinished.end()) return;
    if (own->second.Batch == FClient.ResultFile || own->second.Until <= QDateTime::currentDateTimeUtc()) {
        FClient.Unfinished.erase(own);
    } else if (FWaitingHits == 0) {
        FWaitingHits = own->second.Count;
        FWaitingUntil = own->second.Until;
    }
}

void TResultsDownload::RetryDeletion() {
    if (FRetry.isEmpty()) return Query();
    FStep = 3;
    FClient.DelResults(FCampaign, FRetry.first().toStdString());
}

void TResultsDownload::Query() {
    if (OnMessage) OnMessage("qsCheckTrackingConnect");
    FStep = 0;
    FClient.GetResults(QDir(QDir(FFolder).filePath("Tracking")).filePath("Results.last"), FCampaign);
}

void TResultsDownload::Deleted() {
    const QString batch = QString::fromLatin1(FClient.ResultFile.c_str());
    QStringList merged = MergedBatches(FFolder);
    merged.removeAll(batch);
    SaveMergedBatches(FFolder, merged);
    FHandled << batch;
    // A batch that was only deleted held nothing new, and one handed out
    // before came ahead of the hits that followed it: the service is asked
    // again, so that the download brings everything that waits.
    if (FSkipped || FAgain) return Query();
    FStep = 4;
    Finish(rsDownloaded);
}

void TResultsDownload::Cancel() {
    if (FDone) return;
    FDone = true;
    const bool downloading = FDownloading;
    FClient.Cancel();
    if (downloading) QFile::remove(FClient.TargetFile);  // the part received, as above
    Finish(rsCancelled);
}

bool TResultsDownload::CanClose() {
    if (!FDownloading) return true;
    FCloseRefused = true;
    FClient.Cancel();
    return false;
}

void TResultsDownload::Finish(int status) {
    FDone = true;
    if (OnFinished) OnFinished(status);
}
