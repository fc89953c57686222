#pragma once
// TGetForm: the small modal window that downloads a queue of addresses for
// the message content, with the address being fetched, a progress bar and a
// cancel button. It is the content model's fetcher in the running program.
#include "content/content_fetch.h"
#include "content/sources/fetch_run.h"
#include "foundation/busy_cursor.h"
#include "foundation/trad_form.h"

#include <QDialog>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

class TGetForm : public QDialog, public TTradForm, public TContentFetcher {
    Q_OBJECT
public:
    explicit TGetForm(QWidget* parent = nullptr);

    TFetchRun& Run() { return FRun; }
    // Runs the queue modally: 0 for an empty queue (nothing shown), 3 when a
    // run is busy, else 1 when the run ended normally, 3 when it was cancelled
    // or the last item failed. The streams belong to the caller.
    int Execute(std::vector<TFetchQueueItem>& queue);
    // TContentFetcher: the items through Execute.
    bool Fetch(std::vector<TFetchItem>& items, bool bypassCache) override;
    std::string LastError() const override { return FLastError; }

protected:
    // Closing (the title bar's button, Escape) stops the download; the window
    // closes once the run has ended.
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowAddress(const QString& url);

    TFetchRun FRun;
    QLabel* FAddress;
    QProgressBar* FBar;
    QPushButton* FCancel;
    std::vector<TFetchQueueItem> FPending;
    std::string FLastError;
    std::optional<TBusyCursor> FBusy;  // the hourglass of a run, from its start to its end
};
