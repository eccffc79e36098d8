/*
 * Maps virtual-key codes to names, X keysyms and the extended flag, and keysyms back to codes. One
 * table of 256 rows, indexed by the code and built at compile time, serves both directions:
 * findVirtualKey() indexes it, virtualKeyForKeysym() searches it. A row holds a single keysym, so
 * further keysyms for the same key stand in a separate alias list that is searched second. A
 * keysym of 0 marks a row without a key.
 */
#include "hotkeys/VirtualKeys.h"

#include <array>

namespace zentrel::hotkeys {

namespace {

// X keysym values (the X protocol's own numbering).
constexpr uint32_t XkF1 = 0xFFBE;
// First of ten consecutive keypad digits as sent with NumLock on; keypad 5 is 0xFFB0 + 5 = 0xFFB5.
constexpr uint32_t XkKp0 = 0xFFB0;

struct Entry {
    uint32_t virtualKey;
    uint32_t keysym;
    // Ends up as bit 24 of the key-message data.
    bool extended;
    std::string_view name;
};

// Rows that follow no numeric pattern. Each needs a nonzero keysym, or findVirtualKey() would
// treat its code as having no key.
constexpr std::array Named{
    Entry{vk::Back, 0xFF08, false, "Backspace"},
    Entry{vk::Tab, 0xFF09, false, "Tab"},
    Entry{vk::Return, 0xFF0D, false, "Enter"},
    Entry{vk::Shift, 0xFFE1, false, "Shift"},
    Entry{vk::Control, 0xFFE3, false, "Ctrl"},
    Entry{vk::Menu, 0xFFE9, false, "Alt"},
    Entry{vk::Pause, 0xFF13, false, "Pause"},
    Entry{0x14, 0xFFE5, false, "Caps Lock"},
    Entry{vk::Escape, 0xFF1B, false, "Esc"},
    Entry{vk::Space, 0x0020, false, "Space"},
    Entry{vk::Prior, 0xFF55, true, "Page Up"},
    Entry{vk::Next, 0xFF56, true, "Page Down"},
    Entry{vk::End, 0xFF57, true, "End"},
    Entry{vk::Home, 0xFF50, true, "Home"},
    Entry{vk::Left, 0xFF51, true, "Left"},
    Entry{vk::Up, 0xFF52, true, "Up"},
    Entry{vk::Right, 0xFF53, true, "Right"},
    Entry{vk::Down, 0xFF54, true, "Down"},
    Entry{vk::Snapshot, 0xFF61, true, "Print Screen"},
    Entry{vk::Insert, 0xFF63, true, "Insert"},
    Entry{vk::Delete, 0xFFFF, true, "Delete"},
    Entry{0x5B, 0xFFEB, true, "Left Windows"},
    Entry{0x5C, 0xFFEC, true, "Right Windows"},
    Entry{0x5D, 0xFF67, true, "Application"},
    Entry{vk::Multiply, 0xFFAA, false, "Num *"},
    Entry{vk::Add, 0xFFAB, false, "Num +"},
    Entry{vk::Subtract, 0xFFAD, false, "Num -"},
    Entry{vk::Decimal, 0xFFAE, false, "Num Del"},
    Entry{vk::Divide, 0xFFAF, true, "Num /"},
    Entry{0x90, 0xFF7F, true, "Num Lock"},
    Entry{0x91, 0xFF14, false, "Scroll Lock"},
    // Punctuation of a US keyboard, by the codes its keys carry.
    Entry{0xBA, 0x003B, false, ";"},
    Entry{0xBB, 0x003D, false, "="},
    Entry{0xBC, 0x002C, false, ","},
    Entry{0xBD, 0x002D, false, "-"},
    Entry{0xBE, 0x002E, false, "."},
    Entry{0xBF, 0x002F, false, "/"},
    Entry{0xC0, 0x0060, false, "`"},
    Entry{0xDB, 0x005B, false, "["},
    Entry{0xDC, 0x005C, false, "\\"},
    Entry{0xDD, 0x005D, false, "]"},
    Entry{0xDE, 0x0027, false, "'"},
};

// Single-character names are cut from these as views; the literals last as long as the program, so
// the views stay valid.
constexpr std::string_view Digits = "0123456789";
constexpr std::string_view Letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The table covers 256 codes; the generated rows (letters, digits, keypad digits, F-keys)
// take their names from these arrays so nothing is built at run time.
constexpr std::array<std::string_view, 24> FunctionNames{
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
constexpr std::array<std::string_view, 10> KeypadNames{"Num 0", "Num 1", "Num 2", "Num 3", "Num 4",
                                                       "Num 5", "Num 6", "Num 7", "Num 8", "Num 9"};

// Starts with 256 empty rows, fills in the regular ranges, then lays the named keys over them. A
// named key wins over a generated row with the same code because it is written last.
constexpr std::array<VirtualKeyInfo, 256> buildTable() {
    std::array<VirtualKeyInfo, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) table[i] = {i, 0, false, {}};
    for (uint32_t i = 0; i < 10; ++i) {
        // For digits the code, the keysym and the ASCII character are the same number: '5' is 0x35
        // in all three.
        table['0' + i] = {'0' + i, '0' + i, false, Digits.substr(i, 1)};
        table[vk::Numpad0 + i] = {vk::Numpad0 + i, XkKp0 + i, false, KeypadNames[i]};
    }
    for (uint32_t i = 0; i < 26; ++i) {
        // The keysym of the unshifted key is the lower-case letter.
        table['A' + i] = {'A' + i, 'a' + i, false, Letters.substr(i, 1)};
    }
    // Keysyms and codes both run in sequence from F1, so F5 (i = 4) pairs F1 + 4 with 0xFFBE + 4 =
    // 0xFFC2.
    for (uint32_t i = 0; i < 24; ++i)
        table[vk::F1 + i] = {vk::F1 + i, XkF1 + i, false, FunctionNames[i]};
    // Evaluated by the compiler, so a code of 256 or more in the list would fail the build instead
    // of writing past the table.
    for (const Entry& e : Named) table[e.virtualKey] = {e.virtualKey, e.keysym, e.extended, e.name};
    return table;
}

constexpr std::array<VirtualKeyInfo, 256> Table = buildTable();

// Keypad keysyms without NumLock, and shifted forms, that stand for a key of the table.
struct Alias {
    uint32_t keysym;
    uint32_t virtualKey;
};
// Several keysyms may lead to one code here. The reverse does not hold: looking up the code gives
// the table's own keysym, so both Shift keys come back as 0xFFE1.
constexpr std::array Aliases{
    Alias{0xFF9C, vk::Numpad0 + 1},  // KP_End
    Alias{0xFF99, vk::Numpad0 + 2},  // KP_Down
    Alias{0xFF9B, vk::Numpad0 + 3},  // KP_Next
    Alias{0xFF96, vk::Numpad0 + 4},  // KP_Left
    Alias{0xFF9D, vk::Numpad0 + 5},  // KP_Begin
    Alias{0xFF98, vk::Numpad0 + 6},  // KP_Right
    Alias{0xFF95, vk::Numpad0 + 7},  // KP_Home
    Alias{0xFF97, vk::Numpad0 + 8},  // KP_Up
    Alias{0xFF9A, vk::Numpad0 + 9},  // KP_Prior
    Alias{0xFF9E, vk::Numpad0},      // KP_Insert
    Alias{0xFF9F, vk::Decimal},      // KP_Delete
    Alias{0xFF8D, vk::Return},       // KP_Enter
    Alias{0xFFE2, vk::Shift},        // Shift_R
    Alias{0xFFE4, vk::Control},      // Control_R
    Alias{0xFFEA, vk::Menu},         // Alt_R
    Alias{0xFE03, vk::Menu},         // ISO_Level3_Shift (AltGr)
    Alias{0xFF20, vk::Menu},         // Multi_key
    Alias{0xFF15, vk::Snapshot},     // Sys_Req
    Alias{0xFF6B, vk::Pause},        // Break
    Alias{0xFE20, vk::Tab},          // ISO_Left_Tab
};

}  // namespace

// The result points into the constant table, so callers may keep it and must not free it. Null
// covers codes past 255 as well as rows without a key.
const VirtualKeyInfo* findVirtualKey(uint32_t virtualKey) {
    if (virtualKey >= Table.size() || Table[virtualKey].keysym == 0) return nullptr;
    return &Table[virtualKey];
}

uint32_t virtualKeyForKeysym(uint32_t keysym) {
    // The table holds lower-case keysyms, so 'a' (0x61) is found there as code 0x41. With Shift or
    // Caps Lock the keysym is 'A' (0x41), already the code itself.
    if (keysym >= 'A' && keysym <= 'Z') return keysym;
    // Rows without a key carry keysym 0 too, so it is answered before the search can match one of
    // them.
    if (keysym == 0) return 0;
    for (const VirtualKeyInfo& key : Table) {
        if (key.keysym == keysym) return key.virtualKey;
    }
    for (const Alias& alias : Aliases) {
        if (alias.keysym == keysym) return alias.virtualKey;
    }
    // Zero means unknown; HotKeyEdit::virtualKeyOf() then goes on with Qt's own key.
    return 0;
}

}  // namespace zentrel::hotkeys
