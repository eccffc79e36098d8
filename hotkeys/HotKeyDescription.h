#pragma once

#include <cstdint>
#include <string>

namespace zentrel::hotkeys {

// The texts a description is built from: strings 112 to 115 of the resource library.
struct ModifierTexts {
    std::string shift;
    std::string ctrl;
    std::string alt;
    std::string none;
};

// Longest key name a description takes.
inline constexpr size_t MaxKeyNameLength = 19;

// The text shown for a hot key: the none text when nothing was typed (or the key is 0),
// otherwise Ctrl, Shift and Alt texts for the modifiers held, in that order, and the key's
// name. `controlModifiers` in the entry field's bits.
std::string describeHotKey(const ModifierTexts& texts, bool typed, uint32_t virtualKey,
                           uint32_t controlModifiers);

// The name of a key for a description, cut to MaxKeyNameLength; for a code outside the
// table, "Key 0x.." so that the text still tells which key it is.
std::string keyName(uint32_t virtualKey);

}  // namespace zentrel::hotkeys
