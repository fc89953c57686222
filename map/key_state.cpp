#include "map/key_state.h"

namespace {

// Virtual keys by bit, byte 0 bit 0 first; -1 marks the two-buttons bit.
const int kKeys[128] = {
    0x10, 0x12, 0x11, 0x01, 0x02, 0x04, -1,   0x03,  // byte 0
    0x08, 0x09, 0x0C, 0x0D, 0x13, 0x14, 0x1B, 0x20,  // 1
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,  // 2
    0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x5B,  // 3
    0x5C, 0x5D, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65,  // 4
    0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D,  // 5
    0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75,  // 6
    0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D,  // 7
    0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85,  // 8
    0x86, 0x87, 0x90, 0x91, 0xA0, 0xA1, 0xA2, 0xA3,  // 9
    0xA4, 0xA5, 0xE5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA,  // 10
    0xFB, 0xFC, 0xFD, 0xFE, 'A',  'B',  'C',  'D',   // 11
    'E',  'F',  'G',  'H',  'I',  'J',  'K',  'L',   // 12
    'M',  'N',  'O',  'P',  'Q',  'R',  'S',  'T',   // 13
    'U',  'V',  'W',  'X',  'Y',  'Z',  '1',  '2',   // 14
    '3',  '4',  '5',  '6',  '7',  '8',  '9',  '0',   // 15
};

}  // namespace

void GetPressedKeys(const TKeyDown& isDown, uint8_t set[16]) {
    for (int i = 0; i < 16; ++i) set[i] = 0;
    for (int bit = 0; bit < 128; ++bit) {
        bool down = kKeys[bit] == -1 ? (isDown(0x01) && isDown(0x02)) : isDown(kKeys[bit]);
        if (down) set[bit / 8] |= uint8_t(1u << (bit % 8));
    }
}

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
