// The hourglass of long operations: each hold takes back only its own.
#include "foundation/busy_cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// The shape the screen shows now; Qt::ArrowCursor for the default cursor.
Qt::CursorShape Shown()
{
    const QCursor* shown = QGuiApplication::overrideCursor();
    return shown ? shown->shape() : Qt::ArrowCursor;
}

// The screen's changes as the listener hears them.
class BusyCursor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
        SetAppCursorListener([this](int cursor) { Told.push_back(cursor); });
    }
    void TearDown() override
    {
        SetAppCursorListener(nullptr);
        EXPECT_EQ(BusyCursorHolds(), 0);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    std::vector<int> Told;
};

}  // namespace

// Two pieces of work that overlap: the first one's end leaves the hourglass
// to the second, whichever ends first; nested holds show it once.
TEST_F(BusyCursor, HourglassHoldsUntilTheLastHolderEnds)
{
    for (const bool firstEndsFirst : {true, false}) {
        std::optional<TBusyCursor> a(std::in_place);
        EXPECT_EQ(Shown(), Qt::WaitCursor);
        std::optional<TBusyCursor> b(std::in_place);
        (firstEndsFirst ? a : b).reset();  // A before B: the wrong order for a stack
        EXPECT_EQ(Shown(), Qt::WaitCursor);
        EXPECT_EQ(BusyCursorHolds(), 1);
        (firstEndsFirst ? b : a).reset();
        EXPECT_EQ(Shown(), Qt::ArrowCursor);
    }
    {
        const TBusyCursor outer;
        const TBusyCursor inner;
        EXPECT_EQ(Shown(), Qt::WaitCursor);
    }
    EXPECT_EQ(Told, (std::vector<int>{-11, 0, -11, 0, -11, 0}));
}

// An exception passing out of the work ends its holds, not another's.
TEST_F(BusyCursor, AnExceptionEndsOnlyItsOwnHold)
{
    const TBusyCursor waiting;  // work that goes on, like an update check's answer awaited
    try {
        const TBusyCursor busy;
        const TBusyCursor nested;
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Shown(), Qt::WaitCursor);
    EXPECT_EQ(BusyCursorHolds(), 1);
    EXPECT_EQ(Told, std::vector<int>{-11});
}

// A progress cursor shows its frames while its hold is the newest; a hold
// taken over it shows the hourglass, and its end brings the progress back.
TEST_F(BusyCursor, NewestHoldDecidesTheShape)
{
    QPixmap frame(16, 16);
    frame.fill(Qt::blue);
    std::optional<TBusyCursor> progress(std::in_place, QCursor(Qt::BusyCursor));
    EXPECT_EQ(Shown(), Qt::BusyCursor);
    progress->SetShape(QCursor(frame));
    EXPECT_EQ(Shown(), Qt::BitmapCursor);
    std::optional<TBusyCursor> save(std::in_place);
    EXPECT_EQ(Shown(), Qt::WaitCursor);
    progress->SetShape(QCursor(Qt::BusyCursor));  // a frame of the hold below: not shown
    EXPECT_EQ(Shown(), Qt::WaitCursor);
    save.reset();
    EXPECT_EQ(Shown(), Qt::BusyCursor);
    std::optional<TBusyCursor> later(std::in_place);
    progress.reset();  // the progress ends under a later hold: the hourglass stays
    EXPECT_EQ(Shown(), Qt::WaitCursor);
    later.reset();
    EXPECT_EQ(Told, (std::vector<int>{-11, 0}));
}
