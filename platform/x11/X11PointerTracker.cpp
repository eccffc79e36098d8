/*
 * Answers where the pointer is and what it looks like, over an X connection of its own. open()
 * connects and checks XFixes, and an object that fails there is never handed out. The position
 * query is a single request with no shared state. The cursor query fetches the image, tries the
 * cache by serial, and only for an unknown serial converts the pixels to straight alpha and looks
 * them up by content. The mutex guards the cache, the last result and the scratch buffer, which
 * are used by the cursor query alone.
 */
#include "x11/X11PointerTracker.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "x11/XcbReply.h"

namespace zentrel {

namespace {

// XFixes hands out premultiplied pixels; the overlay blends straight alpha.
uint32_t unpremultiply(uint32_t v) {
    const uint32_t a = v >> 24;
    // Colour means nothing at alpha 0 and the division below would fail, so such pixels become
    // plain 0.
    if (a == 0) return 0;
    if (a == 255) return v;
    // Adding a / 2 rounds to nearest: a channel of 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    // The minimum caps channels larger than their alpha, which would otherwise spill into the next
    // channel's bits.
    auto channel = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    return a << 24 | channel((v >> 16) & 0xff) << 16 | channel((v >> 8) & 0xff) << 8 |
           channel(v & 0xff);
}

}  // namespace

std::unique_ptr<X11PointerTracker> X11PointerTracker::open(const char* displayName,
                                                           std::string* error) {
    // The constructor is private, so std::make_unique cannot be used. On failure the destructor
    // closes whatever init() opened.
    std::unique_ptr<X11PointerTracker> tracker(new X11PointerTracker);
    std::string reason;
    if (!tracker->init(displayName, &reason)) {
        if (error) *error = reason;
        return nullptr;
    }
    return tracker;
}

X11PointerTracker::~X11PointerTracker() {
    // xcb_connect returns an object even when connecting failed, and that one has to be released
    // here too.
    if (m_conn) xcb_disconnect(m_conn);
}

bool X11PointerTracker::init(const char* displayName, std::string* error) {
    int screenNumber = 0;
    m_conn = xcb_connect(displayName && *displayName ? displayName : nullptr, &screenNumber);
    if (xcb_connection_has_error(m_conn)) {
        *error = "cannot open the X display";
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        *error = "the X display has no such screen";
        return false;
    }
    m_root = it.data->root;
    // This reply belongs to the connection and must not be freed, unlike the ones held in
    // XcbReply.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(m_conn, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) {
        *error = "the X display has no XFixes extension (cursor images)";
        return false;
    }
    // XFixes answers nothing before the client has announced the version it speaks.
    XcbReply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(m_conn, xcb_xfixes_query_version(m_conn, 4, 0), nullptr));
    if (!version || version->major_version < 2) {
        *error = "the X display's XFixes extension is older than version 2";
        return false;
    }
    return true;
}

PointerState X11PointerTracker::pointerState() {
    // xcb serialises requests on the connection itself; no lock is needed for a lone query.
    XcbReply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(m_conn, xcb_query_pointer(m_conn, m_root), nullptr));
    PointerState state;
    // A failed query yields a default PointerState instead of an error.
    if (!reply) return state;
    state.x = reply->root_x;
    state.y = reply->root_y;
    state.leftButton = (reply->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0;
    state.rightButton = (reply->mask & XCB_KEY_BUT_MASK_BUTTON_3) != 0;
    if (reply->mask & XCB_KEY_BUT_MASK_SHIFT) state.modifiers |= ModShift;
    if (reply->mask & XCB_KEY_BUT_MASK_CONTROL) state.modifiers |= ModCtrl;
    if (reply->mask & XCB_KEY_BUT_MASK_MOD_1) state.modifiers |= ModAlt;
    return state;
}

std::shared_ptr<const CursorImage> X11PointerTracker::currentCursor() {
    XcbReply<xcb_xfixes_get_cursor_image_and_name_reply_t> reply(
        xcb_xfixes_get_cursor_image_and_name_reply(
            m_conn, xcb_xfixes_get_cursor_image_and_name(m_conn), nullptr));
    // Locked only after the reply is in, so a slow server does not make other callers wait on the
    // mutex.
    std::lock_guard lock(m_mutex);
    if (!reply) {
        m_last = nullptr;
        return nullptr;
    }
    const int32_t width = reply->width;
    const int32_t height = reply->height;
    // A cursor that has just been set can be reported as a 1x1 image for a moment; showing
    // the previous shape for that frame looks right, a dot does not.
    if (width * height <= 1) return m_last;

    // A known serial skips both the conversion and the visibility test; fully transparent images
    // are never cached, so a hit is always a visible one.
    if (auto known = m_cache.findSerial(reply->cursor_serial)) {
        m_last = std::move(known);
        return m_last;
    }
    const uint32_t* image = xcb_xfixes_get_cursor_image_and_name_cursor_image(reply.get());
    const size_t count = size_t(width) * size_t(height);
    // The loop below reads count pixels from the reply; a shorter one would be read past its end,
    // so the previous shape is kept.
    if (size_t(xcb_xfixes_get_cursor_image_and_name_cursor_image_length(reply.get())) < count) {
        return m_last;
    }
    m_scratch.resize(count);
    bool visible = false;
    for (size_t i = 0; i < count; ++i) {
        m_scratch[i] = unpremultiply(image[i]);
        visible |= (m_scratch[i] >> 24) != 0;
    }
    // Programs hide the pointer by showing a fully transparent cursor.
    if (!visible) {
        m_last = nullptr;
        return nullptr;
    }
    // The cache copies the pixels when it stores a new image, so m_scratch can be overwritten by
    // the next call. The name in the reply has no terminating zero, hence the explicit length.
    m_last = m_cache.findOrAdd(
        reply->cursor_serial, width, height, reply->xhot, reply->yhot, m_scratch,
        std::string_view(xcb_xfixes_get_cursor_image_and_name_name(reply.get()),
                         size_t(xcb_xfixes_get_cursor_image_and_name_name_length(reply.get()))));
    return m_last;
}

}  // namespace zentrel
