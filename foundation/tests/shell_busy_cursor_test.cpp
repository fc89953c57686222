// The hourglass of the long operations, shown through the registered shell.
#include "foundation/busy_cursor.h"
#include "foundation/testing/shell_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// The shell's cursor calls, in order.
class TCursorShell : public TShellFixture {
public:
    void SetAppCursor(int cursor) override { Cursors.push_back(cursor); }
    std::vector<int> Cursors;
};

}  // namespace

// The hourglass shows once for nested holds and goes with the outermost,
// also when an exception passes; without a shell nothing is called.
TEST(BusyCursor, OutermostHoldShowsItAndEveryWayOutEndsIt)
{
    { const TBusyCursor alone; }  // no shell registered: nothing to call
    TCursorShell shell;
    {
        const TBusyCursor outer;
        {
            const TBusyCursor inner;
            EXPECT_EQ(shell.Cursors, std::vector<int>{-11});
        }
        EXPECT_EQ(shell.Cursors, std::vector<int>{-11});
    }
    EXPECT_EQ(shell.Cursors, (std::vector<int>{-11, 0}));
    shell.Cursors.clear();
    try {
        const TBusyCursor busy;
        const TBusyCursor nested;
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(shell.Cursors, (std::vector<int>{-11, 0}));
}
