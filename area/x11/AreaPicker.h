#pragma once

#include <cstdint>
#include <string>

#include "area/AreaGeometry.h"
#include "area/x11/CursorBitmap.h"

namespace zentrel::area {

// How a pick ended.
enum class PickOutcome { None = 0, Picked, Cancelled, Failed };

struct PickResult {
    PickOutcome outcome = PickOutcome::None;
    AreaRect rect;        // root pixels, right and bottom exclusive (Picked only)
    uint32_t window = 0;  // PickWindow: the window picked
    std::string message;  // Failed, and Cancelled for a reason other than the user's
};

// The two picks on the display `displayName` ("" for $DISPLAY), each on a cover window of its
// own; `cursor` is the crosshair cursor to show (nullptr: the server's own). They return when
// the user has accepted or cancelled. UI thread (they block it while the pick runs).
class AreaPicker {
public:
    // A crosshair step for the first corner, then a rubber band to the second.
    static PickResult PickRectangle(const std::string& displayName, const CursorBitmap* cursor);
    // The window under the pointer: its client area, or the whole window over its frame.
    static PickResult PickWindow(const std::string& displayName, const CursorBitmap* cursor);
};

}  // namespace zentrel::area
