/*
 * Copies rectangles of the X root window into bottom-up frames and reports the desktop bounds and,
 * on 8-bit displays, the palette. init() settles the pixel format once and picks the optional
 * extensions: shared memory for faster copies, RandR for monitor layout. The public calls shown
 * here take the mutex and then use the Locked helpers, which expect it to be held. Queued events
 * are drained at the start of a copy or bounds query and update the root size or mark the bounds
 * stale. A copy is clipped to the root, fetched through shared memory or a plain request, and then
 * converted row by row into its place.
 */
#include "x11/X11ScreenCapture.h"

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "x11/PixelRows.h"
#include "x11/X11SharedImage.h"
#include "x11/XcbReply.h"

namespace zentrel {

namespace {

// Walks the roots in order, since the iterator has no random access. Returns nullptr when the
// number is negative or beyond the last screen.
xcb_screen_t* screenOfNumber(const xcb_setup_t* setup, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
        if (i == number) return it.data;
    }
    return nullptr;
}

// Visuals are grouped by depth, so every depth has to be searched for the id. The result points
// into the connection's setup data and lives as long as the connection.
xcb_visualtype_t* visualOfScreen(xcb_screen_t* screen, xcb_visualid_t id) {
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem;
         xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
             xcb_visualtype_next(&v)) {
            if (v.data->visual_id == id) return v.data;
        }
    }
    return nullptr;
}

// Grows `into` to cover `r`, ignoring empty rectangles. The first real one replaces `into`
// outright, because joining it with the initial value could drag in an area no monitor covers.
// {1920, 0, 3840, 1080} followed by {0, 200, 1920, 1280} gives {0, 0, 3840, 1280}.
void unite(Rect& into, const Rect& r, bool& any) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (!any) {
        into = r;
        any = true;
        return;
    }
    into.left = std::min(into.left, r.left);
    into.top = std::min(into.top, r.top);
    into.right = std::max(into.right, r.right);
    into.bottom = std::max(into.bottom, r.bottom);
}

}  // namespace

std::unique_ptr<X11ScreenCapture> X11ScreenCapture::open(const char* displayName,
                                                         std::string* error) {
    std::unique_ptr<X11ScreenCapture> capture(new X11ScreenCapture);
    // init() writes its reason without a null check, so it gets a local string and the caller's
    // `error` stays optional.
    std::string reason;
    if (!capture->init(displayName, &reason)) {
        if (error) *error = reason;
        return nullptr;
    }
    return capture;
}

X11ScreenCapture::~X11ScreenCapture() {
    m_image.reset();  // detaches while the connection is still there
    // Needed after a failed connect as well: xcb_connect still returns an object that must be
    // released.
    if (m_conn) xcb_disconnect(m_conn);
}

