#pragma once

#include <optional>

#include "media/Rect.h"

namespace zentrel {

// The interactive choice of the recorded area that the Screen_Area page's two buttons start:
// a rectangle dragged on the screen, or a window clicked. The session provides it; the page
// minimises the main window around the choice. UI thread; each call returns once the user
// has chosen or given up (nullopt).
class AreaPicker {
public:
    virtual ~AreaPicker() = default;

    virtual std::optional<Rect> PickRectangle() = 0;
    virtual std::optional<Rect> PickWindow() = 0;
};

}  // namespace zentrel
