#pragma once

#include <cstdint>

namespace zentrel {

// Message numbers the program's windows exchange. The values are the ones the
// recorder's peers and stored data know (hook library, registered messages),
// so they keep their historic numbers.
namespace msg {
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_HOTKEY = 0x0312;
inline constexpr uint32_t MM_WIM_OPEN = 0x03BE;
inline constexpr uint32_t MM_WIM_CLOSE = 0x03BF;
inline constexpr uint32_t MM_WIM_DATA = 0x03C0;
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_HOOK_CLICK = WM_USER + 1;
inline constexpr uint32_t WM_HOOK_KEY = WM_USER + 2;
// The capture tick moved the recorded area (panning); no parameters. Whoever follows the area
// reads where it is now.
inline constexpr uint32_t WM_AREA_MOVED = WM_USER + 3;
inline constexpr uint32_t WM_NOTES_CHANGED = 0x04DE;

// Mouse message numbers carried in WM_HOOK_CLICK's wParam.
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr uint32_t WM_NCLBUTTONUP = 0x00A2;
inline constexpr uint32_t WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr uint32_t WM_NCRBUTTONUP = 0x00A5;

// WM_TIMER wParam values the capture tick posts; anything above them is the
// address of a filled sound block.
inline constexpr uintptr_t TimerFrameReady = 0;
inline constexpr uintptr_t TimerFrameDropped = 2;
}  // namespace msg

// Which window of the UI thread a message is for. The queue does not care;
// the dispatcher routes on it.
enum class WindowId : uint32_t {
    None = 0,
    MainDialog = 1,
    WaveWnd = 2,
};

struct WindowMessage {
    WindowId target = WindowId::None;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

}  // namespace zentrel
