#pragma once

#include <cstdint>

typedef struct _XDisplay Display;

namespace zentrel::bench {

// The server's keyboard as the benchmark sets and reads it, kept apart so that Xlib's macros
// (None, Bool) never meet the program's headers.
// Turns the server's autorepeat on (as `xset r on`) and returns its delay and interval in ms.
void autoRepeatOn(Display* display, unsigned* delayMs, unsigned* intervalMs);
// The keycode of a keysym name ("a", "F8").
uint8_t keycodeOf(Display* display, const char* keysymName);

}  // namespace zentrel::bench
