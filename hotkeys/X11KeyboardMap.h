#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace zentrel::hotkeys {

// The keyboard's key codes and keysyms as the X server maps them now, and the modifier bit
// NumLock sits on. Re-read it after every MappingNotify. Used by one thread at a time.
class X11KeyboardMap {
public:
    // One round trip each for the mapping and the modifiers.
    void refresh(xcb_connection_t* connection);

    // The first key code producing the keysym unshifted (else shifted); 0 when none does.
    xcb_keycode_t keycodeFor(uint32_t keysym) const;
    // The unshifted keysym of a key code; 0 when it has none.
    uint32_t keysymOf(xcb_keycode_t keycode) const;
    uint16_t numLockMask() const { return m_numLockMask; }

private:
    xcb_keycode_t m_minKeycode = 8;
    uint8_t m_perKeycode = 0;
    std::vector<uint32_t> m_keysyms;
    uint16_t m_numLockMask = 0;
};

}  // namespace zentrel::hotkeys
