/*
 * Runs a results download, or a merge alone, behind a dialog that ends as a report. The
 * constructor builds the widgets and hooks the callbacks of FSequence, and the first show queues
 * the start. The callbacks then feed the message and the bar until ShowStatus turns the final
 * status into text, picture and an OK button. FStatus is the switch shared by the ways out: while
 * it is 0 the button and Escape can only ask for a cancel, and once it is set they close the
 * dialog with it as the result.
 */
#include "tracking/results_window.h"

#include "foundation/translate.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <algorithm>
#include <cstdlib>
#include <QHBoxLayout>
#include <QStyle>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The total alone chooses the unit and both sizes are scaled to it, so they stay comparable:
// 1572864 of 3145728 gives 1.5, 3.0, "qsUnitMB" and 50. A total of exactly 1048576 is still told
// as 1024.0 in "qsUnitKB".
QString DownloadProgressText(qint64 received, qint64 total) {
    double r = double(received), t = double(total);
    const char* unit = "qsUnitBytes";
    if (total > 1024 * 1024) {
        r /= 1048576;
        t /= 1048576;
        unit = "qsUnitMB";
    } else if (total > 1024) {
        r /= 1024;
        t /= 1024;
        unit = "qsUnitKB";
    }
    // The product is made in 64 bits before the division, and a total of 0 or less gives 0 instead
    // of a division by zero.
    const int percent = total > 0 ? int(received * 100 / total) : 0;
    return TranslateQ("qsDownloadProgress")
        .replace(QLatin1String("%1"), QString::number(r, 'f', 1))
        .replace(QLatin1String("%2"), QString::number(t, 'f', 1))
        .replace(QLatin1String("%3"), TranslateQ(unit))
        .replace(QLatin1String("%4"), QString::number(percent));
}

QString ResultsStatusText(int status, const QString& serviceMessage, int waitingHits, const QDateTime& waitingUntil) {
    // Translated texts mark their line breaks with "|". The service message is inserted before
    // this runs, so a "|" in it breaks the line too.
    auto lines = [](QString t) { return t.replace('|', '\n'); };
    // The minute told is the first one at which the results are free: a
    // lease ending at 23:44:49 reads "23:45", never a minute still held.
    QDateTime free = waitingUntil.toLocalTime();
    // 23:44:49.300 gains 11 seconds and then loses its 300 ms, which gives 23:45:00. A time
    // already on a full minute is left alone.
    if (free.time().second() != 0 || free.time().msec() != 0)
        free = free.addSecs(60 - free.time().second()).addMSecs(-free.time().msec());
    const QString waiting = lines(TranslateQ("qsTrackingWaiting")
                                      .replace(QLatin1String("%d"), QString::number(waitingHits))
                                      .replace(QLatin1String("%s"), free.toString("HH:mm")));
    switch (status) {
    case TResultsDownload::rsRebuilt: return lines(TranslateQ("qsTrackingRebuilded"));
    case TResultsDownload::rsSetupError:
    case TResultsDownload::rsAccessError: return lines(TranslateQ("qsTrackingAccessError"));
    case TResultsDownload::rsQueryError:
        return lines(TranslateQ("qsTrackingError").replace("%s", "GetResults : " + serviceMessage));
    case TResultsDownload::rsDeleteError:
        return lines(TranslateQ("qsTrackingError").replace("%s", "DelResults : " + serviceMessage));
    case TResultsDownload::rsDownloadError:
        return lines(TranslateQ("qsTrackingError").replace("%s", TranslateQ("qsTrackingErrorDownload")));
    case TResultsDownload::rsMergeError:
        return lines(TranslateQ("qsTrackingError").replace("%s", TranslateQ("qsTrackingErrorMerge")));
    case TResultsDownload::rsEmpty: return lines(TranslateQ("qsTrackingEmpty"));
    case TResultsDownload::rsDownloaded:
        return lines(TranslateQ("qsTrackingDownloaded")) + (waitingHits > 0 ? "\n" + waiting : QString());
    case TResultsDownload::rsWaiting: return waiting;
    case TResultsDownload::rsCancelled: return lines(TranslateQ("qsTrackingCancelled"));
    default: return "...";
    }
}

