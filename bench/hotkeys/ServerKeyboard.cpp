/*
 * Sets and queries the X server's keyboard over a connection the caller owns.
 */
#include "ServerKeyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace zentrel::bench {

void autoRepeatOn(Display* display, unsigned* delayMs, unsigned* intervalMs) {
    XAutoRepeatOn(display);
    // Waits until the server has handled the request before the rates are read.
    XSync(display, False);
    *delayMs = *intervalMs = 0;
    XkbGetAutoRepeatRate(display, XkbUseCoreKbd, delayMs, intervalMs);
}

uint8_t keycodeOf(Display* display, const char* keysymName) {
    return static_cast<uint8_t>(XKeysymToKeycode(display, XStringToKeysym(keysymName)));
}

}  // namespace zentrel::bench
