#pragma once
// Qt key events as the map's 16-bit shortcut words (virtual key in the low
// byte, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt), and their display texts.
#include <QString>
#include <cstdint>

class QKeyEvent;

// The virtual-key code of a Qt key; 0 for Shift, Ctrl, Alt and keys without one.
int VirtualKeyOf(int qtKey, bool keypad);
uint16_t ShortcutOfEvent(const QKeyEvent* event);
// "Ctrl + Alt + Plus (PAVE NUM.)", "Maj", "F5" ...
QString ShortcutText(uint16_t shortcut);