bool X11ScreenCapture::init(const char* displayName, std::string* error) {
    int screenNumber = 0;
    // A null name makes xcb read $DISPLAY; the screen number comes from the name's suffix, such as
    // 1 in ":0.1".
    m_conn = xcb_connect(displayName && *displayName ? displayName : nullptr, &screenNumber);
    if (xcb_connection_has_error(m_conn)) {
        *error = "cannot open the X display";
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    xcb_screen_t* screen = screenOfNumber(setup, screenNumber);
    if (!screen) {
        *error = "the X display has no such screen";
        return false;
    }
    // The format checks and row conversions below take the lowest byte of a pixel first, which
    // holds only for this byte order.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        *error = "the X display stores images most significant byte first";
        return false;
    }
    m_root = screen->root;
    m_defaultColormap = m_colormap = screen->default_colormap;
    m_depth = screen->root_depth;
    m_rootWidth = screen->width_in_pixels;
    m_rootHeight = screen->height_in_pixels;
    // Depth counts the meaningful bits, not the storage: depth 24 is commonly sent as 32 bits per
    // pixel. The server's format list gives the storage size and the row padding for the root's
    // depth.
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem;
         xcb_format_next(&f)) {
        if (f.data->depth == m_depth) {
            m_bitsPerPixel = f.data->bits_per_pixel;
            m_scanlinePadBits = f.data->scanline_pad;
        }
    }
    const xcb_visualtype_t* visual = visualOfScreen(screen, screen->root_visual);
    if (!visual) {
        *error = "the root visual of the X display is unknown";
        return false;
    }
    const bool trueColour = visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                            visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
    // Bits per pixel alone do not fix the channel order, so the masks are compared too. 16-bit
    // displays come as 5:6:5 or 5:5:5, and only the first needs converting. A layout that matches
    // no branch is refused here, so later code can rely on these four cases.
    if (m_bitsPerPixel == 32 && trueColour && visual->red_mask == 0xff0000 &&
        visual->green_mask == 0xff00 && visual->blue_mask == 0xff) {
        // B, G, R, X in memory: a 32-bit frame as it stands.
    } else if (m_bitsPerPixel == 16 && trueColour && visual->red_mask == 0xf800 &&
               visual->green_mask == 0x07e0 && visual->blue_mask == 0x001f) {
        m_rgb565 = true;
    } else if (m_bitsPerPixel == 16 && trueColour && visual->red_mask == 0x7c00 &&
               visual->green_mask == 0x03e0 && visual->blue_mask == 0x001f) {
        // 5:5:5 is what 16-bit frames store.
    } else if (m_bitsPerPixel == 8 && m_depth == 8 && !trueColour) {
        m_hasPalette = true;
        // One entry per possible pixel value, 256 at depth 8. This size also decides how many
        // colours readColoursLocked() asks for.
        m_colours.assign(size_t(1) << m_depth, PaletteEntry{});
    } else {
        *error = "the X display's pixel format (depth " + std::to_string(m_depth) + ", " +
                 std::to_string(m_bitsPerPixel) + " bits per pixel) cannot be recorded";
        return false;
    }

    // xcb closes the whole connection on a request of an extension the server lacks, so the
    // presence is checked before anything is asked of it.
    const xcb_query_extension_reply_t* shmExtension = xcb_get_extension_data(m_conn, &xcb_shm_id);
    if (shmExtension && shmExtension->present) {
        // Only a first sign that shared memory may work: a remote server can answer this and still
        // be unable to attach our segment, which fetchLocked() finds out when it creates one.
        XcbReply<xcb_shm_query_version_reply_t> shm(
            xcb_shm_query_version_reply(m_conn, xcb_shm_query_version(m_conn), nullptr));
        m_sharedMemory = shm != nullptr;
    }

    // The root's size changes (and a monitor added by hand) arrive as ConfigureNotify; RandR
    // events cover the rest of the monitor changes.
    const uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Event masks are kept per client, so this does not disturb what a window manager has selected
    // on the root.
    xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &rootEvents);
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(m_conn, &xcb_randr_id);
    if (randr && randr->present) {
        XcbReply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(m_conn, xcb_randr_query_version(m_conn, 1, 5), nullptr));
        // Below 1.2 RandR is left unused. The monitor list needs 1.5, so it has a flag of its own,
        // and a 1.2 to 1.4 server is read through its CRTCs instead.
        if (version && (version->major_version > 1 || version->minor_version >= 2)) {
            m_randr = true;
            m_randrMonitors = version->major_version > 1 || version->minor_version >= 5;
            // Extension event numbers are assigned by the server, so the base has to be kept to
            // recognise RandR events later.
            m_randrEventBase = randr->first_event;
            xcb_randr_select_input(m_conn, m_root,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
    }
    // The event selections have no reply to wait for and would otherwise sit in the output buffer
    // until a later request pushed them out.
    xcb_flush(m_conn);
    return true;
}

