/*
 * Covers the screen with a window whose background is a copy of that screen, and runs pick steps
 * on it. create opens a connection of its own and prepares the server objects; runStep then takes
 * the pointer and keyboard and passes events through handleEvent to m_step, whose answers react
 * carries out. Figures are drawn by XOR, so drawing the same bands again erases them, and m_drawn,
 * m_highlight and m_highlightDrawn must match what is on the screen. Figures use cover
 * coordinates, which are root coordinates less the corner of m_screen.
 */
#include "area/x11/CCoverWin.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "area/LabelFont.h"
#include "x11/X11ScreenCapture.h"
#include "x11/XcbReply.h"

namespace zentrel::area {

namespace {

constexpr auto BlinkInterval = std::chrono::milliseconds(500);
// A grab can be refused for a moment while the click that started the pick is still held;
// another program's grab lasts, and after this long the pick gives up.
constexpr auto GrabPatience = std::chrono::milliseconds(500);

// Protocol rectangles have unsigned 16-bit sizes, so a negative width is raised to 0 here; -1
// would otherwise become 65535.
xcb_rectangle_t toX(const AreaRect& r) {
    return {int16_t(r.left), int16_t(r.top), uint16_t(std::max(r.width(), 0)),
            uint16_t(std::max(r.height(), 0))};
}

// The server creates the atom if the name is new to it. A failed request gives 0, which is no
// atom.
xcb_atom_t internAtom(xcb_connection_t* conn, const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : 0;
}

// Keysyms the cover reacts to.
namespace keysym {
constexpr uint32_t Return = 0xff0d, KpEnter = 0xff8d, Escape = 0xff1b, Tab = 0xff09,
                   LeftTab = 0xfe20, Home = 0xff50, KpHome = 0xff95, Left = 0xff51, Up = 0xff52,
                   Right = 0xff53, Down = 0xff54, KpLeft = 0xff96, KpUp = 0xff97, KpRight = 0xff98,
                   KpDown = 0xff99, KpAdd = 0xffab, KpSubtract = 0xffad, Plus = 0x2b, Equal = 0x3d,
                   Minus = 0x2d, Underscore = 0x5f;
}

}  // namespace

std::unique_ptr<CCoverWin> CCoverWin::create(const std::string& displayName,
                                             const CursorBitmap* cursor, std::string* error) {
    std::unique_ptr<CCoverWin> cover(new CCoverWin());
    // When init fails part way, the destructor releases what had been made by then, which is why
    // it tests the handles one by one.
    if (!cover->init(displayName, cursor, error)) return nullptr;
    return cover;
}

CCoverWin::~CCoverWin() {
    // init leaves m_conn null when the display cannot be opened, and then there is nothing on a
    // server to free.
    if (!m_conn) return;
    ungrabInput();
    if (m_labelBackground) xcb_free_pixmap(m_conn, m_labelBackground);
    if (m_window) xcb_destroy_window(m_conn, m_window);
    if (m_copy) xcb_free_pixmap(m_conn, m_copy);
    if (m_xorGc) xcb_free_gc(m_conn, m_xorGc);
    if (m_copyGc) xcb_free_gc(m_conn, m_copyGc);
    for (xcb_cursor_t c : {m_crossCursor, m_arrowCursor, m_blankCursor}) {
        if (c) xcb_free_cursor(m_conn, c);
    }
    // The window is gone from the screen once the server has handled the destroy.
    sync();
    xcb_disconnect(m_conn);
}

bool CCoverWin::init(const std::string& displayName, const CursorBitmap* cursor,
                     std::string* error) {
    m_conn = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (!m_conn || xcb_connection_has_error(m_conn)) {
        if (error) *error = "cannot open the display";
        // xcb_connect returns an object even when it fails, and that object has to be released as
        // well. Clearing m_conn afterwards keeps the destructor from doing it twice.
        if (m_conn) xcb_disconnect(m_conn);
        m_conn = nullptr;
        return false;
    }
    m_xscreen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    m_root = m_xscreen->root;
    m_wmState = internAtom(m_conn, "WM_STATE");
    m_stepAtom = internAtom(m_conn, "_ZENTREL_COVER_STEP");

    // This comes before the window is made: it sets m_screen, which gives the window its place and
    // size, and m_copy, which becomes its background.
    if (!copyScreen(displayName)) {
        if (error) *error = "cannot copy the screen";
        return false;
    }
    m_width = m_screen.width();
    m_height = m_screen.height();

    m_xorGc = xcb_generate_id(m_conn);
    // The foreground is the difference between white and black, so XOR swaps the two and a second
    // XOR restores any pixel. With white 0xFFFFFF and black 0, 0x123456 becomes 0xEDCBA9 and then
    // 0x123456 again.
    const uint32_t xorValues[] = {XCB_GX_XOR, m_xscreen->white_pixel ^ m_xscreen->black_pixel, 0};
    xcb_create_gc(m_conn, m_xorGc, m_root,
                  XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, xorValues);

    // The window's attributes below take m_crossCursor, so the cursors have to exist first.
    makeCursors(cursor);

    m_window = xcb_generate_id(m_conn);
    const uint32_t mask =
        XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR;
    // The values follow the order of the mask bits, not the order in which the mask is written.
    // Override-redirect keeps a window manager from framing or moving the cover. With the copy as
    // background pixmap, the server repaints exposed parts by itself.
    const uint32_t values[] = {
        m_copy, 1,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE,
        m_crossCursor};
    // The window takes its depth from the root, and a background pixmap must have the depth of its
    // window; copyScreen therefore makes m_copy with root_depth.
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, m_root, int16_t(m_screen.left),
                      int16_t(m_screen.top), uint16_t(m_width), uint16_t(m_height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, m_xscreen->root_visual, mask, values);
    const char title[] = "Zentrel area cover";
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                        8, sizeof title - 1, title);

