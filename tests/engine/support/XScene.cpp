/*
 * Paints a known pattern on the root window of an X display and edits colour cells of its default
 * colormap, all over one xcb connection. The constructor takes depth and size from the first
 * screen; a failed connection is left null, so ok() has to be checked before drawing. Painting and
 * storing colours end in sync(), so that other connections find the result in place.
 */
#include "XScene.h"

#include <algorithm>
#include <cstdlib>

namespace zentrel::engine::test {

XScene::XScene(const std::string& display) {
    m_connection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns an object even on failure, and that object still has to be released with
    // xcb_disconnect.
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_depth = m_screen->root_depth;
    m_width = m_screen->width_in_pixels;
    m_height = m_screen->height_in_pixels;
}

XScene::~XScene() {
    if (m_connection) xcb_disconnect(m_connection);
}

void XScene::sync() {
    // The server handles a connection's requests in order, so the arrival of this otherwise unused
    // reply shows that the earlier ones are done.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void XScene::paintRoot(const std::function<uint32_t(int, int)>& pixelAt) {
    const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
    xcb_create_pixmap(m_connection, uint8_t(m_depth), pixmap, m_screen->root, uint16_t(m_width),
                      uint16_t(m_height));
    const xcb_gcontext_t gc = xcb_generate_id(m_connection);
    xcb_create_gc(m_connection, gc, pixmap, 0, nullptr);
    const int bytesPerPixel = m_depth <= 8 ? 1 : 4;
    // Rows are padded to 4 bytes: 1022 pixels of one byte give a stride of 1024.
    const int stride = (m_width * bytesPerPixel + 3) / 4 * 4;
    // Strips that fit well inside the request size limit.
    const int rowsPerStrip = std::max(1, 200000 / stride);
    std::vector<uint8_t> strip;
    // With a stride of 4096 a strip holds 48 rows, so a height of 100 goes out as 48, 48 and 4
    // rows.
    for (int y0 = 0; y0 < m_height; y0 += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, m_height - y0);
        strip.assign(size_t(stride) * size_t(rows), 0);
        for (int r = 0; r < rows; ++r) {
            for (int x = 0; x < m_width; ++x) {
                const uint32_t v = pixelAt(x, y0 + r);
                uint8_t* p = strip.data() + size_t(r) * stride + size_t(x) * bytesPerPixel;
                if (bytesPerPixel == 1) {
                    p[0] = uint8_t(v);
                } else {
                    p[0] = uint8_t(v);
                    p[1] = uint8_t(v >> 8);
                    p[2] = uint8_t(v >> 16);
                    p[3] = 0;
                }
            }
        }
        xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(m_width),
                      uint16_t(rows), 0, int16_t(y0), 0, uint8_t(m_depth), uint32_t(strip.size()),
                      strip.data());
    }
    xcb_change_window_attributes(m_connection, m_screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    // A new background pixmap does not show until the window is cleared; zero width and height
    // mean up to the window's far edges.
    xcb_clear_area(m_connection, 0, m_screen->root, 0, 0, 0, 0);
    xcb_free_gc(m_connection, gc);
    // The server keeps the pixmap's contents for as long as the background uses them, so the id
    // can be given up here.
    xcb_free_pixmap(m_connection, pixmap);
    sync();
}

std::vector<uint32_t> XScene::allocateCells(int count) {
    std::vector<uint32_t> cells;
    xcb_alloc_color_cells_reply_t* r = xcb_alloc_color_cells_reply(
        m_connection,
        xcb_alloc_color_cells(m_connection, 0, m_screen->default_colormap, uint16_t(count), 0),
        nullptr);
    if (!r) return cells;
    const uint32_t* pixels = xcb_alloc_color_cells_pixels(r);
    // The pixel values lie inside the reply, so they are copied before it is freed. They need not
    // be consecutive, as the request does not ask for a contiguous run.
    cells.assign(pixels, pixels + xcb_alloc_color_cells_pixels_length(r));
    std::free(r);
    return cells;
}

void XScene::storeColour(uint32_t pixel, uint8_t red, uint8_t green, uint8_t blue) {
    // X colour channels have 16 bits: times 257 maps 255 to 65535 and 0x80 to 0x8080.
    xcb_coloritem_t item{pixel,
                         uint16_t(red * 257),
                         uint16_t(green * 257),
                         uint16_t(blue * 257),
                         XCB_COLOR_FLAG_RED | XCB_COLOR_FLAG_GREEN | XCB_COLOR_FLAG_BLUE,
                         0};
    xcb_store_colors(m_connection, m_screen->default_colormap, 1, &item);
    sync();
}

}  // namespace zentrel::engine::test