// Takes every event already queued without waiting for more. Nothing is queried here: bounds are
// only marked stale, so a burst of events costs one re-read at the next virtualScreen() call.
void X11ScreenCapture::pollEventsLocked() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
        // The top bit marks events sent by another client with SendEvent; without the mask those
        // would not match any type.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CONFIGURE_NOTIFY) {
            auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (configure->window == m_root) {
                // The new size is taken over at once, because grab() clips against it and does not
                // re-read the bounds.
                m_rootWidth = configure->width;
                m_rootHeight = configure->height;
                m_boundsStale = true;
            }
        } else if (m_randr && (type == m_randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                               type == m_randrEventBase + XCB_RANDR_NOTIFY)) {
            m_boundsStale = true;
        }
        // xcb hands over each event as malloc'd memory owned by the caller, including the types
        // ignored above.
        free(event);
    }
}

// Tries three sources in turn: the RandR monitor list, the active CRTCs, and finally the whole
// root. `any` stays false until a source yields a rectangle that is not empty, which is what lets
// the next one have its turn.
void X11ScreenCapture::readBoundsLocked() {
    // Cleared before the queries, so that a change arriving while they run is still queued as an
    // event and sets the flag again at the next poll.
    m_boundsStale = false;
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, m_root), nullptr));
    // Without a reply the last known root size stays in use.
    if (geometry) {
        m_rootWidth = geometry->width;
        m_rootHeight = geometry->height;
    }
    Rect bounds;
    bool any = false;
    if (m_randrMonitors) {
        XcbReply<xcb_randr_get_monitors_reply_t> monitors(xcb_randr_get_monitors_reply(
            m_conn, xcb_randr_get_monitors(m_conn, m_root, 1), nullptr));
        if (monitors) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* m = it.data;
                unite(bounds, {m->x, m->y, m->x + m->width, m->y + m->height}, any);
            }
        }
    }
    if (!any && m_randr) {
        XcbReply<xcb_randr_get_screen_resources_current_reply_t> resources(
            xcb_randr_get_screen_resources_current_reply(
                m_conn, xcb_randr_get_screen_resources_current(m_conn, m_root), nullptr));
        if (resources) {
            const xcb_randr_crtc_t* crtcs =
                xcb_randr_get_screen_resources_current_crtcs(resources.get());
            const int count = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
            // All requests are sent before the first reply is awaited, so the wait is about one
            // round trip however many CRTCs there are.
            std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
            for (int i = 0; i < count; ++i) {
                cookies.push_back(
                    xcb_randr_get_crtc_info(m_conn, crtcs[i], resources->config_timestamp));
            }
            for (auto cookie : cookies) {
                XcbReply<xcb_randr_get_crtc_info_reply_t> crtc(
                    xcb_randr_get_crtc_info_reply(m_conn, cookie, nullptr));
                // A CRTC without a mode drives no monitor and is left out.
                if (crtc && crtc->mode != XCB_NONE) {
                    unite(bounds, {crtc->x, crtc->y, crtc->x + crtc->width, crtc->y + crtc->height},
                          any);
                }
            }
        }
    }
    // Monitors may be declared beyond the root (by hand, or while the root is being resized);
    // nothing can be copied there, so the bounds stay on the root.
    const Rect root{0, 0, m_rootWidth, m_rootHeight};
    if (any) {
        bounds.left = std::max(bounds.left, root.left);
        bounds.top = std::max(bounds.top, root.top);
        bounds.right = std::min(bounds.right, root.right);
        bounds.bottom = std::min(bounds.bottom, root.bottom);
    }
    // Clipping can leave nothing: a monitor at {1920, 0, 3840, 1080} on a root 1920 wide ends with
    // left and right both 1920. The whole root is reported then, never an empty area.
    if (!any || bounds.right <= bounds.left || bounds.bottom <= bounds.top) bounds = root;
    m_bounds = bounds;
}

// Events are handled first so the stale flag is current. While nothing has changed, the stored
// bounds are returned without a round trip to the server.
Rect X11ScreenCapture::virtualScreen() {
    std::lock_guard lock(m_mutex);
    pollEventsLocked();
    if (m_boundsStale) readBoundsLocked();
    return m_bounds;
}

