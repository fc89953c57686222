#pragma once
// Mouse buttons and shift keys held during an input event, as the controls'
// handlers see them (a set of bits).
#include <cstdint>

enum : uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = uint8_t;
