/*
 * Keeps a short list of cursor images ordered by last use, searched linearly first by serial and
 * then by size, hot spot and pixels. A hit moves to the front and is handed out as the shared
 * object; a miss is copied in at the front and may push out the last entry. Callers holding an
 * evicted image keep it alive through their shared_ptr.
 */
#include "x11/CursorImageCache.h"

#include <algorithm>

namespace zentrel {

std::shared_ptr<const CursorImage> CursorImageCache::findSerial(uint32_t serial) {
    for (size_t i = 0; i < m_images.size(); ++i) {
        if (m_images[i]->serial == serial) return promote(i);
    }
    return nullptr;
}

std::shared_ptr<const CursorImage> CursorImageCache::findOrAdd(uint32_t serial, int32_t width,
                                                               int32_t height, int32_t hotX,
                                                               int32_t hotY,
                                                               std::span<const uint32_t> argb,
                                                               std::string_view name) {
    for (size_t i = 0; i < m_images.size(); ++i) {
        const CursorImage& image = *m_images[i];
        // The cheap size and hot spot tests come first; equal pixel counts are also what keeps
        // std::equal within image.argb. The name is not compared.
        if (image.width == width && image.height == height && image.hotX == hotX &&
            image.hotY == hotY && image.argb.size() == argb.size() &&
            std::equal(argb.begin(), argb.end(), image.argb.begin())) {
            return promote(i);
        }
    }
    auto image = std::make_shared<CursorImage>();
    image->width = width;
    image->height = height;
    image->hotX = hotX;
    image->hotY = hotY;
    image->serial = serial;
    image->name.assign(name);
    image->argb.assign(argb.begin(), argb.end());
    m_images.insert(m_images.begin(), std::move(image));
    // The list briefly holds Capacity + 1 images, which the constructor reserved, so the insert
    // does not reallocate.
    if (m_images.size() > Capacity) m_images.pop_back();
    return m_images.front();
}

std::shared_ptr<const CursorImage> CursorImageCache::promote(size_t index) {
    // Most recently used first, so the animation frames in use stay at hand.
    std::rotate(m_images.begin(), m_images.begin() + std::ptrdiff_t(index),
                m_images.begin() + std::ptrdiff_t(index) + 1);
    return m_images.front();
}

}  // namespace zentrel