// Refreshes m_colours from the colormap that is on screen and raises the version when a cell
// differs. Returns false without a palette or when no colormap could be read, leaving the stored
// colours and version untouched.
bool X11ScreenCapture::readColoursLocked() {
    if (!m_hasPalette) return false;
    // Colour cells change without any event, so they are read at every call. Both requests go
    // out together: a single round trip while the installed colormap stays the same.
    std::vector<uint32_t>& pixels = m_pixels;
    // The request wants a list of pixel values; it is simply 0, 1, 2 and so on, built once and
    // reused.
    if (pixels.size() != m_colours.size()) {
        pixels.resize(m_colours.size());
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i);
    }
    auto installedCookie = xcb_list_installed_colormaps(m_conn, m_root);
    auto coloursCookie =
        xcb_query_colors(m_conn, m_colormap, uint32_t(pixels.size()), pixels.data());
    XcbReply<xcb_list_installed_colormaps_reply_t> installed(
        xcb_list_installed_colormaps_reply(m_conn, installedCookie, nullptr));
    XcbReply<xcb_query_colors_reply_t> colours(
        xcb_query_colors_reply(m_conn, coloursCookie, nullptr));
    // Our colormap is kept if it is anywhere in the installed list, else the first installed one
    // is taken. The default colormap serves when the list is missing or empty.
    xcb_colormap_t current = m_defaultColormap;
    if (installed && xcb_list_installed_colormaps_cmaps_length(installed.get()) > 0) {
        const xcb_colormap_t* maps = xcb_list_installed_colormaps_cmaps(installed.get());
        const int count = xcb_list_installed_colormaps_cmaps_length(installed.get());
        current = maps[0];
        for (int i = 0; i < count; ++i) {
            if (maps[i] == m_colormap) current = m_colormap;
        }
    }
    // The colours requested above belong to the old colormap, so a switch costs a second round
    // trip and replaces them.
    if (current != m_colormap || !colours) {
        // Another colormap is installed now (or ours was freed): read that one instead.
        m_colormap = current;
        colours.reset(xcb_query_colors_reply(
            m_conn, xcb_query_colors(m_conn, m_colormap, uint32_t(pixels.size()), pixels.data()),
            nullptr));
        // The chosen colormap may have been freed by its owner in the meantime; the default one is
        // the last resort.
        if (!colours && m_colormap != m_defaultColormap) {
            m_colormap = m_defaultColormap;
            colours.reset(xcb_query_colors_reply(
                m_conn,
                xcb_query_colors(m_conn, m_colormap, uint32_t(pixels.size()), pixels.data()),
                nullptr));
        }
    }
    if (!colours) return false;
    const xcb_rgb_t* rgb = xcb_query_colors_colors(colours.get());
    const size_t count =
        std::min(m_colours.size(), size_t(xcb_query_colors_colors_length(colours.get())));
    bool changed = false;
    for (size_t i = 0; i < m_colours.size(); ++i) {
        PaletteEntry cell;
        if (i < count) {
            // The server reports 16 bits per channel, of which the high byte is kept: 0xffff
            // becomes 255 and 0x8000 becomes 128. Cells the reply does not cover keep the default
            // entry.
            cell.red = uint8_t(rgb[i].red >> 8);
            cell.green = uint8_t(rgb[i].green >> 8);
            cell.blue = uint8_t(rgb[i].blue >> 8);
        }
        if (!(cell == m_colours[i])) {
            m_colours[i] = cell;
            changed = true;
        }
    }
    // The first successful read only fills the table; the version counts changes after that.
    if (changed && m_coloursRead) ++m_paletteVersion;
    m_coloursRead = true;
    return true;
}

// Asks the server at every call, since colour changes raise no event. If the read fails, the
// previous version is returned, as if nothing had changed. Displays without a palette report 0.
uint32_t X11ScreenCapture::paletteVersion() {
    std::lock_guard lock(m_mutex);
    if (!m_hasPalette) return 0;
    readColoursLocked();
    return m_paletteVersion;
}