    // The keyboard map, to tell the keys apart.
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    // The map is one flat table that starts at the lowest keycode, so keyFor subtracts
    // m_minKeycode before it looks a key up.
    m_minKeycode = setup->min_keycode;
    XcbReply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        m_conn,
        xcb_get_keyboard_mapping(m_conn, setup->min_keycode,
                                 uint8_t(setup->max_keycode - setup->min_keycode + 1)),
        nullptr));
    // Without a reply the table stays empty and keyFor answers Other for any key; the cover can
    // still be used with the mouse.
    if (map) {
        m_keysymsPerKeycode = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map.get()));
    }
    // The round trip makes the server handle the requests so far, so a connection that broke
    // meanwhile shows up in the check below.
    sync();
    return !xcb_connection_has_error(m_conn);
}

// Sets m_screen, m_copy and m_copyGc. A false return can leave the pixmap and the context behind;
// the destructor frees them.
bool CCoverWin::copyScreen(const std::string& displayName) {
    std::string error;
    auto capture = X11ScreenCapture::open(displayName.c_str(), &error);
    if (!capture) return false;
    const Rect vs = capture->virtualScreen();
    m_screen = {vs.left, vs.top, vs.right, vs.bottom};
    // The server refuses a pixmap without width or height, so an empty screen stops here.
    if (m_screen.empty()) return false;
    const int32_t w = m_screen.width();
    const int32_t h = m_screen.height();
    m_copy = xcb_generate_id(m_conn);
    xcb_create_pixmap(m_conn, m_xscreen->root_depth, m_copy, m_root, uint16_t(w), uint16_t(h));
    // This context also serves the label. Including inferiors makes a copy from the root contain
    // the windows on it, and with graphics exposures off a copy sends no event back.
    m_copyGc = xcb_generate_id(m_conn);
    // Values in the order of their mask bits: subwindow mode before graphics exposures.
    const uint32_t copyValues[] = {XCB_GX_COPY, m_xscreen->black_pixel,
                                   XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
    xcb_create_gc(
        m_conn, m_copyGc, m_root,
        XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES | XCB_GC_SUBWINDOW_MODE,
        copyValues);

    if (capture->bitsPerPixel() != 32) {
        // Palette and 16-bit screens: their frame pixels are not the server's, so the copy is
        // taken by the server itself.
        xcb_copy_area(m_conn, m_root, m_copy, m_copyGc, int16_t(vs.left), int16_t(vs.top), 0, 0,
                      uint16_t(w), uint16_t(h));
        return true;
    }
    // One copy of the whole screen through the capture code; it comes as a bottom-up DIB and
    // goes to the pixmap top-down, in strips that fit the largest request.
    const uint32_t rowBytes = ScreenCapture::rowBytes(w, 32);
    std::vector<uint8_t> bits(size_t(rowBytes) * size_t(h));
    if (!capture->grab(vs.left, vs.top, w, h, bits.data(), 32)) return false;
    // The request length counts units of 4 bytes, and 64 bytes are kept back for the request's
    // header. With 65535 units this leaves 262076 bytes, which is 34 rows of 7680 bytes.
    const uint32_t maxBytes = xcb_get_maximum_request_length(m_conn) * 4u - 64u;
    // A row longer than the limit would give 0 here, and the loop below would then never advance.
    const int32_t rowsPerStrip = std::max<int32_t>(1, int32_t(maxBytes / rowBytes));
    std::vector<uint8_t> strip;
    for (int32_t top = 0; top < h; top += rowsPerStrip) {
        // The last strip may be shorter: 1080 rows in strips of 34 end with one of 26.
        const int32_t rows = std::min(rowsPerStrip, h - top);
        strip.resize(size_t(rows) * rowBytes);
        for (int32_t r = 0; r < rows; ++r) {
            // The source counts rows from the bottom: with h = 1080, screen row 0 is read from row
            // 1079 and screen row 1079 from row 0.
            const int32_t srcRow = h - 1 - (top + r);
            std::memcpy(strip.data() + size_t(r) * rowBytes,
                        bits.data() + size_t(srcRow) * rowBytes, rowBytes);
        }
        xcb_put_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_copy, m_copyGc, uint16_t(w),
                      uint16_t(rows), 0, int16_t(top), 0, m_xscreen->root_depth,
                      uint32_t(strip.size()), strip.data());
    }
    return true;
}

