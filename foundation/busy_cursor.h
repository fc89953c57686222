#pragma once
// The hourglass around long operations (a campaign saved, opened, copied or
// deleted, a job handed to the relay, a link check, a download). Each piece
// of work that wants it holds a TBusyCursor for as long as it works: a local
// for work done within one call, a member (std::optional) for work that ends
// in a later event. The screen shows the hourglass while any hold lives; the
// end of a hold takes back only its own, so the hourglass stays until the
// last work that set it ends, whatever order the holds end in and on every
// way out, exceptions included.
//
// A hold may show another shape (a progress cursor); the newest hold alive
// decides the shape. Everything runs on the UI thread. Without a screen (no
// QGuiApplication) the holds are kept and nothing is shown.
#include <functional>
#include <memory>

class QCursor;

class TBusyCursor {
public:
    // The hourglass.
    TBusyCursor();
    // Another shape in its place while this hold is the newest.
    explicit TBusyCursor(const QCursor& shape);
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

    // This hold's shape from now on (a progress cursor's next frame).
    void SetShape(const QCursor& shape);
    // Its own shape; null for the hourglass.
    const QCursor* Shape() const { return FShape.get(); }

private:
    std::unique_ptr<QCursor> FShape;  // null: the hourglass
};

// The holds alive.
int BusyCursorHolds();

// Told of every change of the screen cursor, after it took effect: -11 the
// hourglass came, 0 the default cursor came back (a change of shape between
// holds is not told). Returns the listener it replaces.
using TAppCursorListener = std::function<void(int cursor)>;
TAppCursorListener SetAppCursorListener(TAppCursorListener listener);
