#pragma once

#include <cstdint>

namespace zentrel::hotkeys {

// The key-message data of one keystroke (WM_HOOK_KEY's lParam): bits 0-15 repeat count,
// 16-23 scan code, 24 extended key, 29 Alt held, 30 key was already down, 31 key released.
struct KeyStroke {
    uint32_t scanCode = 0;
    bool extended = false;
    bool altDown = false;
    bool wasDown = false;
    bool released = false;
};

constexpr uint32_t keyMessageData(const KeyStroke& k) {
    return 1u | (k.scanCode & 0xFFu) << 16 | (k.extended ? 1u << 24 : 0u) |
           (k.altDown ? 1u << 29 : 0u) | (k.wasDown || k.released ? 1u << 30 : 0u) |
           (k.released ? 1u << 31 : 0u);
}

// X key codes are the kernel's input codes plus 8, and those match the keyboard's scan codes
// for the main block.
constexpr uint32_t scanCodeOfKeycode(uint32_t keycode) {
    return keycode >= 8 ? (keycode - 8) & 0xFFu : 0;
}

}  // namespace zentrel::hotkeys
