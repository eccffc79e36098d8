#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "area/FrameGeometry.h"

namespace zentrel::area {

// The frame round the recorded area while recording: an override-redirect window 2 pixels
// outside the area whose SHAPE (bounding and input) is a 2-pixel ring, so the area itself
// shows what is beneath and takes the clicks, and the ring is never part of a recorded frame.
// It stays on top, never takes the focus, and paints its inner pixel in the state colour (the
// outer one is grey). Made and destroyed on the UI thread; placed and painted by the capture
// tick, on the connection its owner passes in (xcb connections may be shared by threads); its
// owner serialises the calls.
class CRecFrameWnd {
public:
    // nullptr when the display has no SHAPE extension or the window cannot be made: the
    // recording then goes on without a frame.
    static std::unique_ptr<CRecFrameWnd> create(xcb_connection_t* conn, const StoredArea& area);
    ~CRecFrameWnd();
    CRecFrameWnd(const CRecFrameWnd&) = delete;
    CRecFrameWnd& operator=(const CRecFrameWnd&) = delete;

    // Places the frame round `area` (size as at the start), on top, shown, and paints it.
    void place(const StoredArea& area);
    void paint(FrameColour colour);

    xcb_window_t window() const { return m_window; }

private:
    CRecFrameWnd() = default;
    uint32_t colourPixel(FrameColour colour) const;

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
    StoredArea m_area;
    std::vector<xcb_rectangle_t> m_paintBands;
    uint32_t m_red = 0;
    uint32_t m_white = 0;
    uint32_t m_black = 0;
};

}  // namespace zentrel::area