// A status missing here shows no picture, and one missing from ResultsStatusText reads "...", so a
// new status belongs in both.
int ResultsStatusKind(int status) {
    switch (status) {
    case TResultsDownload::rsRebuilt:
    case TResultsDownload::rsEmpty:
    case TResultsDownload::rsWaiting:
    case TResultsDownload::rsDownloaded: return 1;
    case TResultsDownload::rsCancelled: return 7;
    case TResultsDownload::rsSetupError:
    case TResultsDownload::rsAccessError:
    case TResultsDownload::rsQueryError:
    case TResultsDownload::rsDeleteError:
    case TResultsDownload::rsDownloadError:
    case TResultsDownload::rsMergeError: return 4;
    default: return 0;
    }
}

int TFormUpdateResults::TitleWidth(const QString& title) const {
    QFont bar = font();
    bar.setBold(true);
    // A font is sized in points or in pixels and Qt returns -1 for the unit not in use, so
    // whichever is set grows by a quarter. The 160 is added to the measured text: a title of 300
    // pixels asks for 460.
    if (bar.pointSizeF() > 0) bar.setPointSizeF(bar.pointSizeF() * 1.25);
    else if (bar.pixelSize() > 0) bar.setPixelSize(bar.pixelSize() * 5 / 4);
    return QFontMetrics(bar).horizontalAdvance(title) + 160;
}

// The client is kept by reference and read again for the report, so it must outlive the dialog;
// the campaign identifier is copied. The widgets are children of the dialog and are deleted with
// it.
TFormUpdateResults::TFormUpdateResults(TTrackingActions& client, const QString& folder, TMergeRecipients& recipients,
                                       TMergeBlacklist& blacklist, TTrackedLinks& links, const std::string& campaignId,
                                       bool archive, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      FClient(client),
      FSequence(client, folder, recipients, blacklist, links),
      FCampaign(campaignId),
      FArchive(archive) {
    setObjectName("FormUpdateResults");
    setWindowTitle(TranslateQ("qsDownloadResultsCaption"));
    auto* layout = new QVBoxLayout(this);
    FMessage = new QLabel(this);
    FMessage->setWordWrap(true);
    FMessage->setMinimumHeight(40);
    FReport = new QLabel(this);
    FReport->setObjectName("LabelReport");
    FReport->setWordWrap(true);
    FReport->hide();
    FIcon = new QLabel(this);
    FIcon->setObjectName("PaintBoxIcon");
    FIcon->hide();
    FBar = new QProgressBar(this);
    FBar->setRange(0, 100);
    FButton = new QPushButton(TranslateQ("qsCancel"), this);
    // There is nothing to cancel yet: OnMessage enables the button at the first message that comes
    // while a download is running.
    FButton->setEnabled(false);
    layout->addWidget(FMessage);
    layout->addWidget(FBar);
    auto* report = new QHBoxLayout;
    report->addWidget(FIcon, 0, Qt::AlignTop);
    report->addWidget(FReport, 1);
    layout->addLayout(report);
    layout->addWidget(FButton, 0, Qt::AlignRight);
    // Wide enough for its title as the title bar draws it (a bolder, larger
    // font than the window's, beside the window's icon and buttons) and for
    // the report's lines; the window grows with the report rather than
    // squeezing it.
    // The layout sets the window's minimum size: the width goes to the bar,
    // which spans the window.
    const QMargins margins = layout->contentsMargins();
    FBar->setMinimumWidth(std::max({420, TitleWidth(TranslateQ("qsDownloadResultsCaption")),
                                    TitleWidth(TranslateQ("qsReportDownloadTracking"))}) -
                          margins.left() - margins.right());
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    connect(FButton, &QPushButton::clicked, this, &TFormUpdateResults::ButtonClick);

    FSequence.OnMessage = [this](const QString& key) {
        FMessage->setText(TranslateQ(key.toStdString()).replace('|', '\n'));
        if (FSequence.Downloading()) FButton->setEnabled(true);
        // Tested last, so the merge message leaves the button disabled even if the sequence still
        // counts as downloading.
        if (key == "qsCheckTrackingMerge") FButton->setEnabled(false);
    };
    FSequence.OnProgress = [this](qint64 total, qint64 received) {
        if (FSequence.Merging()) {  // the merge's place in its source
            // The maximum is at least 1 because Qt draws a range of 0 to 0 as a busy bar, and
            // sizes are capped since the bar counts in int. With a maximum of 5000000, moves under
            // 5000 are skipped, but the final value is drawn, so the bar ends full. Below 1000 the
            // threshold is 0 and no step is skipped.
            const int maximum = int(std::min<qint64>(std::max<qint64>(total, 1), INT_MAX));
            const int value = int(std::min<qint64>(received, INT_MAX));
            // A step under a thousandth of the bar shows nothing, and the bar
            // works out its whole look at each step: the merge of a large
            // download reports one at every line.
            if (maximum == FBar->maximum() && value != maximum && std::abs(value - FBar->value()) < maximum / 1000) return;
            FBar->setRange(0, maximum);
            FBar->setValue(value);
            return;
        }
        // Outside a download and a merge the bar rests at 0; the fixed range also ends a busy look
        // left by a range of 0 to 0.
        if (!FSequence.Downloading()) {
            FBar->setRange(0, 100);
            FBar->setValue(0);
            return;
        }
        FBar->setRange(0, int(std::min<qint64>(total, INT_MAX)));
        FBar->setValue(int(std::min<qint64>(received, INT_MAX)));
        FMessage->setText(TranslateQ("qsCheckTrackingDownload") + " : " + DownloadProgressText(received, total));
    };
    FSequence.OnFinished = [this](int status) { ShowStatus(status); };
}

void TFormUpdateResults::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once, and a second show must not start the sequence again.
    if (FStarted) return;
    FStarted = true;
    // Waits for the event loop, so the show is complete before the work begins. MergeOnly returns
    // its status here and the report follows directly, while a download reports through
    // OnFinished. FArchive matters to the merge alone.
    QTimer::singleShot(0, this, [this] {
        if (FCampaign.empty()) {
            FMessage->setText(TranslateQ("qsCheckTrackingMerge"));
            ShowStatus(FSequence.MergeOnly(FArchive));
        } else {
            FBusy.emplace();
            FSequence.Start(FCampaign);
        }
    });
}

