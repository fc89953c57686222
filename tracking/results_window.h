#pragma once
// The results-update window: runs the download sequence (or a merge only),
// shows its messages and progress, then the report with the status, the hits
// merged and the new unsubscriptions. Its result is the status.
#include "foundation/busy_cursor.h"
#include "tracking/results_download.h"

#include <QDialog>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

// "%.1f sur %.1f Octets|Ko|Mo (%d %%)" for the received and total sizes.
QString DownloadProgressText(qint64 received, qint64 total);
// The report text of a status; results waiting on the service (their count
// and when the last of them is free, UTC) are told after a download and in
// place of "no new results".
QString ResultsStatusText(int status, const QString& serviceMessage, int waitingHits = 0,
                          const QDateTime& waitingUntil = QDateTime());
// The report's picture: 1 information, 4 error, 7 warning, 0 none.
int ResultsStatusKind(int status);

class TFormUpdateResults : public QDialog {
    Q_OBJECT
public:
    // Without a campaign identifier the window merges "Tracking/Results.last" only.
    TFormUpdateResults(TTrackingActions& client, const QString& folder, TMergeRecipients& recipients,
                       TMergeBlacklist& blacklist, TTrackedLinks& links, const std::string& campaignId,
                       bool archive = true, QWidget* parent = nullptr);

    int Status() const { return FStatus; }
    TResultsDownload& Sequence() { return FSequence; }
    // Escape: closes with the status once shown, else cancels.
    void reject() override;
    // The width a title needs in the window's title bar.
    int TitleWidth(const QString& title) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowStatus(int status);
    void ButtonClick();

    TTrackingActions& FClient;
    TResultsDownload FSequence;
    std::string FCampaign;
    bool FArchive;
    bool FStarted = false;
    int FStatus = 0;
    // The hourglass from the start of a download to its report.
    std::optional<TBusyCursor> FBusy;
    QLabel* FMessage;
    QLabel* FReport;
    QLabel* FIcon;
    QProgressBar* FBar;
    QPushButton* FButton;
};
