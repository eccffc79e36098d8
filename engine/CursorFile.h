#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/RecorderTypes.h"

namespace zentrel::engine {

// Cursor image files of the desktop's cursor themes (the Xcursor format: a table of contents
// and ARGB image chunks of one or more nominal sizes). Any thread.
class CursorFile {
public:
    // The image of the nominal size nearest `preferredSize` (the first frame of an animated
    // cursor), with straight alpha; nullopt when the file cannot be read or is damaged.
    static std::optional<CursorImage> load(const std::string& path, uint32_t preferredSize = 24);

    // The same from bytes already in memory.
    static std::optional<CursorImage> parse(const uint8_t* data, size_t sizeBytes,
                                            uint32_t preferredSize = 24);
};

}  // namespace zentrel::engine