// Ends the run for both paths. Setting FStatus is what turns the button and Escape from cancelling
// to closing, so it must be non-zero here. The hourglass goes first; after a merge alone there is
// none and the reset does nothing.
void TFormUpdateResults::ShowStatus(int status) {
    FBusy.reset();
    FStatus = status;
    // The bar stays as the sequence left it: at the end of a merge, else at 0.
    setWindowTitle(TranslateQ("qsReportDownloadTracking"));
    FReport->setText(ResultsStatusText(status, FClient.ServiceMessage, FSequence.WaitingHits(), FSequence.WaitingUntil()) +
                     QStringLiteral("\n\n") +
                     TranslateQ("qsTrackingMergedHits").replace("%d", QString::number(FSequence.Hits())) + u'\n' +
                     TranslateQ("qsTrackingNewUnsubscriptions").replace("%d", QString::number(FSequence.NewUnsubscriptions())));
    FReport->show();
    const int kind = ResultsStatusKind(status);
    if (kind) {
        const QStyle::StandardPixmap picture = kind == 1   ? QStyle::SP_MessageBoxInformation
                                               : kind == 4 ? QStyle::SP_MessageBoxCritical
                                                           : QStyle::SP_MessageBoxWarning;
        FIcon->setPixmap(style()->standardIcon(picture).pixmap(32, 32));
        FIcon->setProperty("kind", kind);
        FIcon->show();
    } else {
        FIcon->hide();
    }
    FButton->setText(TranslateQ("qsOk"));
    FButton->setDefault(true);
    FButton->setEnabled(true);
    // The report and the picture were hidden until now, so the window has to grow to hold them.
    adjustSize();
}

// One button serves as Cancel and OK, told apart by FStatus. As Cancel it is disabled before the
// request, which stops a second click from asking again, and the dialog stays open for the report
// that ShowStatus brings.
void TFormUpdateResults::ButtonClick() {
    if (FStatus) {
        done(FStatus);
        return;
    }
    FButton->setEnabled(false);
    FSequence.Cancel();
}

void TFormUpdateResults::closeEvent(QCloseEvent* event) {
    // While the sequence cannot be interrupted the close is refused. Otherwise QDialog calls
    // reject(), which cancels a running sequence or closes with the status; if the window is still
    // visible after that, Qt ignores the close and the report can appear.
    if (!FStatus && !FSequence.CanClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// The base version would hide the dialog with result 0 while the sequence still runs. Here Escape
// does nothing when the sequence cannot be closed, and done() hands the status to the caller as
// the dialog's result.
void TFormUpdateResults::reject() {
    if (FStatus) done(FStatus);
    else if (FSequence.CanClose()) FSequence.Cancel();
}
