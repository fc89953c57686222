#pragma once
// The shortcut that the held keys form now, as the map's held shortcuts read
// it. The state itself comes from the caller (the window side tracks it from
// key events); the 128-bit set of held keys is the foundation's GetKeysDown.
#include "map/map_options.h"

#include <cstdint>
#include <functional>

// Modifier state bits: 1 Shift, 2 Alt, 4 Ctrl, 8 left, 16 right, 32 middle
// button, 64 left and right buttons together.
using TKeyDown = std::function<bool(int virtualKey)>;

// The modifier bits from the virtual keys 0x10 Shift, 0x12 Alt, 0x11 Ctrl and
// the buttons 1, 2, 4.
int ShiftStateOf(const TKeyDown& isDown);
// The configured shortcut word that the state matches now, 0 when none: its
// modifiers must equal the whole state, its key (if any) must be down; the
// first match naming a key wins over a modifiers-only one.
uint16_t PressedShortcut(const TShortcuts& shortcuts, const TKeyDown& isDown);
