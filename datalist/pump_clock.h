#pragma once
// The clock of the list engine's progress pump (milliseconds, any origin):
// the pump runs the event loop at most once in 200 ms. Tests set a clock of
// their own, so that they step time instead of sleeping through it.
#include <cstdint>

using TPumpClock = int64_t (*)();
// Replaces the clock (nullptr: the steady clock again); returns the previous one.
TPumpClock SetPumpClock(TPumpClock clock);
