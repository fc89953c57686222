#include "foundation/busy_cursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

std::vector<const TBusyCursor*>& BusyHolds()  // oldest first, all on the UI thread
{
    static std::vector<const TBusyCursor*> holds;
    return holds;
}

TAppCursorListener& AppCursorListener()
{
    static TAppCursorListener listener;
    return listener;
}

bool gBusyShown = false;  // the holds show: our one entry is on the application's override stack

// Sets the screen cursor to what the holds ask for and applies it at once:
// -11 the hourglass (or the newest hold's own shape) while any hold lives,
// 0 the default cursor once none does.
void SetAppCursor()
{
    const bool busy = !BusyHolds().empty();
    const bool wasShown = gBusyShown;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (busy) {
            const QCursor* own = BusyHolds().back()->Shape();
            const QCursor shape = own ? *own : QCursor(Qt::WaitCursor);
            if (gBusyShown)
                QGuiApplication::changeOverrideCursor(shape);
            else
                QGuiApplication::setOverrideCursor(shape);
            gBusyShown = true;
        } else if (gBusyShown) {
            QGuiApplication::restoreOverrideCursor();
            gBusyShown = false;
        }
    } else {
        gBusyShown = busy;
    }
    if (wasShown != gBusyShown && AppCursorListener())
        AppCursorListener()(gBusyShown ? -11 : 0);
}

}  // namespace

TBusyCursor::TBusyCursor()
{
    BusyHolds().push_back(this);
    SetAppCursor();
}

TBusyCursor::TBusyCursor(const QCursor& shape) : FShape(std::make_unique<QCursor>(shape))
{
    BusyHolds().push_back(this);
    SetAppCursor();
}

TBusyCursor::~TBusyCursor()
{
    std::vector<const TBusyCursor*>& holds = BusyHolds();
    holds.erase(std::remove(holds.begin(), holds.end(), this), holds.end());
    SetAppCursor();
}

void TBusyCursor::SetShape(const QCursor& shape)
{
    FShape = std::make_unique<QCursor>(shape);
    if (!BusyHolds().empty() && BusyHolds().back() == this)
        SetAppCursor();
}

int BusyCursorHolds()
{
    return int(BusyHolds().size());
}

TAppCursorListener SetAppCursorListener(TAppCursorListener listener)
{
    return std::exchange(AppCursorListener(), std::move(listener));
}
