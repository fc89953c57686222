/*
 * Runs the installed hook or, without one, a pass over the Qt events; with neither a hook nor an
 * application object it does nothing.
 */
#include "process_messages.h"

#include <QCoreApplication>

namespace {
std::function<void()>& Hook()
{
    static std::function<void()> hook;
    return hook;
}
}  // namespace

void ProcessMessages()
{
    if (Hook()) {
        Hook()();
        return;
    }
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::function<void()> SetProcessMessagesHook(std::function<void()> hook)
{
    std::function<void()> old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}