void X11ScreenCapture::readPalette(std::span<PaletteEntry> entries) {
    std::lock_guard lock(m_mutex);
    // The server is asked only if nothing was read before. Otherwise the caller gets the colours
    // of the latest read, the same ones paletteVersion() last compared, so version and entries
    // belong together. Entries beyond the table are set to the default.
    if (m_hasPalette && !m_coloursRead) readColoursLocked();
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i] = m_hasPalette && i < m_colours.size() ? m_colours[i] : PaletteEntry{};
    }
}

// Reads a rectangle of the root and points `data` at its top-down rows, `stride` bytes apart. The
// rectangle must lie within the root. The pixels stay in m_image or m_fallbackReply, so the
// pointer is good only until the next fetch and the lock must be held while it is used.
bool X11ScreenCapture::fetchLocked(int32_t x, int32_t y, int32_t width, int32_t height,
                                   const uint8_t** data, uint32_t* stride) {
    // Rows are rounded up to the server's padding unit: 101 pixels of 16 bits are 202 bytes, and
    // with 32-bit padding (202 + 3) / 4 * 4 = 204.
    const uint32_t padBytes = uint32_t(m_scanlinePadBits) / 8;
    *stride = (uint32_t(width) * uint32_t(m_bitsPerPixel) / 8 + padBytes - 1) / padBytes * padBytes;
    const size_t sizeBytes = size_t(*stride) * size_t(height);
    if (m_sharedMemory) {
        // The segment is reused while it is large enough and replaced only for a bigger copy. The
        // old one is dropped before the new one is created, so the two never take up memory
        // together.
        if (!m_image || m_image->sizeBytes() < sizeBytes) {
            m_image.reset();
            m_image = X11SharedImage::create(m_conn, sizeBytes);
            // A display that cannot share memory with us (remote, another IPC namespace) is
            // still recorded, by the slower plain image requests.
            if (!m_image) m_sharedMemory = false;
        }
    }
    // Tested again because a failed creation just above clears the flag, and the same call then
    // goes on with the plain request.
    if (m_sharedMemory) {
        XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            m_conn,
            xcb_shm_get_image(m_conn, m_root, int16_t(x), int16_t(y), uint16_t(width),
                              uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_image->segment(),
                              0),
            nullptr));
        // The reply carries no pixels, but it tells that the server has finished writing them into
        // the segment. A refused copy fails this call only and leaves shared memory switched on.
        if (!reply) return false;
        *data = m_image->data();
        return true;
    }
    XcbReply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(m_conn,
                            xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(x),
                                          int16_t(y), uint16_t(width), uint16_t(height), ~0u),
                            nullptr));
    // The length is checked against the computed size because convertRows() trusts the stride and
    // would read past a shorter reply.
    if (!reply || size_t(xcb_get_image_data_length(reply.get())) < sizeBytes) return false;
    *data = xcb_get_image_data(reply.get());
    // `data` points into this reply, so ownership moves to the member instead of ending with the
    // function. The buffer itself does not move, and the previous reply is freed here.
    m_fallbackReply.reset(reply.release());
    return true;
}

// Source rows run top-down. `dstStep` is signed, and grab() passes a negative one to write them
// bottom-up. The byte counts come from `cols` alone, so padding on either side is neither read nor
// written.
void X11ScreenCapture::convertRows(const uint8_t* src, uint32_t srcStride, int32_t cols,
                                   int32_t rows, uint8_t* dst, int64_t dstStep,
                                   int32_t bitCount) const {
    // One conversion for the whole copy, chosen before the rows: the row functions pick their
    // vector unit once per process.
    void (*convert)(const uint8_t*, uint8_t*, int32_t) = nullptr;
    if (m_bitsPerPixel == 32 && bitCount == 32) {
        // The fourth byte is whatever the server keeps there; frames store 255 (opaque).
        convert = pixelrows::copyOpaque32;
    } else if (m_bitsPerPixel == 32 && bitCount == 24) {
        convert = pixelrows::pack24From32;
    } else if (m_rgb565) {
        convert = pixelrows::rgb555From565;
    }
    for (int32_t r = 0; r < rows; ++r, src += srcStride, dst += dstStep) {
        if (convert) {
            convert(src, dst, cols);
        } else {
            // Reached when both layouts agree: 5:5:5 pixels, or 8-bit palette indices whose
            // colours the caller gets from readPalette().
            std::memcpy(dst, src, size_t(cols) * size_t(bitCount / 8));
        }
    }
}

