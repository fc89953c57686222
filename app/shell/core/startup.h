#pragma once
// The main window's readiness: the post-load initialisation runs exactly once,
// after the editor exists, the four start pages have completed and the first
// tracking-service request has been answered (whatever the answer), in
// whatever order those come. Each event posts a check; until the
// initialisation has run, a 250 ms timer repeats the check.
//
// A slow machine is waited for, however slow: the start has no time-out of
// its own. A start page that failed (its load failed, or its page process
// ended) will never complete; it counts as settled, and once the
// initialisation has run the failed pages are told, once.
//
// Nothing the machine calls back runs the initialisation a second time: the
// checks, ticks and events that come while a callback waits in a message
// box do nothing once the initialisation has begun.
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

class TStartupMachine : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageCount = 4;  // Header, SendPage, SendPage2, SuiviNormal

    explicit TStartupMachine(QObject* parent = nullptr);

    // Events, in any order.
    void EditorCreated();
    void PageLoaded(int index);
    // The page's load failed or its page process ended; a later load of the
    // same page makes it loaded again.
    void PageFailed(int index);
    void FirstTrackingRequestDone();

    // 0 from creation, 1 once the tracking service answered, 2 from the
    // moment the initialisation begins.
    int Phase() const { return FPhase; }
    // The initialisation has run to its end: what was held for the start
    // can run.
    bool Started() const { return FStarted; }
    bool IsEditorCreated() const { return FEditor; }
    // Every page completed or failed.
    bool AllPagesSettled() const;
    QStringList Missing() const;  // "editor", "page 2", "tracking"
    // The pages whose load failed (0 to 3), in page order.
    std::vector<int> FailedPages() const;

    std::function<void()> OnPostLoadInit;
    // Right after the initialisation: the commands held meanwhile.
    std::function<void()> OnStarted;
    // After the initialisation, at most once a run: the pages that failed.
    std::function<void(const std::vector<int>& pages)> OnPagesFailed;

    // The posted check message and its handler.
    void Post();
    void Check();

private:
    void Run();

    enum TPageState { psLoading, psLoaded, psFailed };
    bool FEditor = false;
    TPageState FPages[kPageCount] = {};
    int FPhase = 0;
    bool FStarted = false;
    int FTimerTag = 0;
    QTimer FTimer;  // TimerAPPINIT
};
