/*
 * Takes a snapshot of the X server's keycode and modifier mappings, so that later lookups need no
 * round trip. The keysyms lie in one flat table, m_perKeycode entries per key code starting at
 * m_minKeycode. When the mapping reply fails, m_perKeycode stays 0 and both lookups return 0.
 */
#include "hotkeys/X11KeyboardMap.h"

#include <cstdlib>

namespace zentrel::hotkeys {

namespace {
constexpr uint32_t NumLockKeysym = 0xFF7F;
}

void X11KeyboardMap::refresh(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    m_minKeycode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    m_keysyms.clear();
    m_perKeycode = 0;
    if (auto* reply = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)),
            nullptr)) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
        m_keysyms.assign(syms, syms + length);
        m_perKeycode = reply->keysyms_per_keycode;
        free(reply);
    }
    m_numLockMask = 0;
    // Searches the table filled just above, so the keysyms must be read first. A result of 0 skips
    // the loop below, where unused modifier entries are also 0 and would match.
    const xcb_keycode_t numLock = keycodeFor(NumLockKeysym);
    if (auto* reply = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr)) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
        const int per = reply->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier) {
            for (int i = 0; i < per; ++i) {
                // A NumLock key listed under modifier 4 gives 1 << 4 = 0x10.
                if (codes[modifier * per + i] == numLock) m_numLockMask = 1u << modifier;
            }
        }
        free(reply);
    }
}

xcb_keycode_t X11KeyboardMap::keycodeFor(uint32_t keysym) const {
    if (m_perKeycode == 0 || keysym == 0) return 0;
    const size_t keys = m_keysyms.size() / m_perKeycode;
    // The column is the outer loop, so an unshifted match on a later key beats a shifted one on an
    // earlier key.
    for (int column = 0; column < 2 && column < m_perKeycode; ++column) {
        for (size_t k = 0; k < keys; ++k) {
            if (m_keysyms[k * m_perKeycode + column] == keysym) {
                return static_cast<xcb_keycode_t>(m_minKeycode + k);
            }
        }
    }
    return 0;
}

uint32_t X11KeyboardMap::keysymOf(xcb_keycode_t keycode) const {
    if (m_perKeycode == 0 || keycode < m_minKeycode) return 0;
    // With a minimum of 8 and 7 keysyms per code, key code 10 starts at index 14.
    const size_t index = static_cast<size_t>(keycode - m_minKeycode) * m_perKeycode;
    return index < m_keysyms.size() ? m_keysyms[index] : 0;
}

}  // namespace zentrel::hotkeys
