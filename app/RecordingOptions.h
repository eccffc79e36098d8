#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/RecordingSettings.h"

namespace zentrel {

struct WindowRect {
    int32_t x, y, width, height;
};

// Finds the rectangle of a top-level window by its handle (an X window id);
// nothing when there is no such window.
using WindowRectLookup = std::function<std::optional<WindowRect>(int64_t handle)>;

struct RecordingOptionsResult {
    bool hidden = false;   // "-hidden"
    bool regOnly = false;  // "-regonly"
};

// Applies the recording options of the command line (every argument after
// the program name) to the settings, as the option pages would. Each argument
// is tested against the prefixes in a fixed order and the first that matches
// applies; a number follows its prefix directly. Unknown arguments are
// ignored. UI thread.
RecordingOptionsResult applyRecordingOptions(RecordingSettings& settings,
                                             const std::vector<std::string>& arguments,
                                             const WindowRectLookup& lookupWindow);

}  // namespace zentrel