void CCoverWin::makeCursors(const CursorBitmap* cursor) {
    // Two-colour cursors of the core protocol: opaque pixels in the mask, dark ones in the
    // source (drawn black), light ones white.
    auto make = [this](int32_t w, int32_t h, int32_t hotX, int32_t hotY,
                       const std::vector<uint32_t>& argb) {
        // Rows are padded to 32 bits: a width of 16 gives 4 bytes and a width of 33 gives (33 +
        // 31) / 32 * 4 = 8.
        const int32_t stride = (w + 31) / 32 * 4;
        std::vector<uint8_t> source(size_t(stride) * size_t(h), 0);
        std::vector<uint8_t> maskBits(size_t(stride) * size_t(h), 0);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t p = argb[size_t(y) * size_t(w) + size_t(x)];
                // Pixels with an alpha under 128 set no bit in either array.
                if ((p >> 24) < 128) continue;
                // This is the plain sum of the three channels, 0 to 765, compared with 384 below:
                // grey 127 sums to 381 and counts as dark, grey 128 sums to 384 and counts as
                // light.
                const uint32_t luma = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
                const size_t byte = size_t(y) * size_t(stride) + size_t(x / 8);
                // The leftmost pixel of a byte is its lowest bit: x = 10 is bit 2 of byte 1.
                const uint8_t bit = uint8_t(1u << (x % 8));
                maskBits[byte] |= bit;
                if (luma < 3 * 128) source[byte] |= bit;
            }
        }
        xcb_pixmap_t src = xcb_generate_id(m_conn);
        xcb_pixmap_t msk = xcb_generate_id(m_conn);
        xcb_create_pixmap(m_conn, 1, src, m_root, uint16_t(w), uint16_t(h));
        xcb_create_pixmap(m_conn, 1, msk, m_root, uint16_t(w), uint16_t(h));
        xcb_gcontext_t gc = xcb_generate_id(m_conn);
        xcb_create_gc(m_conn, gc, src, 0, nullptr);
        xcb_put_image(m_conn, XCB_IMAGE_FORMAT_XY_BITMAP, src, gc, uint16_t(w), uint16_t(h), 0, 0,
                      0, 1, uint32_t(source.size()), source.data());
        xcb_put_image(m_conn, XCB_IMAGE_FORMAT_XY_BITMAP, msk, gc, uint16_t(w), uint16_t(h), 0, 0,
                      0, 1, uint32_t(maskBits.size()), maskBits.data());
        xcb_free_gc(m_conn, gc);
        xcb_cursor_t c = xcb_generate_id(m_conn);
        // The hot spot is clamped because the server refuses a cursor whose hot spot lies outside
        // its source.
        xcb_create_cursor(m_conn, c, src, msk, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF,
                          uint16_t(std::clamp(hotX, 0, w - 1)),
                          uint16_t(std::clamp(hotY, 0, h - 1)));
        // The pixmaps may go at once: the server does not need them after the cursor has been
        // created.
        xcb_free_pixmap(m_conn, src);
        xcb_free_pixmap(m_conn, msk);
        return c;
    };
    // The loops in make read width * height pixels, so a bitmap whose array has another length is
    // passed over and the cursor font steps in.
    if (cursor && cursor->width > 0 && cursor->height > 0 &&
        cursor->argb.size() == size_t(cursor->width) * size_t(cursor->height)) {
        m_crossCursor =
            make(cursor->width, cursor->height, cursor->hotX, cursor->hotY, cursor->argb);
    }
    // The server's cursor font: the arrow over a window's frame, and a stand-in cross when the
    // resource library had none.
    xcb_font_t font = xcb_generate_id(m_conn);
    // The checked form brings a failure back here instead of into the event queue. The glyph
    // cursors are then not made, and trackWindow falls back on the cross when there is no arrow.
    xcb_void_cookie_t opened = xcb_open_font_checked(m_conn, font, 6, "cursor");
    if (xcb_generic_error_t* e = xcb_request_check(m_conn, opened)) {
        std::free(e);
    } else {
        auto glyph = [&](uint16_t shape) {
            xcb_cursor_t c = xcb_generate_id(m_conn);
            // The cursor font keeps the mask of a shape in the glyph right after it, so shape 68
            // has its mask at 69.
            xcb_create_glyph_cursor(m_conn, c, font, font, shape, uint16_t(shape + 1), 0, 0, 0,
                                    0xFFFF, 0xFFFF, 0xFFFF);
            return c;
        };
        m_arrowCursor = glyph(68);                      // left_ptr
        if (!m_crossCursor) m_crossCursor = glyph(34);  // crosshair
        xcb_close_font(m_conn, font);
    }
    m_blankCursor = make(1, 1, 0, 0, std::vector<uint32_t>{0});
}

// Waits until the server has handled what was sent before. Requests of one connection are handled
// in order, so the answer to any of them will do, and its content is thrown away.
void CCoverWin::sync() {
    if (!m_conn) return;
    std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
}

