#pragma once

#include <cstdint>
#include <string_view>

namespace zentrel::hotkeys {

// Virtual-key codes the settings store, with the X keysym each stands for on this desktop and
// the name a hot-key description shows. Letters and digits are their own ASCII codes.
namespace vk {
inline constexpr uint32_t Back = 0x08;
inline constexpr uint32_t Tab = 0x09;
inline constexpr uint32_t Return = 0x0D;
inline constexpr uint32_t Shift = 0x10;
inline constexpr uint32_t Control = 0x11;
inline constexpr uint32_t Menu = 0x12;  // Alt
inline constexpr uint32_t Pause = 0x13;
inline constexpr uint32_t Escape = 0x1B;
inline constexpr uint32_t Space = 0x20;
inline constexpr uint32_t Prior = 0x21;
inline constexpr uint32_t Next = 0x22;
inline constexpr uint32_t End = 0x23;
inline constexpr uint32_t Home = 0x24;
inline constexpr uint32_t Left = 0x25;
inline constexpr uint32_t Up = 0x26;
inline constexpr uint32_t Right = 0x27;
inline constexpr uint32_t Down = 0x28;
inline constexpr uint32_t Snapshot = 0x2C;  // Print
inline constexpr uint32_t Insert = 0x2D;
inline constexpr uint32_t Delete = 0x2E;
inline constexpr uint32_t Numpad0 = 0x60;
inline constexpr uint32_t Multiply = 0x6A;
inline constexpr uint32_t Add = 0x6B;
inline constexpr uint32_t Subtract = 0x6D;
inline constexpr uint32_t Decimal = 0x6E;
inline constexpr uint32_t Divide = 0x6F;
inline constexpr uint32_t F1 = 0x70;
inline constexpr uint32_t F24 = 0x87;
}  // namespace vk

struct VirtualKeyInfo {
    uint32_t virtualKey;
    uint32_t keysym;        // X keysym; the unshifted one of its key
    bool extended;          // a key of the extended set (navigation block, keypad Divide)
    std::string_view name;  // as a hot-key description shows it
};

// The key of that virtual-key code; null for a code with no key here (0, mouse buttons,
// codes beyond the table).
const VirtualKeyInfo* findVirtualKey(uint32_t virtualKey);
// The virtual-key code of a keysym, 0 when none stands for it. Shifted and keypad forms
// without NumLock map to the key they are on (Num_Lock off: KP_End is keypad 1).
uint32_t virtualKeyForKeysym(uint32_t keysym);

}  // namespace zentrel::hotkeys
