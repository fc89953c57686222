/*
 * Each event records its fact and queues a check, so the code reporting the event returns before
 * the initialisation can run. A check either starts the initialisation or arms a single-shot
 * timer, whose tick queues the next check. That loop ends once the phase reaches 2.
 */
#include "app/shell/core/startup.h"

TStartupMachine::TStartupMachine(QObject* parent) : QObject(parent)
{
    FTimer.setSingleShot(true);
    FTimer.setInterval(250);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (FTimerTag == 0)
            Post();
    });
}

void TStartupMachine::EditorCreated()
{
    FEditor = true;
    Post();
}

void TStartupMachine::PageLoaded(int index)
{
    if (index >= 0 && index < kPageCount)
        FPages[index] = psLoaded;
    Post();
}

void TStartupMachine::PageFailed(int index)
{
    if (index >= 0 && index < kPageCount)
        FPages[index] = psFailed;
    Post();
}

void TStartupMachine::FirstTrackingRequestDone()
{
    // Only phase 0 moves on, so an answer that comes after the initialisation began cannot set the
    // phase back from 2 and let it run again.
    if (FPhase == 0)
        FPhase = 1;
    Post();
}

bool TStartupMachine::AllPagesSettled() const
{
    for (TPageState state : FPages)
        if (state == psLoading)
            return false;
    return true;
}

QStringList TStartupMachine::Missing() const
{
    QStringList out;
    if (!FEditor)
        out << QStringLiteral("editor");
    for (int i = 0; i < kPageCount; ++i)
        if (FPages[i] == psLoading)
            out << QStringLiteral("page %1").arg(i + 1);
    if (FPhase == 0)
        out << QStringLiteral("tracking");
    return out;
}

std::vector<int> TStartupMachine::FailedPages() const
{
    std::vector<int> out;
    for (int i = 0; i < kPageCount; ++i)
        if (FPages[i] == psFailed)
            out.push_back(i);
    return out;
}

void TStartupMachine::Post()
{
    QMetaObject::invokeMethod(this, &TStartupMachine::Check, Qt::QueuedConnection);
}

void TStartupMachine::Check()
{
    if (FPhase == 2)
        return;
    if (FEditor && FPhase == 1 && AllPagesSettled()) {
        Run();
        return;
    }
    // Starting an active timer would begin its 250 ms anew, so frequent events could keep putting
    // off the tick.
    if (!FTimer.isActive())
        FTimer.start();
}

void TStartupMachine::Run()
{
    if (FPhase == 2)
        return;
    FTimer.stop();
    // Set first: whatever the initialisation lets run meanwhile (its
    // questions wait in message boxes) finds it begun.
    FPhase = 2;
    // Later ticks only stop the timer.
    FTimerTag = 1;
    if (OnPostLoadInit)
        OnPostLoadInit();
    // While OnPostLoadInit waits in a message box, Phase() is already 2 but Started() is still
    // false.
    FStarted = true;
    if (OnStarted)
        OnStarted();
    // Collected after both callbacks, so a page that settled differently meanwhile counts by its
    // latest state.
    const std::vector<int> failed = FailedPages();
    if (!failed.empty() && OnPagesFailed)
        OnPagesFailed(failed);
}
