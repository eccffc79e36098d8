/*
 * Builds the text for a hot key, taking the modifier texts from the caller and the key's name from
 * the virtual-key table.
 */
#include "hotkeys/HotKeyDescription.h"

#include <cstdio>

#include "hotkeys/HotKeyModifiers.h"
#include "hotkeys/VirtualKeys.h"

namespace zentrel::hotkeys {

std::string keyName(uint32_t virtualKey) {
    if (const VirtualKeyInfo* key = findVirtualKey(virtualKey)) {
        return std::string(key->name.substr(0, MaxKeyNameLength));
    }
    char text[16];
    // Only the low byte is printed, always as two digits: 0xFF, which has no table row, gives "Key
    // 0xFF".
    std::snprintf(text, sizeof text, "Key 0x%02X", virtualKey & 0xFFu);
    return text;
}

std::string describeHotKey(const ModifierTexts& texts, bool typed, uint32_t virtualKey,
                           uint32_t controlModifiers) {
    if (!typed || virtualKey == 0) return texts.none;
    std::string text;
    if (controlModifiers & controlmod::Ctrl) text += texts.ctrl;
    if (controlModifiers & controlmod::Shift) text += texts.shift;
    if (controlModifiers & controlmod::Alt) text += texts.alt;
    return text + keyName(virtualKey);
}

}  // namespace zentrel::hotkeys
