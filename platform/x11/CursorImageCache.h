#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "capture/CaptureTypes.h"

namespace zentrel {

// The distinct cursor images seen, most recently used first. Animated cursors get a fresh serial
// on every frame while cycling through a few images, and cursor names are often empty, so an
// image is found by its serial first and else by its content; a hit hands back the cached object
// and copies nothing. Not thread-safe: the tracker holds its lock around every call.
class CursorImageCache {
public:
    // Distinct images kept; an animated cursor has a few frames, a session a few dozen shapes.
    static constexpr size_t Capacity = 64;

    CursorImageCache() { m_images.reserve(Capacity + 1); }

    // The cached image of `serial`, or nullptr when that serial was never stored or matched.
    std::shared_ptr<const CursorImage> findSerial(uint32_t serial);

    // The image with these pixels (straight ARGB, width * height of them) and hot spot, from the
    // cache when one has the same content, else a new one stored under `serial`. Only a new image
    // allocates.
    std::shared_ptr<const CursorImage> findOrAdd(uint32_t serial, int32_t width, int32_t height,
                                                 int32_t hotX, int32_t hotY,
                                                 std::span<const uint32_t> argb,
                                                 std::string_view name);

    size_t size() const { return m_images.size(); }

private:
    // Moves the image at `index` to the front and returns it.
    std::shared_ptr<const CursorImage> promote(size_t index);

    std::vector<std::shared_ptr<const CursorImage>> m_images;
};

}  // namespace zentrel
