#pragma once

#include <cstdint>

#include "engine/RecorderTypes.h"

namespace zentrel::engine {

// Pointer position and the buttons and modifier keys held right now.
struct PointerState {
    int32_t x = 0;
    int32_t y = 0;
    bool leftButton = false;
    bool rightButton = false;
    uint32_t modifiers = 0;  // ModifierBits: Shift 4, Ctrl 2, Alt 1
};

// The pointer as the display reports it. Lives for the whole program; called from the capture
// thread during ticks and from the UI thread for a single frame and at start.
class PointerSource {
public:
    virtual ~PointerSource() = default;

    // Capture or UI thread.
    virtual PointerState pointerState() = 0;

    // The cursor image shown now, or nullptr while the cursor is hidden. The image stays valid
    // until the next call on the same thread. Capture or UI thread.
    virtual const CursorImage* currentCursor() = 0;
};

}  // namespace zentrel::engine
