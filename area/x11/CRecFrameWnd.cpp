/*
 * Builds and drives a ring-shaped X window that marks the recorded area. create() does the
 * one-time work that needs answers from the server, and also works out the bands to paint.
 * Afterwards place() only moves, raises and maps the window and paint() only refills those bands,
 * so neither waits for a reply. place() leaves its requests in xcb's buffer; paint() flushes them
 * along with its own.
 */
#include "area/x11/CRecFrameWnd.h"

#include <xcb/shape.h>

#include <cstdlib>
#include <vector>

#include "x11/XcbReply.h"

namespace zentrel::area {

namespace {

// Waits for the server's answer. A failed allocation gives a null reply and its error is dropped,
// so the caller gets `fallback`.
uint32_t allocColour(xcb_connection_t* conn, xcb_colormap_t map, uint16_t r, uint16_t g, uint16_t b,
                     uint32_t fallback) {
    XcbReply<xcb_alloc_color_reply_t> reply(
        xcb_alloc_color_reply(conn, xcb_alloc_color(conn, map, r, g, b), nullptr));
    return reply ? reply->pixel : fallback;
}

// X rectangles carry 16-bit fields: positions must lie within -32768 to 32767 and sizes within
// 65535, or the casts change them.
std::vector<xcb_rectangle_t> toX(const std::vector<AreaRect>& bands) {
    std::vector<xcb_rectangle_t> out;
    for (const AreaRect& r : bands) {
        out.push_back({int16_t(r.left), int16_t(r.top), uint16_t(r.width()), uint16_t(r.height())});
    }
    return out;
}

}  // namespace

std::unique_ptr<CRecFrameWnd> CRecFrameWnd::create(xcb_connection_t* conn, const StoredArea& area) {
    if (!conn || area.width <= 0 || area.height <= 0) return nullptr;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(conn, &xcb_shape_id);
    if (!shape || !shape->present) return nullptr;
    XcbReply<xcb_shape_query_version_reply_t> version(
        xcb_shape_query_version_reply(conn, xcb_shape_query_version(conn), nullptr));
    // The input shape (clicks through the ring's hole) came with SHAPE 1.1.
    if (!version || (version->major_version == 1 && version->minor_version < 1)) return nullptr;

    std::unique_ptr<CRecFrameWnd> frame(new CRecFrameWnd());
    // Set first, because the destructor does nothing without a connection: from here on an early
    // return cleans up through it.
    frame->m_conn = conn;
    frame->m_area = area;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    frame->m_black = screen->black_pixel;
    frame->m_white = screen->white_pixel;
    frame->m_red = allocColour(conn, screen->default_colormap, 0xFFFF, 0, 0, screen->white_pixel);
    const uint32_t grey =
        allocColour(conn, screen->default_colormap, 0x8080, 0x8080, 0x8080, screen->black_pixel);

    const AreaRect r = frameWindowRect(area);
    frame->m_window = xcb_generate_id(conn);
    // Values go in the order of their mask bits, background before override-redirect. The server
    // fills the ring with this grey, and what paint() does not cover stays so.
    const uint32_t values[] = {grey, 1};
    xcb_void_cookie_t made = xcb_create_window_checked(
        conn, XCB_COPY_FROM_PARENT, frame->m_window, screen->root, int16_t(r.left), int16_t(r.top),
        uint16_t(r.width()), uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // After an error no window exists under this id, so it is zeroed to keep the destructor from
    // destroying it.
    if (xcb_generic_error_t* e = xcb_request_check(conn, made)) {
        std::free(e);
        frame->m_window = 0;
        return nullptr;
    }
    const char title[] = "Zentrel recording frame";
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, frame->m_window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, sizeof title - 1, title);
    // Window managers that look at override-redirect windows still must not focus it.
    const uint32_t hints[9] = {1 /* InputHint */, 0 /* no input */};
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, frame->m_window, XCB_ATOM_WM_HINTS,
                        XCB_ATOM_WM_HINTS, 32, 9, hints);

    const std::vector<xcb_rectangle_t> ring = toX(frameRing(area));
    for (xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT}) {
        xcb_shape_rectangles(conn, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED,
                             frame->m_window, 0, 0, uint32_t(ring.size()), ring.data());
    }
    frame->m_gc = xcb_generate_id(conn);
    xcb_create_gc(conn, frame->m_gc, frame->m_window, 0, nullptr);
    // The inner pixel of the ring, in window pixels: the size never changes while recording,
    // so every tick paints the same bands.
    frame->m_paintBands = toX(outlineBands(framePaintRect(area), 1));
    return frame;
}

// The connection is borrowed and stays open; the flush sends the destroy now instead of leaving it
// in the buffer.
CRecFrameWnd::~CRecFrameWnd() {
    if (!m_conn) return;
    if (m_gc) xcb_free_gc(m_conn, m_gc);
    if (m_window) xcb_destroy_window(m_conn, m_window);
    xcb_flush(m_conn);
}

uint32_t CRecFrameWnd::colourPixel(FrameColour colour) const {
    switch (colour) {
        case FrameColour::Red:
            return m_red;
        case FrameColour::White:
            return m_white;
        case FrameColour::Black:
            break;
    }
    return m_black;
}

// Takes only the position, since the shape and bands were made for the size given to create().
// With a frame made for 640x480, an `area` of 800x600 at 10,20 moves it to 10,20 and keeps
// 640x480.
void CRecFrameWnd::place(const StoredArea& area) {
    m_area.startX = area.startX;
    m_area.startY = area.startY;
    const AreaRect r = frameWindowRect(m_area);
    const uint32_t values[] = {uint32_t(int32_t(r.left)), uint32_t(int32_t(r.top)),
                               XCB_STACK_MODE_ABOVE};
    xcb_configure_window(m_conn, m_window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    xcb_map_window(m_conn, m_window);
}

// Has to follow the first place(): drawing on an unmapped window is lost, and mapping fills it
// with the grey background.
void CRecFrameWnd::paint(FrameColour colour) {
    const uint32_t pixel = colourPixel(colour);
    xcb_change_gc(m_conn, m_gc, XCB_GC_FOREGROUND, &pixel);
    // The shape keeps the fill out of the hole.
    xcb_poly_fill_rectangle(m_conn, m_window, m_gc, uint32_t(m_paintBands.size()),
                            m_paintBands.data());
    xcb_flush(m_conn);
}

}  // namespace zentrel::area
