#pragma once

#include <memory>

#include "capture/CaptureTypes.h"

namespace zentrel {

// The pointer and the cursor image as the display shows them. Lives for the whole program;
// thread-safe: the capture tick and the UI thread may call it at the same time.
class PointerTracker {
public:
    virtual ~PointerTracker() = default;

    // Position, left/right buttons and Shift/Ctrl/Alt held now (one round trip); all zero when
    // the display cannot be reached. Any thread.
    virtual PointerState pointerState() = 0;

    // The cursor image shown now, or nullptr while no visible cursor is shown (hidden or fully
    // transparent) or the display cannot be reached. Images are cached: as long as the cursor
    // looks the same the same immutable object comes back, so holding it costs nothing and no
    // pixels are copied per frame. Any thread.
    virtual std::shared_ptr<const CursorImage> currentCursor() = 0;
};

}  // namespace zentrel