// Publishes the state of the cover on its window: runStep writes the mode once the step takes
// input, and 0 when the step is over.
void CCoverWin::setStepProperty(uint32_t value) {
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_window, m_stepAtom, XCB_ATOM_CARDINAL, 32,
                        1, &value);
}

// Ends with both grabs or with neither. A grab won early is kept while the other is tried again,
// up to the deadline. The cover must be viewable by then, as the server refuses a grab on a window
// that is not.
bool CCoverWin::grabInput(std::string* error) {
    // The grabs outlast a step, so the second step of a rectangle pick goes on with those of the
    // first.
    if (m_grabbed) return true;
    const auto deadline = std::chrono::steady_clock::now() + GrabPatience;
    bool pointer = false;
    bool keyboard = false;
    while (true) {
        if (!pointer) {
            XcbReply<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(
                m_conn,
                xcb_grab_pointer(m_conn, 0, m_window,
                                 XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                     XCB_EVENT_MASK_POINTER_MOTION,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, m_crossCursor,
                                 XCB_CURRENT_TIME),
                nullptr));
            pointer = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        }
        if (!keyboard) {
            XcbReply<xcb_grab_keyboard_reply_t> reply(
                xcb_grab_keyboard_reply(m_conn,
                                        xcb_grab_keyboard(m_conn, 0, m_window, XCB_CURRENT_TIME,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                        nullptr));
            keyboard = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        }
        // The clock is read after the attempts, so both grabs are tried at least once however
        // short the patience.
        if ((pointer && keyboard) || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pointer && keyboard) {
        m_grabbed = true;
        return true;
    }
    // A single grab left in place would keep that device from the other programs although no step
    // runs.
    if (pointer) xcb_ungrab_pointer(m_conn, XCB_CURRENT_TIME);
    if (keyboard) xcb_ungrab_keyboard(m_conn, XCB_CURRENT_TIME);
    sync();
    if (error) {
        *error = std::string("another program holds the ") + (!pointer && !keyboard
                                                                  ? "pointer and the keyboard"
                                                              : !pointer ? "pointer"
                                                                         : "keyboard");
    }
    return false;
}

void CCoverWin::ungrabInput() {
    if (!m_grabbed) return;
    xcb_ungrab_pointer(m_conn, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(m_conn, XCB_CURRENT_TIME);
    m_grabbed = false;
}

// Runs one step to its end and blocks until then. Returns 0 with a text in error when the input
// cannot be taken or the display is lost, and otherwise the number m_step came to. The cover stays
// mapped and grabbed after a finished step, ready for the next one.
int32_t CCoverWin::runStep(CoverMode mode, std::string* error) {
    // 1. On top of everything, with the input.
    if (!m_mapped) {
        xcb_map_window(m_conn, m_window);
        m_mapped = true;
    }
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_conn, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    sync();
    // The exposures of the map came before any figure was drawn: the server has painted the
    // copy there already, and redrawing a figure for them would erase it again.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
        if ((event->response_type & 0x7F) != XCB_EXPOSE) handleEvent(event);
        std::free(event);
    }
    // The cover goes off the screen again when the grab fails; it would otherwise hide the desktop
    // without reacting to the user.
    if (!grabInput(error)) {
        xcb_unmap_window(m_conn, m_window);
        m_mapped = false;
        sync();
        return 0;
    }
    xcb_set_input_focus(m_conn, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);

    // 2. Both points start at the pointer.
    XcbReply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(m_conn, xcb_query_pointer(m_conn, m_root), nullptr));
    // Stays at the cover's top-left corner if the pointer cannot be queried.
    AreaPoint start{};
    if (pointer) start = {pointer->root_x - m_screen.left, pointer->root_y - m_screen.top};
    m_step.begin(mode, start, m_width, m_height);

    // 3.
    if (mode == CoverMode::Window) {
        // A left edge of -1 stands for no highlight yet: toggleHighlight and redrawExposed then
        // draw nothing.
        m_highlight = {-1, 0, 0, 0};
        m_highlightDrawn = false;
        m_blinkDue.reset();
        // The window already under the pointer is highlighted at once, without waiting for the
        // first motion.
        if (pointer) trackWindow({pointer->root_x, pointer->root_y});
    } else {
        // During a grab the grab's cursor is the one shown, so the cursor is changed there and not
        // on the window. The request replaces the event mask too, which is why the mask is
        // repeated.
        xcb_change_active_pointer_grab(m_conn, m_step.cursorShown() ? m_crossCursor : m_blankCursor,
                                       XCB_CURRENT_TIME,
                                       XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                           XCB_EVENT_MASK_POINTER_MOTION);
        drawFigure();
    }
    // 4. Tests (and anyone watching) see which step runs once it takes input.
    m_active = true;
    setStepProperty(uint32_t(mode));
    xcb_flush(m_conn);

    // 5.
    const int fd = xcb_get_file_descriptor(m_conn);
    while (!m_step.done() && !m_displayLost) {
        // Events that xcb has already read from the socket no longer wake poll, so the queue is
        // emptied before sleeping.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
            handleEvent(event);
            std::free(event);
            // Later events stay queued; the next runStep takes them out before it begins its own
            // step.
            if (m_step.done()) break;
        }
        if (m_step.done()) break;
        // A broken connection yields no more events, so without this test the loop would never
        // end.
        if (xcb_connection_has_error(m_conn)) {
            m_displayLost = true;
            break;
        }
        // Requests still in xcb's buffer have to leave before the sleep, or the screen would lag
        // behind until the next event.
        xcb_flush(m_conn);
        // With no blink due, poll waits for an event without a limit.
        int timeoutMs = -1;
        if (m_blinkDue) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *m_blinkDue - std::chrono::steady_clock::now());
            // An overdue blink must give 0: poll takes a negative time as no limit, so -3 ms would
            // make it sleep until the next event.
            timeoutMs = int(std::max<int64_t>(left.count(), 0));
        }
        pollfd pfd{fd, POLLIN, 0};
        ::poll(&pfd, 1, timeoutMs);
        if (m_blinkDue && std::chrono::steady_clock::now() >= *m_blinkDue) {
            // The outline blinks 500 ms on, 500 ms off.
            toggleHighlight();
            m_lastHighlight = m_highlight;
            // The next blink counts from now and not from the time it was due, so a late wake-up
            // does not cause a burst of toggles.
            m_blinkDue = std::chrono::steady_clock::now() + BlinkInterval;
        }
    }

    // 6.
    if (mode == CoverMode::Window) {
        // The outline may be in the dark half of its blink, and a toggle would then draw it
        // instead of erasing it.
        if (m_highlightDrawn) toggleHighlight();
        m_highlightDrawn = false;
    } else if (m_drawn) {
        eraseFigure();
    }
    // 7.
    m_blinkDue.reset();
    m_active = false;
    setStepProperty(0);
    sync();
    // A lost display outranks whatever m_step had reached.
    if (m_displayLost) {
        if (error) *error = "the display connection was lost";
        return 0;
    }
    return m_step.result();
}

