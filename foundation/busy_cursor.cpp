#include "foundation/busy_cursor.h"

#include "foundation/shell_services.h"

namespace {
int gBusyDepth = 0;  // holds alive, all on the UI thread
}

TBusyCursor::TBusyCursor()
{
    if (!HasShellServices())
        return;
    FHeld = true;
    if (gBusyDepth++ == 0)
        Shell().SetAppCursor(-11);
}

TBusyCursor::~TBusyCursor()
{
    if (!FHeld)
        return;
    // The shell may have gone meanwhile (the window closed during the operation).
    if (--gBusyDepth == 0 && HasShellServices())
        Shell().SetAppCursor(0);
}
