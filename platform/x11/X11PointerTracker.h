#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/PointerTracker.h"
#include "x11/CursorImageCache.h"

struct xcb_connection_t;

namespace zentrel {

// The pointer through a core pointer query and the cursor image through XFixes. Cursor images
// are cached by serial and by content: animated cursors get a fresh serial on every frame while
// cycling through a few images, and cursor names are often empty, so neither alone identifies
// an image.
class X11PointerTracker final : public PointerTracker {
public:
    // UI thread: connects to `displayName` (nullptr or empty: $DISPLAY). nullptr and a reason in
    // `error` when the display cannot be opened or lacks XFixes 2 (cursor images).
    static std::unique_ptr<X11PointerTracker> open(const char* displayName, std::string* error);

    ~X11PointerTracker() override;
    X11PointerTracker(const X11PointerTracker&) = delete;
    X11PointerTracker& operator=(const X11PointerTracker&) = delete;

    PointerState pointerState() override;
    std::shared_ptr<const CursorImage> currentCursor() override;

private:
    X11PointerTracker() = default;
    bool init(const char* displayName, std::string* error);

    std::mutex m_mutex;
    xcb_connection_t* m_conn = nullptr;
    uint32_t m_root = 0;
    CursorImageCache m_cache;
    std::shared_ptr<const CursorImage> m_last;  // what the previous query returned
    std::vector<uint32_t> m_scratch;            // straight-alpha pixels of a new image
};

}  // namespace zentrel