// Valid once a step has ended. It adds back the corner of m_screen that was taken off the pointer
// and window positions, so the caller gets root pixels.
AreaRect CCoverWin::resultRect() const {
    if (m_step.mode() == CoverMode::Window) {
        return m_lastHighlight.moved(m_screen.left, m_screen.top);
    }
    return m_step.orderedResult().moved(m_screen.left, m_screen.top);
}

CoverKey CCoverWin::keyFor(xcb_keycode_t code, uint16_t state) const {
    // Keycodes below the lowest one would wrap around in the unsigned index below.
    if (m_keysymsPerKeycode == 0 || code < m_minKeycode) return CoverKey::Other;
    // With m_minKeycode 8 and 7 keysyms per keycode, keycode 36 starts at (36 - 8) * 7 = 196. The
    // entry after it is the shifted one.
    const size_t base = size_t(code - m_minKeycode) * m_keysymsPerKeycode;
    if (base >= m_keysyms.size()) return CoverKey::Other;
    xcb_keysym_t sym = m_keysyms[base];
    // An empty shifted entry falls back on the plain one, so a key without a second meaning still
    // works with Shift held. Caps Lock and Num Lock are not looked at.
    if ((state & XCB_MOD_MASK_SHIFT) && m_keysymsPerKeycode > 1 && m_keysyms[base + 1] != 0) {
        sym = m_keysyms[base + 1];
    }
    switch (sym) {
        case keysym::Return:
        case keysym::KpEnter:
            return CoverKey::Enter;
        case keysym::Escape:
            return CoverKey::Escape;
        case keysym::Tab:
        case keysym::LeftTab:
            return CoverKey::Tab;
        case keysym::Home:
        case keysym::KpHome:
            return CoverKey::Home;
        case keysym::Left:
        case keysym::KpLeft:
            return CoverKey::Left;
        case keysym::Right:
        case keysym::KpRight:
            return CoverKey::Right;
        case keysym::Up:
        case keysym::KpUp:
            return CoverKey::Up;
        case keysym::Down:
        case keysym::KpDown:
            return CoverKey::Down;
        case keysym::KpAdd:
        case keysym::Plus:
        case keysym::Equal:  // the main keyboard's plus key, unshifted
            return CoverKey::Plus;
        case keysym::KpSubtract:
        case keysym::Minus:
        case keysym::Underscore:
            return CoverKey::Minus;
        default:
            return CoverKey::Other;
    }
}

