/*
 * Wraps a download run in a modal dialog, so that a caller gets a plain blocking call while the
 * window stays responsive. Fetch builds a queue over local buffers, Execute parks it in FPending
 * and opens the dialog, and showEvent starts the run. The end of the run closes the dialog with
 * the run's result, after which Execute copies the statuses back and Fetch turns them into item
 * results.
 */
#include "content/sources/get_form.h"

#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

TGetForm::TGetForm(QWidget* parent) : QDialog(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("GetForm"));
    setWindowTitle(TranslateQ("qsGetFormCaption"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    FAddress = new QLabel(this);
    FAddress->setObjectName(QStringLiteral("LblUrl"));
    FAddress->setMinimumWidth(380);
    FBar = new QProgressBar(this);
    FBar->setRange(0, 100);
    FCancel = new QPushButton(TranslateQ("qsGetFormCancel"), this);
    FCancel->setObjectName(QStringLiteral("BtnCancel"));
    layout->addWidget(FAddress);
    layout->addWidget(FBar);
    layout->addWidget(FCancel, 0, Qt::AlignHCenter);
    connect(FCancel, &QPushButton::clicked, this, [this] { FRun.Cancel(); });

    FRun.SetCacheFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/downloads"));
    FRun.OnItemStart = [this](const QString& url) { ShowAddress(url); };
    FRun.OnProgress = [this](qint64 received, qint64 total) {
        // Without a known total the bar stays as it is. Larger totals are capped because the bar
        // counts in int.
        if (total > 0) {
            FBar->setMaximum(int(qMin<qint64>(total, INT_MAX)));
            FBar->setValue(int(qMin(received, total)));
        }
    };
    FRun.OnRunEnd = [this](int result) {
        FBusy.reset();
        done(result);
    };
}

void TGetForm::ShowAddress(const QString& url)
{
    // The address shortened, then elided in the middle of its path.
    const QString shortened = QString::fromStdString(ShortenUrl(url.toStdString()));
    FAddress->setText(FAddress->fontMetrics().elidedText(shortened, Qt::ElideMiddle, FAddress->width()));
    FAddress->setToolTip(url);
}

int TGetForm::Execute(std::vector<TFetchQueueItem>& queue)
{
    if (FRun.Busy())
        return 3;
    if (queue.empty())
        return 0;
    // The copy still points to the caller's buffers, so the bodies arrive there directly; only the
    // statuses need copying back after exec().
    FPending = queue;
    const int result = exec();
    queue = FRun.Queue();
    return result;
}

void TGetForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FBar->setMaximum(100);
    FBar->setValue(0);
    FCancel->setEnabled(true);
    // A show event can come again during a run or with nothing pending; neither may start a second
    // run.
    if (!FRun.Busy() && !FPending.empty()) {
        FBusy.emplace();
        FRun.Start(std::move(FPending));
        FPending.clear();
    }
}

void TGetForm::closeEvent(QCloseEvent* event)
{
    // Cancel() only asks for the end, so the window stays open until OnRunEnd calls done() with
    // the result.
    if (FRun.Busy()) {
        FRun.Cancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TGetForm::reject()
{
    if (FRun.Busy()) {
        FRun.Cancel();
        return;
    }
    QDialog::reject();
}

bool TGetForm::Fetch(std::vector<TFetchItem>& items, bool bypassCache)
{
    // Sized once and never resized, because the queue keeps pointers to its elements.
    std::vector<QByteArray> bodies(items.size());
    std::vector<TFetchQueueItem> queue;
    for (size_t i = 0; i < items.size(); ++i)
        queue.push_back({QString::fromStdString(items[i].Url), &bodies[i], 0});
    const bool skip = FRun.SkipCache;
    FRun.SkipCache = bypassCache;
    Execute(queue);
    FRun.SkipCache = skip;
    bool all = true;
    for (size_t i = 0; i < items.size(); ++i) {
        // Items not reached keep status 0, which counts as an error. If the second of three
        // answers 404, only the first is Ok.
        items[i].Ok = i < queue.size() && !IsErrorStatus(queue[i].Status);
        items[i].Data.assign(bodies[i].constData(), size_t(bodies[i].size()));
        all = all && items[i].Ok;
    }
    // The text can be empty although the fetch failed, as after a 404, so callers must go by the
    // returned value.
    FLastError = all ? std::string() : cp1252::FromQString(FRun.ErrorText());
    return all;
}
