#pragma once
// The main window's readiness: the post-load initialisation runs exactly once,
// after the editor exists, the four start pages have completed and the first
// tracking-service request has been answered (whatever the answer), in
// whatever order those come. Each event posts a check; until the
// initialisation has run, a 250 ms timer repeats the check.
//
// Start-up never waits forever: when the overall time-out passes first,
// OnTimeout is told what is missing and the initialisation runs anyway, so
// the program can be used (and closed) with what did come up.
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

class TStartupMachine : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageCount = 4;  // Header, SendPage, SendPage2, SuiviNormal

    explicit TStartupMachine(QObject* parent = nullptr);

    // Events, in any order.
    void EditorCreated();
    void PageLoaded(int index);
    void FirstTrackingRequestDone();

    int Phase() const { return FPhase; }
    bool IsEditorCreated() const { return FEditor; }
    bool AllPagesLoaded() const;
    QStringList Missing() const;  // "editor", "page 2", "tracking"

    void SetOverallTimeout(int ms) { FTimeoutMs = ms; }
    std::function<void()> OnPostLoadInit;
    std::function<void(const QStringList& missing)> OnTimeout;

    // The posted check message and its handler.
    void Post();
    void Check();

private:
    void Run();

    bool FEditor = false;
    bool FPages[kPageCount] = {};
    int FPhase = 0;
    int FTimerTag = 0;
    int FTimeoutMs = 90000;
    QTimer FTimer;  // TimerAPPINIT
    QElapsedTimer FSince;
};
