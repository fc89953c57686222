#include "tracking/results_download.h"

#include <QDir>
#include <QFile>
#include <QTimer>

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
        Merge(file, true);
        return true;
    };
    FClient.OnComplete = [this](int code) { Next(code); };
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
    Merge(QString(), archive);
    FDone = true;
    return rsRebuilt;
}

void TResultsDownload::Start(const std::string& campaignId) {
    FCampaign = campaignId;
    FStep = -1;
    if (OnMessage) OnMessage("qsCheckTrackingRights");
    FClient.RegisterCampaign(campaignId, 0);
}

void TResultsDownload::Next(int code) {
    if (FDone) return;
    FDownloading = false;
    if (FStep == -1) {
        if (code != TTrackingActions::tcOk) return Finish(rsSetupError);
        const QDir dir(QDir(FFolder).filePath("Tracking"));
        QDir().mkpath(dir.path());
        // The service keeps no copy of what it gave: a download left unmerged
        // is merged first, and one that still cannot be saved is kept and
        // stops the sequence before the service deletes anything more.
        if (QFile::exists(dir.filePath("Results.last")) &&
            (!Merge(QString(), true) || QFile::exists(dir.filePath("Results.last"))))
            return Finish(rsMergeError);
        if (OnMessage) OnMessage("qsCheckTrackingConnect");
        FStep = 0;
        FClient.GetResults(dir.filePath("Results.last"), FCampaign);
        return;
    }
    switch (code) {
    case TTrackingActions::tcOk:
        if (FStep == 0) {
            FStep = 1;
            FDownloading = true;
            if (OnMessage) OnMessage("qsCheckTrackingDownload");
            FClient.Download();
        } else if (FStep == 1) {
            FStep = 2;
            FClient.DelResults();
        } else {
            FStep = 4;
            Finish(rsDownloaded);
        }
        return;
    case TTrackingActions::tcDownloadFailed:
        QFile::remove(FClient.TargetFile);
        return Finish(FCloseRefused ? rsRefusedDuringDownload : rsDownloadError);
    case TTrackingActions::tcNoResults: return Finish(rsEmpty);
    case TTrackingActions::tcDeleteRefused: return Finish(rsDeleteError);
    case TTrackingActions::tcBatchUnknown:
        // The batch is gone from the service; its hits are merged here all the same.
        return Finish(FStep == 2 ? rsDownloaded : rsDeleteError);
    case TTrackingActions::tcQueryError: return Finish(rsQueryError);
    default: return Finish(rsAccessError);
    }
}

void TResultsDownload::Cancel() {
    if (FDone) return;
    FDone = true;
    FClient.Cancel();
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
