/*
 * Copies parts of an X root window into bottom-up bitmaps, and reports the pointer and its cursor
 * image through a second class. grab() clips the area, lets the server write it into a shared
 * segment kept between calls, and flips the rows into the caller's buffer. On palette screens a
 * copy of the colour cells is kept, which paletteVersion() refreshes and readPalette() hands out.
 * The pointer class holds a lock during each query and converts a cursor image again only when its
 * serial changes.
 */
#include "XcbTestScreen.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zentrel::engine::test {

XcbTestScreen::XcbTestScreen(const std::string& display) {
    m_connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_root = screen->root;
    m_depth = screen->root_depth;
    m_colormap = screen->default_colormap;
    m_screenWidth = screen->width_in_pixels;
    m_screenHeight = screen->height_in_pixels;
    // The first copy of the cells gives paletteVersion() something to compare with, so its number
    // stays 1 until a cell changes.
    if (m_depth <= 8) m_colours = queryColours();
}

XcbTestScreen::~XcbTestScreen() {
    if (m_shm) {
        xcb_shm_detach(m_connection, m_segment);
        shmdt(m_shm);
    }
    if (m_connection) xcb_disconnect(m_connection);
}

ScreenBounds XcbTestScreen::virtualScreen() {
    return {0, 0, m_screenWidth, m_screenHeight};
}

std::vector<PaletteEntry> XcbTestScreen::queryColours() {
    const uint32_t count = 1u << m_depth;
    std::vector<uint32_t> pixels(count);
    for (uint32_t i = 0; i < count; ++i) pixels[i] = i;
    xcb_query_colors_reply_t* reply = xcb_query_colors_reply(
        m_connection, xcb_query_colors(m_connection, m_colormap, count, pixels.data()), nullptr);
    // Has its full size even when the query fails, because paletteVersion() compares it byte for
    // byte with the stored cells.
    std::vector<PaletteEntry> colours(count);
    if (!reply) return colours;
    const xcb_rgb_t* rgb = xcb_query_colors_colors(reply);
    const int n = std::min<int>(xcb_query_colors_colors_length(reply), int(count));
    for (int i = 0; i < n; ++i) {
        // X gives 16 bits per channel; the high byte is kept, so 0x8080 becomes 0x80.
        colours[size_t(i)] = PaletteEntry{uint8_t(rgb[i].blue >> 8), uint8_t(rgb[i].green >> 8),
                                          uint8_t(rgb[i].red >> 8), 0};
    }
    std::free(reply);
    return colours;
}

uint32_t XcbTestScreen::paletteVersion() {
    if (m_depth > 8) return 0;
    // Changing colour cells sends no event: compare the cells at every call.
    std::vector<PaletteEntry> now = queryColours();
    if (std::memcmp(now.data(), m_colours.data(), now.size() * sizeof(PaletteEntry)) != 0) {
        m_colours.swap(now);
        ++m_version;
    }
    return m_version;
}

void XcbTestScreen::readPalette(std::span<PaletteEntry> entries) {
    // Gives the cells as of the last paletteVersion() call without asking the server; entries
    // beyond the stored cells stay untouched.
    for (size_t i = 0; i < entries.size() && i < m_colours.size(); ++i) entries[i] = m_colours[i];
}

// A segment that is large enough is reused; a smaller one is detached on both sides and replaced.
// After a failure m_shm is null, so the next call starts afresh.
bool XcbTestScreen::ensureSegment(size_t bytes) {
    if (m_shm && m_shmBytes >= bytes) return true;
    if (m_shm) {
        xcb_shm_detach(m_connection, m_segment);
        shmdt(m_shm);
        m_shm = nullptr;
    }
    m_shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (m_shmId < 0) return false;
    m_shm = static_cast<uint8_t*>(shmat(m_shmId, nullptr, 0));
    // Linux lets the server attach to a segment already marked for removal as long as this process
    // holds it, so shmat has to come first. If shmat failed, the segment goes at once.
    shmctl(m_shmId, IPC_RMID, nullptr);  // freed once both sides detach
    if (m_shm == reinterpret_cast<uint8_t*>(-1)) {
        m_shm = nullptr;
        return false;
    }
    m_segment = xcb_generate_id(m_connection);
    xcb_shm_attach(m_connection, m_segment, uint32_t(m_shmId), 0);
    m_shmBytes = bytes;
    return true;
}