void CCoverWin::handleEvent(xcb_generic_event_t* event) {
    // The top bit marks events sent by another client with SendEvent; masking it off has them
    // handled like the server's own.
    switch (event->response_type & 0x7F) {
        case XCB_MOTION_NOTIFY: {
            auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            // Window mode works in root coordinates, as trackWindow compares the pointer with
            // windows placed on the root.
            if (m_step.mode() == CoverMode::Window) {
                trackWindow({e->root_x, e->root_y});
                break;
            }
            const AreaPoint p{e->root_x - m_screen.left, e->root_y - m_screen.top};
            // A warp by react comes back as a motion to the same point, and m_step has already
            // made that move, so the echo is dropped.
            const auto warped = std::find(m_warps.begin(), m_warps.end(), p);
            if (warped != m_warps.end()) {
                // Older warps go along with the one matched, as their motions may have been merged
                // into it: with A, B and C pending, a motion to B leaves C.
                m_warps.erase(m_warps.begin(), warped + 1);
                break;
            }
            // A motion that matches no warp came from the user, so the pending warps no longer
            // matter.
            m_warps.clear();
            if (p == m_step.end()) break;
            react(m_step.pointerMoved(p));
            break;
        }
        case XCB_BUTTON_PRESS: {
            auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
            uint32_t flags = 0;
            // The state in an event is that from before the press, so the button just pressed is
            // found in detail and one already held in state. Pressing button 3 while 1 is held
            // sets both flags.
            if (e->detail == 1 || (e->state & XCB_BUTTON_MASK_1)) flags |= CoverLeftButton;
            if (e->detail == 3 || (e->state & XCB_BUTTON_MASK_3)) flags |= CoverRightButton;
            if (e->detail != 1 && e->detail != 3) break;  // middle button, wheel
            if (e->state & XCB_MOD_MASK_SHIFT) flags |= CoverShift;
            if (e->state & XCB_MOD_MASK_CONTROL) flags |= CoverCtrl;
            react(m_step.buttonPressed(flags));
            break;
        }
        case XCB_BUTTON_RELEASE: {
            auto* e = reinterpret_cast<xcb_button_release_event_t*>(event);
            // Releases of the other buttons have no meaning for m_step.
            if (e->detail != 3) break;
            uint32_t flags = CoverRightButton;
            if (e->state & XCB_MOD_MASK_SHIFT) flags |= CoverShift;
            if (e->state & XCB_MOD_MASK_CONTROL) flags |= CoverCtrl;
            react(m_step.rightButtonReleased(flags));
            break;
        }
        case XCB_KEY_PRESS: {
            auto* e = reinterpret_cast<xcb_key_press_event_t*>(event);
            react(m_step.keyPressed(keyFor(e->detail, e->state)));
            break;
        }
        case XCB_EXPOSE: {
            auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
            // An expose event carries a size, while the rectangle wants exclusive right and bottom
            // edges.
            redrawExposed({e->x, e->y, e->x + e->width, e->y + e->height});
            break;
        }
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY:
            // Someone took the cover off the screen: the grabs went with it, so the pick is
            // over (as when the cover loses the focus).
            if (m_step.mode() != CoverMode::Window)
                react(m_step.focusLost());
            else
                react(m_step.keyPressed(CoverKey::Escape));
            break;
        default:
            break;
    }
}

// Carries out what m_step asks for after it has taken an input. m_step already holds the new
// points by now; the old figure can still be erased because eraseFigure works from the copy in
// m_drawn. The erase has to come before the draw, which does nothing while a figure is up.
void CCoverWin::react(const CoverReaction& reaction) {
    if (reaction.erase && m_drawn) eraseFigure();
    if (reaction.toggleCursor) {
        xcb_change_active_pointer_grab(m_conn, m_step.cursorShown() ? m_crossCursor : m_blankCursor,
                                       XCB_CURRENT_TIME,
                                       XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                           XCB_EVENT_MASK_POINTER_MOTION);
    }
    if (reaction.warpPointer) {
        // The pointer follows keyboard nudges; in Window mode its motion tracks the window.
        xcb_warp_pointer(m_conn, XCB_NONE, m_root, 0, 0, 0, 0,
                         int16_t(m_step.end().x + m_screen.left),
                         int16_t(m_step.end().y + m_screen.top));
        // A warp to where the pointer already is moves nothing and is never answered; the
        // oldest of a long run can go.
        if (m_warps.size() >= 64) m_warps.erase(m_warps.begin());
        // Kept in cover coordinates, the same as the motion points handleEvent compares with it.
        m_warps.push_back(m_step.end());
    }
    // In Window mode the outline is drawn by trackWindow and the blink, so there is no figure to
    // draw here.
    if (reaction.draw && m_step.mode() != CoverMode::Window) drawFigure();
    xcb_flush(m_conn);
}

// The bands must not overlap: a pixel filled twice in one call gets its old colour back and leaves
// a hole in the figure.
void CCoverWin::xorBands(const std::vector<AreaRect>& bands) {
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(bands.size());
    for (const AreaRect& b : bands) rects.push_back(toX(b));
    if (!rects.empty()) {
        xcb_poly_fill_rectangle(m_conn, m_window, m_xorGc, uint32_t(rects.size()), rects.data());
    }
}

void CCoverWin::drawFigure() {
    // Drawing over a figure that is already there would erase it.
    if (m_drawn) return;
    Figure figure{m_step.mode(), m_step.anchor(), m_step.end()};
    if (figure.mode == CoverMode::Crosshair) {
        xorBands(crosshair(figure.end, m_width, m_height));
    } else if (figure.mode == CoverMode::Rectangle) {
        xorBands(rubberBand(figure.anchor, figure.end));
        if (m_step.showLabel()) drawLabel(figure);
    }
    // Remembers the points as drawn, since m_step will have moved on when the figure is erased.
    m_drawn = figure;
}

