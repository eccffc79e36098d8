#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zentrel {

// The settings the main dialog itself reads and writes; the rest belong to its pages and the
// recorder. UI thread.
class DialogSettings {
public:
    virtual ~DialogSettings() = default;

    virtual int32_t winX() = 0;  // `WinX`
    virtual int32_t winY() = 0;  // `WinY`
    virtual void storeWindowPosition(int32_t x, int32_t y) = 0;
    virtual bool exitAfterRecording() = 0;          // `ExitAfterRecording`
    virtual int32_t wndHide() = 0;                  // `WndHide`
    virtual std::string aviFileName() = 0;          // `AVIFileName`
    virtual std::array<bool, 10> hiddenTabs() = 0;  // `HiddenTabs`
};

}  // namespace zentrel
