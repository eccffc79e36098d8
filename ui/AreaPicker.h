#pragma once

#include <optional>

#include "engine/RecorderTypes.h"

namespace zentrel {

// The interactive choice of the recorded area that the Screen_Area page's two buttons start:
// a rectangle dragged on the screen, or a window clicked. The session provides it; the page
// minimises the main window around the choice. UI thread; each call returns once the user
// has chosen or given up (nullopt).
class AreaPicker {
public:
    virtual ~AreaPicker() = default;

    virtual std::optional<engine::ScreenBounds> PickRectangle() = 0;
    virtual std::optional<engine::ScreenBounds> PickWindow() = 0;
};

}  // namespace zentrel
