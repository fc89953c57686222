/*
 * Holds the process-wide registration of the shell's services and of the first-tracking hook, and
 * runs the open dialog through those services.
 */
#include "foundation/shell_services.h"

#include "platform/error.h"

namespace {
ShellServices* gServices = nullptr;

// A static inside the function is built on first use, so the hook can be set even while other
// static objects are still being initialised.
TFirstTrackingRequest& TrackingHook()
{
    static TFirstTrackingRequest hook;
    return hook;
}
}  // namespace

void RegisterShellServices(ShellServices* services)
{
    // The pointer is borrowed, never deleted here; registering null makes Shell() throw again.
    gServices = services;
}

ShellServices& Shell()
{
    if (!gServices)
        throw EKestrapError("No shell services are registered");
    return *gServices;
}

bool HasShellServices()
{
    return gServices != nullptr;
}

void SetFirstTrackingRequestHook(TFirstTrackingRequest hook)
{
    TrackingHook() = std::move(hook);
}

const TFirstTrackingRequest& FirstTrackingRequestHook()
{
    return TrackingHook();
}

QString ChooseOpenFile(int kind, const QString& start)
{
    QStringList chosen;
    if (!HasShellServices() || !Shell().ExecOpenDialog(kind, start, false, chosen))
        return QString();
    // Empty names are dropped first, so first() is only asked of a list that holds a real name.
    chosen.removeAll(QString());
    return chosen.isEmpty() ? QString() : chosen.first();
}
