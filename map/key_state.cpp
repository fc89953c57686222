#include "map/key_state.h"

int ShiftStateOf(const TKeyDown& isDown) {
    int s = 0;
    if (isDown(0x10)) s |= 1;
    if (isDown(0x12)) s |= 2;
    if (isDown(0x11)) s |= 4;
    if (isDown(0x01)) s |= 8;
    if (isDown(0x02)) s |= 16;
    if (isDown(0x04)) s |= 32;
    if (isDown(0x01) && isDown(0x02)) s |= 64;
    return s;
}

uint16_t PressedShortcut(const TShortcuts& shortcuts, const TKeyDown& isDown) {
    const int state = ShiftStateOf(isDown);
    uint16_t result = 0;
    for (uint16_t sc : shortcuts.All()) {
        if (sc == 0) continue;
        int mods = ((sc & 0x2000) ? 1 : 0) | ((sc & 0x8000) ? 2 : 0) | ((sc & 0x4000) ? 4 : 0);
        int key = sc & 0xFF;
        if (mods != state || (key != 0 && !isDown(key))) continue;
        if (result == 0 || (result & 0xFF) == 0) {
            if (result == 0 || key != 0) result = sc;
        }
    }
    return result;
}