void CCoverWin::eraseFigure() {
    // Without a figure on the screen, the XOR would draw one instead of erasing it.
    if (!m_drawn) return;
    const Figure figure = *m_drawn;
    if (figure.mode == CoverMode::Crosshair) {
        xorBands(crosshair(figure.end, m_width, m_height));
    } else if (figure.mode == CoverMode::Rectangle) {
        // The label first: what it covers was saved with the band already on it.
        restoreLabel();
        xorBands(rubberBand(figure.anchor, figure.end));
    }
    m_drawn.reset();
}

// Saves what lies under the label and then paints the label over it. An earlier saved background
// must have been freed before the call, as its handle is overwritten here.
void CCoverWin::drawLabel(const Figure& figure) {
    const std::string text = labelText(figure.anchor, figure.end);
    const AreaPoint size = LabelFont::labelSize(text);
    m_labelRect = labelRect(figure.anchor, figure.end, size.x, size.y, m_width, m_height);
    m_labelBackground = xcb_generate_id(m_conn);
    xcb_create_pixmap(m_conn, m_xscreen->root_depth, m_labelBackground, m_window, uint16_t(size.x),
                      uint16_t(size.y));
    // The copy has to be taken before the box is filled, or restoreLabel would put the label back
    // instead of what it covered.
    xcb_copy_area(m_conn, m_window, m_labelBackground, m_copyGc, int16_t(m_labelRect.left),
                  int16_t(m_labelRect.top), 0, 0, uint16_t(size.x), uint16_t(size.y));
    // White text on black, opaque.
    uint32_t black = m_xscreen->black_pixel;
    xcb_change_gc(m_conn, m_copyGc, XCB_GC_FOREGROUND, &black);
    const xcb_rectangle_t box = toX(m_labelRect);
    xcb_poly_fill_rectangle(m_conn, m_window, m_copyGc, 1, &box);
    std::vector<xcb_rectangle_t> runs;
    for (const AreaRect& r : LabelFont::textPixels(text)) {
        // textPixels counts from the label's corner, so the runs are moved to the label's place in
        // the cover.
        runs.push_back(toX(r.moved(m_labelRect.left, m_labelRect.top)));
    }
    uint32_t white = m_xscreen->white_pixel;
    // The context keeps this colour afterwards. That does not affect the copies made with it,
    // which ignore the foreground, and the next label sets black again first.
    xcb_change_gc(m_conn, m_copyGc, XCB_GC_FOREGROUND, &white);
    if (!runs.empty()) {
        xcb_poly_fill_rectangle(m_conn, m_window, m_copyGc, uint32_t(runs.size()), runs.data());
    }
}

void CCoverWin::restoreLabel() {
    // No label goes with the band when showLabel said no, and then there is nothing to put back.
    if (!m_labelBackground) return;
    xcb_copy_area(m_conn, m_labelBackground, m_window, m_copyGc, 0, 0, int16_t(m_labelRect.left),
                  int16_t(m_labelRect.top), uint16_t(m_labelRect.width()),
                  uint16_t(m_labelRect.height()));
    xcb_free_pixmap(m_conn, m_labelBackground);
    m_labelBackground = 0;
}

void CCoverWin::redrawExposed(const AreaRect& exposed) {
    // The server has painted the exposed part with the screen copy, figures gone: XOR them
    // back within that part only.
    const xcb_rectangle_t clip = toX(exposed);
    // Outside the exposed part the figure is still on the screen, and a second XOR there would
    // erase it.
    xcb_set_clip_rectangles(m_conn, XCB_CLIP_ORDERING_UNSORTED, m_xorGc, 0, 0, 1, &clip);
    if (m_drawn) {
        if (m_drawn->mode == CoverMode::Crosshair) {
            xorBands(crosshair(m_drawn->end, m_width, m_height));
        } else if (m_drawn->mode == CoverMode::Rectangle) {
            xorBands(rubberBand(m_drawn->anchor, m_drawn->end));
        }
    }
    // m_highlightDrawn is left as it is, because this repairs the outline and does not toggle it.
    if (m_highlightDrawn && m_highlight.left != -1) xorBands(windowOutline(m_highlight));
    uint32_t none = XCB_NONE;
    // The clip has to be lifted again, or later figures would be drawn just inside this part.
    xcb_change_gc(m_conn, m_xorGc, XCB_GC_CLIP_MASK, &none);
    if (m_drawn && m_labelBackground) {
        // The label is opaque; its saved background is still right.
        const Figure figure = *m_drawn;
        xcb_free_pixmap(m_conn, m_labelBackground);
        m_labelBackground = 0;
        // Redrawn over what the server painted; the band under it is XORed in already.
        drawLabel(figure);
    }
}

// One call shows the outline and the next hides it, so the flag has to flip with the XOR and
// nowhere else while the outline is up.
void CCoverWin::toggleHighlight() {
    if (m_highlight.left == -1) return;
    xorBands(windowOutline(m_highlight));
    m_highlightDrawn = !m_highlightDrawn;
    xcb_flush(m_conn);
}

