#pragma once

#include <cstdint>
#include <string>

#include "notes/LogFontRecord.h"

namespace zentrel::notes {

// A rectangle in screen coordinates, right and bottom exclusive.
struct NoteRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const NoteRect&) const = default;
};

// Colours are stored with red in the low byte, then green, then blue.
constexpr uint32_t noteColour(uint8_t red, uint8_t green, uint8_t blue) {
    return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16;
}

// What one screen note is made of; plain values, copied field by field.
struct CNoteAtt {
    std::string Text;  // may hold placeholders; line breaks are CR LF
    uint32_t BackColor = noteColour(255, 255, 255);
    uint32_t FrameColor = 0;
    uint32_t FontColor = 0;
    int32_t FrameWidth = 1;
    LogFontRecord Font;  // height 0: the note window's own font
    NoteRect PosSize;
    int32_t Topmost = 1;
    int32_t Visible = 0;
    int32_t Movable = 0;
    int32_t TimeChk = 0;  // TimeChkNone, TimeChkHide or TimeChkRefresh
    int32_t Timeout = 2000;
    uint16_t HotKey = 0;             // virtual-key code, 0 for none
    uint16_t HotKeyMod = 0;          // HotKeyShift, HotKeyCtrl, HotKeyAlt
    int32_t PassKey = 0;             // PassKeyOnShow, PassKeyOnHide
    bool hasKeyPlaceholder = false;  // not stored: Text holds "%key%"

    void recomputeKeyPlaceholder() { hasKeyPlaceholder = Text.find("%key%") != std::string::npos; }
    void setText(std::string text) {
        Text = std::move(text);
        recomputeKeyPlaceholder();
    }
};

inline constexpr int32_t TimeChkNone = 0;
inline constexpr int32_t TimeChkHide = 1;
inline constexpr int32_t TimeChkRefresh = 2;

inline constexpr uint16_t HotKeyShift = 1;
inline constexpr uint16_t HotKeyCtrl = 2;
inline constexpr uint16_t HotKeyAlt = 4;

inline constexpr int32_t PassKeyOnShow = 1;
inline constexpr int32_t PassKeyOnHide = 2;

}  // namespace zentrel::notes
