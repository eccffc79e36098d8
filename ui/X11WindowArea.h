#pragma once

#include <cstdint>
#include <optional>

#include "app/RecordingOptions.h"

namespace zentrel {

// The rectangle of a window of the display, for "-hw": its position on the root window and
// its size. Nothing when the number names no window (or there is no display).
class X11WindowArea {
public:
    // UI thread, before the main window exists. Opens its own short connection.
    static std::optional<WindowArea> lookup(int64_t handle);
};

}  // namespace zentrel