void CCoverWin::setHighlight(const AreaRect& rect) {
    // The blink goes on undisturbed while the pointer moves within the same rectangle; restarting
    // it on each motion would keep the outline lit.
    if (rect == m_highlight) {
        m_lastHighlight = m_highlight;
        return;
    }
    m_blinkDue.reset();
    // The old outline is erased while m_highlight still holds its rectangle, and only if the blink
    // has it lit at this moment.
    if (m_highlightDrawn) toggleHighlight();
    m_highlightDrawn = false;
    m_highlight = rect;
    toggleHighlight();
    // The new outline is lit at once and gets a full half second before its first blink.
    m_blinkDue = std::chrono::steady_clock::now() + BlinkInterval;
    m_lastHighlight = m_highlight;
}

// The window's outer rectangle in root pixels, border included, or nothing when the window went
// away between the requests.
std::optional<AreaRect> CCoverWin::rootGeometry(xcb_window_t window) {
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, window), nullptr));
    if (!geometry) return std::nullopt;
    XcbReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        m_conn, xcb_translate_coordinates(m_conn, window, m_root, 0, 0), nullptr));
    if (!at) return std::nullopt;
    // The border belongs to the window as the user sees it.
    const int32_t b = geometry->border_width;
    // The translated origin lies inside the border, and the size leaves the border out. Origin
    // (102, 52), size 300 by 200 and border 2 give 100, 50, 404, 254.
    return AreaRect{at->dst_x - b, at->dst_y - b, at->dst_x + geometry->width + b,
                    at->dst_y + geometry->height + b};
}

// Searches the frame and its descendants depth first and returns 0 when none is marked. The frame
// itself is tested first, as an unframed window can carry the mark.
xcb_window_t CCoverWin::clientWindowOf(xcb_window_t frame, int depth) {
    // The client is the window the window manager marked with WM_STATE.
    XcbReply<xcb_get_property_reply_t> state(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, frame, m_wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr));
    // A length of 0 was asked for, so the value is not fetched; a type other than none already
    // shows that the property exists.
    if (state && state->type != XCB_NONE) return frame;
    // Keeps the search short in deeply nested windows: children are looked at for depths 0 to 4,
    // and a window at depth 5 is tested without going further.
    if (depth > 4) return 0;
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, frame), nullptr));
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    // The tree lists children from bottom to top, so the search begins with the uppermost.
    for (int i = n - 1; i >= 0; --i) {
        if (xcb_window_t client = clientWindowOf(children[i], depth + 1)) return client;
    }
    return 0;
}

bool CCoverWin::windowExists(xcb_window_t window) {
    XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        m_conn, xcb_get_window_attributes(m_conn, window), nullptr));
    // Viewable asks for more than existing: a window that is unmapped, or has an unmapped
    // ancestor, counts as gone.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Finds the window to highlight for a pointer position in root pixels. The server is asked afresh
// on each call, so windows that moved, closed or changed their stacking are taken as they are now.
void CCoverWin::trackWindow(AreaPoint rootPointer) {
    if (!m_active && m_step.mode() != CoverMode::Window) return;
    // The top-level window under the pointer, the cover left out: with a window manager its
    // frame, without one the window itself.
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    for (int i = n - 1; i >= 0; --i) {
        const xcb_window_t top = children[i];
        // The cover lies on top and holds the pointer, so it would otherwise be the first match.
        if (top == m_window) continue;
        XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_conn, xcb_get_window_attributes(m_conn, top), nullptr));
        // Windows that are not shown and input-only ones have nothing to see, so the search goes
        // on below them.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
            continue;
        }
        const std::optional<AreaRect> frame = rootGeometry(top);
        // The walk goes from the top down, so the first rectangle holding the pointer belongs to
        // the uppermost window there.
        if (!frame || !frame->contains(rootPointer)) continue;
        xcb_window_t client = clientWindowOf(top, 0);
        // With no marked client inside, the top-level window stands for itself and its whole
        // rectangle is chosen.
        if (!client) client = top;
        AreaRect chosen = *frame;
        if (client != top) {
            const std::optional<AreaRect> inner = rootGeometry(client);
            if (inner && windowPartAt(*frame, *inner, rootPointer) == WindowPart::ClientArea) {
                chosen = *inner;
            }
        }
        // The client's own border is not part of its client area.
        const bool overFrame = chosen == *frame && client != top;
        // The grab is changed when the answer changes, not on each motion.
        if (overFrame != m_overFrame) {
            m_overFrame = overFrame;
            xcb_change_active_pointer_grab(
                m_conn, overFrame && m_arrowCursor ? m_arrowCursor : m_crossCursor,
                XCB_CURRENT_TIME,
                XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                    XCB_EVENT_MASK_POINTER_MOTION);
        }
        // The client is reported even when the frame is chosen, so the window and the rectangle of
        // a pick can differ in extent.
        m_windowUnderPointer = client;
        setHighlight(chosen.moved(-m_screen.left, -m_screen.top));
        return;
    }
    // Nothing there (the bare desktop): the highlight stays.
}

}  // namespace zentrel::area
