#include "app/shell/core/startup.h"

TStartupMachine::TStartupMachine(QObject* parent) : QObject(parent)
{
    FTimer.setSingleShot(true);
    FTimer.setInterval(250);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (FTimerTag == 0)
            Post();
    });
    FSince.start();
}

void TStartupMachine::EditorCreated()
{
    FEditor = true;
    Post();
}

void TStartupMachine::PageLoaded(int index)
{
    if (index >= 0 && index < kPageCount)
        FPages[index] = true;
    Post();
}

void TStartupMachine::FirstTrackingRequestDone()
{
    if (FPhase == 0)
        FPhase = 1;
    Post();
}

bool TStartupMachine::AllPagesLoaded() const
{
    for (bool loaded : FPages)
        if (!loaded)
            return false;
    return true;
}

QStringList TStartupMachine::Missing() const
{
    QStringList out;
    if (!FEditor)
        out << QStringLiteral("editor");
    for (int i = 0; i < kPageCount; ++i)
        if (!FPages[i])
            out << QStringLiteral("page %1").arg(i + 1);
    if (FPhase == 0)
        out << QStringLiteral("tracking");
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
    if (FEditor && FPhase == 1 && AllPagesLoaded()) {
        Run();
        return;
    }
    if (FSince.elapsed() >= FTimeoutMs) {
        if (OnTimeout)
            OnTimeout(Missing());
        Run();
        return;
    }
    if (!FTimer.isActive())
        FTimer.start();
}

void TStartupMachine::Run()
{
    FTimer.stop();
    FPhase = 2;
    if (OnPostLoadInit)
        OnPostLoadInit();
    // Later ticks only stop the timer.
    FTimerTag = 1;
}
