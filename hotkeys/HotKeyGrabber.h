#pragma once

#include <cstdint>

namespace zentrel::hotkeys {

enum class GrabResult {
    Registered = 1,
    InUse,        // another program holds the key
    NoSuchKey,    // the code has no key on this keyboard, or its modifiers are not ours
    Unavailable,  // no display to grab on
};

// Desktop-wide hot keys bound to an identifier; a press arrives as WM_HOTKEY with that
// identifier. UI thread.
class HotKeyGrabber {
public:
    virtual ~HotKeyGrabber() = default;
    // `modifiers` in the stored bits (Alt 1, Ctrl 2, Shift 4). Registering an identifier again
    // replaces its key.
    virtual GrabResult grab(int32_t id, uint32_t virtualKey, uint32_t modifiers) = 0;
    // Harmless for an identifier that is not registered.
    virtual void ungrab(int32_t id) = 0;
};

}  // namespace zentrel::hotkeys
