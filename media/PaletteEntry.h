#pragma once

#include <cstdint>

namespace zentrel {

// One entry of a colour table in the byte order of a bitmap format (blue, green, red,
// reserved), so a palette screen's colour cells and a frame format's table copy entry for entry.
struct PaletteEntry {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    bool operator==(const PaletteEntry&) const = default;
};
static_assert(sizeof(PaletteEntry) == 4);

}  // namespace zentrel
