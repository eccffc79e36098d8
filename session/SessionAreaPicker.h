#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/RecordingSettings.h"
#include "area/x11/CursorBitmap.h"
#include "ui/AreaPicker.h"

namespace zentrel {

// The Screen_Area page's choices on this desktop: a cover window over a copy of the screen on
// which the user drags a rectangle or clicks a window, with the resource library's crosshair.
// A pick that cannot run is told; one the user cancels, or one too small to record once
// rounded, leaves the area as it was. UI thread (each pick blocks it until the user is done).
class SessionAreaPicker : public AreaPicker {
public:
    // `tell` shows a message to the user; `settings` say whether sizes round to multiples of 4.
    SessionAreaPicker(const RecordingSettings& settings,
                      std::function<void(const std::string&)> tell);

    std::optional<Rect> PickRectangle() override;
    std::optional<Rect> PickWindow() override;

    // The crosshair of the resource library as the cover window takes it; empty when the
    // library has none. UI thread.
    static area::CursorBitmap crossCursor();

private:
    std::optional<Rect> pick(bool window);

    const RecordingSettings& m_settings;
    std::function<void(const std::string&)> m_tell;
};

}  // namespace zentrel
