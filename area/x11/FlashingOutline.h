#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <vector>

#include "area/AreaGeometry.h"

namespace zentrel::area {

// The outline drawn straight onto the screen round the area for a moment of every capture
// tick: XOR on the root window through its children (include-inferiors), so drawing it twice
// leaves the screen as it was. Under an overlay compositor it cannot be seen, and a window that
// repaints between the two draws keeps a trace of it until it repaints again. Capture thread.
class FlashingOutline {
public:
    // How long the outline stays on the screen before it is taken off.
    static constexpr std::chrono::milliseconds ShownFor{15};

    explicit FlashingOutline(xcb_connection_t* conn);
    ~FlashingOutline();
    FlashingOutline(const FlashingOutline&) = delete;
    FlashingOutline& operator=(const FlashingOutline&) = delete;

    // Inverts `bands` (root pixels) and waits until the server has done it, so a screen copy
    // made after this call sees it. Does nothing when the outline is up already.
    void show(const std::vector<AreaRect>& bands);

    // Takes the outline off again, ShownFor after show(): the wait sleeps to that deadline,
    // so it costs no processor time.
    void hide();

    bool shown() const { return m_shown; }

private:
    void invert();

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_gcontext_t m_gc = 0;
    std::vector<xcb_rectangle_t> m_rects;  // reserved once, reused every tick
    std::chrono::steady_clock::time_point m_shownAt;
    bool m_shown = false;
};

}  // namespace zentrel::area
