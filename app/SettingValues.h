#pragma once

#include <array>
#include <cstdint>

namespace zentrel {

// What happens to the main window while recording (`WndHide`). The numbers are stored as they
// are, and they are also the ids of the Screen_Area page's radio buttons that choose them.
enum class WndHideMode : int32_t {
    Leave = 1047,           // the window stays as it is
    Minimize = 1048,        // minimised
    Hide = 1049,            // minimised and hidden
    HideShowPaused = 1050,  // minimised and hidden, shown without activation while paused
};

constexpr int32_t toInt(WndHideMode value) {
    return static_cast<int32_t>(value);
}

// The sample rates the sound page offers, in samples per second, lowest first.
constexpr std::array<int32_t, 4> SoundSampleRatesHz = {8000, 11025, 22050, 44100};

// Tabs of the main dialog that `HiddenTabs` (and "-t") can remove, by their index.
constexpr size_t HiddenTabCount = 10;

}  // namespace zentrel