bool X11ScreenCapture::grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bits,
                            int32_t bitCount) {
    // The upper limit keeps width and height within the 16-bit fields of the image requests, and
    // the products below within range.
    if (!bits || width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
    // The frame must have the display's own depth; the one exception is a 24-bit frame from a
    // 32-bit display.
    if (bitCount != m_bitsPerPixel && !(m_bitsPerPixel == 32 && bitCount == 24)) return false;
    std::lock_guard lock(m_mutex);
    if (xcb_connection_has_error(m_conn)) return false;
    // Picks up a changed root size before the clipping below relies on it.
    pollEventsLocked();

    const uint32_t dstStride = rowBytes(width, bitCount);
    const int32_t dstPixelBytes = bitCount / 8;
    // The server refuses the whole copy when any part lies outside the root, so only the part
    // on the screen is asked for; the rest of the frame is black (opaque black in 32-bit frames,
    // like the pixels copied from the screen).
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    // Computed in 64 bits because x + width may exceed 32. With x = -100, width = 800 and a root
    // 1920 wide, left is 0 and right is 700, so 700 columns are copied to an offset of 100 pixels.
    const int64_t right = std::min<int64_t>(int64_t(x) + width, m_rootWidth);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, m_rootHeight);
    const bool inside =
        left == x && top == y && right == int64_t(x) + width && bottom == int64_t(y) + height;
    // The whole frame is blacked first and the visible part copied over it. The 32-bit fill runs
    // through the frame as one block of width * height pixels, which relies on 32-bit rows having
    // no padding.
    if (!inside) {
        if (bitCount == 32) {
            pixelrows::fillOpaqueBlack32(bits, int64_t(width) * height);
        } else {
            std::memset(bits, 0, size_t(dstStride) * size_t(height));
        }
    }
    // Entirely off the screen: a black frame counts as success, and no request is sent.
    if (right <= left || bottom <= top) return true;

    const int32_t cols = int32_t(right - left);
    const int32_t rows = int32_t(bottom - top);
    const uint8_t* src = nullptr;
    uint32_t srcStride = 0;
    if (!fetchLocked(int32_t(left), int32_t(top), cols, rows, &src, &srcStride)) return false;

    // Bottom-up: the top screen row of the copy lands in the last DIB row of its place.
    uint8_t* dst = bits + size_t(height - 1 - (top - y)) * dstStride +
                   size_t(left - x) * size_t(dstPixelBytes);
    // The negative step moves up one frame row for each screen row. With height 600 and y = -50,
    // top is 0, the first row goes to 600 - 1 - 50 = 549 and the next to 548, leaving the 50 rows
    // above the screen black.
    convertRows(src, srcStride, cols, rows, dst, -int64_t(dstStride), bitCount);
    // Clipped frames need no such pass: they were filled completely before the copy, and the
    // conversion writes pixels only.
    if (inside) {
        // Row padding is part of the frame that gets written: keep it 0, not stale bytes.
        const size_t used = size_t(width) * size_t(dstPixelBytes);
        if (used < dstStride) {
            for (int32_t r = 0; r < height; ++r) {
                std::memset(bits + size_t(r) * dstStride + used, 0, dstStride - used);
            }
        }
    }
    return true;
}

}  // namespace zentrel
