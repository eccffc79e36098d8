#pragma once

#include <cstdint>

namespace zentrel::hotkeys {

// Modifier bits as the settings store them (the hot-key registration's own).
namespace mod {
inline constexpr uint32_t Alt = 1;
inline constexpr uint32_t Ctrl = 2;
inline constexpr uint32_t Shift = 4;
inline constexpr uint32_t All = Alt | Ctrl | Shift;
}  // namespace mod

// Modifier bits of the hot-key entry field.
namespace controlmod {
inline constexpr uint32_t Shift = 1;
inline constexpr uint32_t Ctrl = 2;
inline constexpr uint32_t Alt = 4;
}  // namespace controlmod

// Stored bits to the entry field's and back (Alt 1 <-> 4, Ctrl 2 <-> 2, Shift 4 <-> 1); bits
// outside the three are dropped.
uint32_t toControlModifiers(uint32_t storedModifiers);
uint32_t toStoredModifiers(uint32_t controlModifiers);

// The entry field's rule: a key with no modifier, or with Shift alone, would take the key from
// every program, so it becomes Ctrl+Shift+key. Entry-field bits in and out.
uint32_t applyEntryRules(uint32_t controlModifiers);

}  // namespace zentrel::hotkeys
