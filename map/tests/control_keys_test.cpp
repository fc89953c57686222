#include "map/key_state.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TKeyDown Holding(std::set<int> keys) {
    return [keys](int vk) { return keys.count(vk) > 0; };
}

}  // namespace

TEST(MapKeys, PressedShortcut) {
    TShortcuts sc;
    struct {
        std::set<int> held;
        uint16_t expected;
    } rows[] = {
        {{}, 0},
        {{0x12}, 32768},               // Alt alone: zoom
        {{0x11}, 16384},               // Ctrl alone: single selection
        {{0x10}, 8192},                // Shift alone: multiple selection
        {{0x20}, 32},                  // Space: move
        {{0x11, 0x12, 0x6B}, 49259},   // Ctrl+Alt+pad plus wins over nothing
        {{0x11, 0x24}, 16420},         // Ctrl+Home names a key: wins over Ctrl alone
        {{0x11, 0x23}, 16419},
        {{0x0D}, 13},
        {{0x12, 0x01}, 0},             // a held mouse button prevents any match
        {{0x10, 0x20}, 8192},          // Shift with an unconfigured key is still Shift alone
    };
    for (auto& r : rows) EXPECT_EQ(PressedShortcut(sc, Holding(r.held)), r.expected) << r.expected;
}
