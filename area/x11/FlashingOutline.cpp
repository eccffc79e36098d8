#include "area/x11/FlashingOutline.h"

#include <cstdlib>
#include <thread>

namespace zentrel::area {

FlashingOutline::FlashingOutline(xcb_connection_t* conn) : m_conn(conn) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    m_root = screen->root;
    m_gc = xcb_generate_id(conn);
    // Values in the order of their mask bits: subwindow mode comes before graphics exposures.
    const uint32_t values[] = {XCB_GX_XOR, screen->white_pixel ^ screen->black_pixel,
                               XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
    xcb_create_gc(
        conn, m_gc, m_root,
        XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES | XCB_GC_SUBWINDOW_MODE,
        values);
    m_rects.reserve(8);
}

FlashingOutline::~FlashingOutline() {
    if (m_shown) {
        invert();
        m_shown = false;
    }
    xcb_free_gc(m_conn, m_gc);
    xcb_flush(m_conn);
}

void FlashingOutline::invert() {
    if (m_rects.empty()) return;
    xcb_poly_fill_rectangle(m_conn, m_root, m_gc, uint32_t(m_rects.size()), m_rects.data());
}

void FlashingOutline::show(const std::vector<AreaRect>& bands) {
    if (m_shown || bands.empty()) return;
    m_rects.clear();
    for (const AreaRect& r : bands) {
        m_rects.push_back(
            {int16_t(r.left), int16_t(r.top), uint16_t(r.width()), uint16_t(r.height())});
    }
    m_shownAt = std::chrono::steady_clock::now();
    invert();
    // The copy is made on another connection: only a round trip makes sure the server drew
    // the outline before it takes that copy.
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    m_shown = true;
}

void FlashingOutline::hide() {
    if (!m_shown) return;
    std::this_thread::sleep_until(m_shownAt + ShownFor);
    invert();
    xcb_flush(m_conn);
    m_shown = false;
}

}  // namespace zentrel::area