// `bits` must hold `height` rows of `width` pixels at `bitCount`, each row padded to 4 bytes.
// Pixels off the screen keep what the buffer held, and an area wholly outside counts as success.
// False means that the segment or the copy failed.
bool XcbTestScreen::grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bits,
                         int32_t bitCount) {
    // Copies reaching outside the root fail as a whole: copy only the part on the screen.
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + width, m_screenWidth),
                  y1 = std::min(y + height, m_screenHeight);
    if (x1 <= x0 || y1 <= y0) return true;
    const int32_t w = x1 - x0, h = y1 - y0;
    const int32_t srcBytesPerPixel = m_depth <= 8 ? 1 : (m_depth <= 16 ? 2 : 4);
    // Four bytes per pixel also cover the row padding: a single column at one byte per pixel
    // already has a stride of 4.
    if (!ensureSegment(size_t(w) * size_t(h) * 4)) return false;
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
        m_connection,
        xcb_shm_get_image(m_connection, m_root, int16_t(x0), int16_t(y0), uint16_t(w), uint16_t(h),
                          ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0),
        nullptr);
    if (!reply) return false;
    // The reply only marks the copy as finished; the pixels are in m_shm.
    std::free(reply);
    const uint32_t srcStride = uint32_t(((w * srcBytesPerPixel) + 3) / 4 * 4);
    // Padded from the full frame width, not the clipped one: 5 pixels at 24 bits take 15 bytes and
    // a stride of 16.
    const uint32_t dstStride = uint32_t((bitCount * width / 8 + 3) / 4 * 4);
    const int32_t dstBytesPerPixel = bitCount / 8;
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* src = m_shm + size_t(row) * srcStride;
        // For y = -20 and height 100, screen row 0 is frame row 20 and lands in buffer row 100 - 1
        // - 20 = 79; for x = -10 the first 10 pixels of each row are skipped.
        const int32_t frameRow = (y0 - y) + row;
        uint8_t* dst = bits + size_t(height - 1 - frameRow) * dstStride +
                       size_t(x0 - x) * size_t(dstBytesPerPixel);
        if (bitCount == srcBytesPerPixel * 8) {
            std::memcpy(dst, src, size_t(w) * size_t(dstBytesPerPixel));
        } else if (bitCount == 24 && srcBytesPerPixel == 4) {
            // Keeps the low three bytes of each pixel and drops the fourth.
            for (int32_t i = 0; i < w; ++i) std::memcpy(dst + 3 * i, src + 4 * i, 3);
        }
    }
    return true;
}

XcbTestPointer::XcbTestPointer(const std::string& display) {
    m_connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // XFixes expects a client to announce its version before its other requests; the contents of
    // the reply are not needed.
    xcb_xfixes_query_version_reply_t* v = xcb_xfixes_query_version_reply(
        m_connection, xcb_xfixes_query_version(m_connection, 4, 0), nullptr);
    std::free(v);
}

XcbTestPointer::~XcbTestPointer() {
    if (m_connection) xcb_disconnect(m_connection);
}

PointerState XcbTestPointer::pointerState() {
    std::lock_guard<std::mutex> lock(m_mutex);
    PointerState state;
    if (!m_connection) return state;
    xcb_query_pointer_reply_t* r =
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
    if (!r) return state;
    state.x = r->root_x;
    state.y = r->root_y;
    state.leftButton = (r->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0;
    state.rightButton = (r->mask & XCB_KEY_BUT_MASK_BUTTON_3) != 0;
    if (r->mask & XCB_KEY_BUT_MASK_SHIFT) state.modifiers |= ModShift;
    if (r->mask & XCB_KEY_BUT_MASK_CONTROL) state.modifiers |= ModCtrl;
    if (r->mask & XCB_KEY_BUT_MASK_MOD_1) state.modifiers |= ModAlt;
    std::free(r);
    return state;
}

// The result points into this object, and a later call that finds another cursor rewrites it. Null
// means no connection or no reply.
const CursorImage* XcbTestPointer::currentCursor() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_connection) return nullptr;
    xcb_xfixes_get_cursor_image_reply_t* r = xcb_xfixes_get_cursor_image_reply(
        m_connection, xcb_xfixes_get_cursor_image(m_connection), nullptr);
    if (!r) return nullptr;
    // The check for an empty image makes the first call fill it, even if the serial happens to
    // match the initial one.
    if (r->cursor_serial != m_cursor.serial || m_cursor.argb.empty()) {
        m_cursor.width = r->width;
        m_cursor.height = r->height;
        m_cursor.hotX = r->xhot;
        m_cursor.hotY = r->yhot;
        m_cursor.serial = r->cursor_serial;
        const uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(r);
        m_cursor.argb.assign(px, px + size_t(r->width) * size_t(r->height));
        // XFixes hands out premultiplied colours; the overlay blends straight alpha.
        for (uint32_t& v : m_cursor.argb) {
            const uint32_t a = v >> 24;
            // Alpha 0 would divide by zero, and at 255 both forms are the same.
            if (a == 0 || a == 255) continue;
            // Divides by alpha, rounded to nearest: c = 64 at a = 128 gives (16320 + 64) / 128 =
            // 128. The cap covers a colour larger than its alpha.
            auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
            v = a << 24 | un((v >> 16) & 255) << 16 | un((v >> 8) & 255) << 8 | un(v & 255);
        }
    }
    std::free(r);
    return &m_cursor;
}

}  // namespace zentrel::engine::test
