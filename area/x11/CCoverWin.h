#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "area/AreaGeometry.h"
#include "area/CoverStep.h"
#include "area/x11/CursorBitmap.h"

namespace zentrel::area {

// The cover window of a pick: an override-redirect window over the whole virtual screen (all
// monitors) that shows one copy of the screen taken when it was made, holds the pointer and
// the keyboard with real grabs while a step runs, and XORs its figures (crosshair, rubber band,
// window outline) onto that copy, so nothing beneath is ever drawn on. It lives for one pick and
// runs on its own display connection. UI thread (whichever thread made it).
class CCoverWin {
public:
    // Connects to `displayName` ("" for $DISPLAY), copies the screen and makes the (hidden)
    // window. nullptr and the reason in `error` when the display cannot be used.
    static std::unique_ptr<CCoverWin> create(const std::string& displayName,
                                             const CursorBitmap* cursor, std::string* error);
    ~CCoverWin();
    CCoverWin(const CCoverWin&) = delete;
    CCoverWin& operator=(const CCoverWin&) = delete;

    // Runs one step in `mode` until it is accepted or cancelled. Returns the step's result (odd
    // accepted, even cancelled); 0 with the reason in `error` when the step could not run
    // (another program holds the pointer or keyboard, the display went away).
    int32_t runStep(CoverMode mode, std::string* error);

    // After an accepted step: the chosen rectangle in root pixels (right and bottom exclusive).
    AreaRect resultRect() const;
    // After an accepted Window step: the window found under the pointer (0: none was found).
    uint32_t windowUnderPointer() const { return m_windowUnderPointer; }
    // Whether that window is still on the screen (it may have closed while highlighted).
    bool pickedWindowShown() { return m_windowUnderPointer && windowExists(m_windowUnderPointer); }

    // The virtual screen the cover spans, in root pixels.
    AreaRect virtualScreen() const { return m_screen; }

private:
    CCoverWin() = default;
    bool init(const std::string& displayName, const CursorBitmap* cursor, std::string* error);
    bool copyScreen(const std::string& displayName);
    void makeCursors(const CursorBitmap* cursor);
    bool grabInput(std::string* error);
    void ungrabInput();
    void handleEvent(xcb_generic_event_t* event);
    void react(const CoverReaction& reaction);
    CoverKey keyFor(xcb_keycode_t code, uint16_t state) const;

    // Figures: each call toggles what it draws.
    struct Figure {
        CoverMode mode = CoverMode::None;
        AreaPoint anchor;
        AreaPoint end;
    };
    void drawFigure();   // draws the step's figure as it is now
    void eraseFigure();  // removes what drawFigure drew
    void xorBands(const std::vector<AreaRect>& bands);
    void drawLabel(const Figure& figure);
    void restoreLabel();
    void redrawExposed(const AreaRect& exposed);

    // Window mode.
    void trackWindow(AreaPoint rootPointer);
    void toggleHighlight();
    void setHighlight(const AreaRect& rect);
    std::optional<AreaRect> rootGeometry(xcb_window_t window);
    xcb_window_t clientWindowOf(xcb_window_t frame, int depth);
    bool windowExists(xcb_window_t window);

    void setStepProperty(uint32_t value);
    void sync();

    xcb_connection_t* m_conn = nullptr;
    xcb_screen_t* m_xscreen = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    xcb_pixmap_t m_copy = 0;  // the screen as it was, the window's background
    xcb_gcontext_t m_xorGc = 0;
    xcb_gcontext_t m_copyGc = 0;
    xcb_cursor_t m_crossCursor = 0;
    xcb_cursor_t m_arrowCursor = 0;
    xcb_cursor_t m_blankCursor = 0;
    xcb_atom_t m_wmState = 0;
    xcb_atom_t m_stepAtom = 0;
    AreaRect m_screen;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_grabbed = false;
    bool m_mapped = false;
    bool m_active = false;
    bool m_displayLost = false;

    // Keyboard map: the first two keysyms of every keycode.
    xcb_keycode_t m_minKeycode = 0;
    uint8_t m_keysymsPerKeycode = 0;
    std::vector<xcb_keysym_t> m_keysyms;

    CoverStep m_step;
    // Where keyboard nudges sent the pointer and the server has not yet said it arrived. The
    // motion a warp causes can come after the next key was handled; taken as the user's, it
    // would undo that key's nudge.
    std::vector<AreaPoint> m_warps;
    std::optional<Figure> m_drawn;  // the figure on screen now
    // The size label: where it is and the pixels it covers (0: no label on screen).
    AreaRect m_labelRect;
    xcb_pixmap_t m_labelBackground = 0;

    // Window mode, in cover pixels.
    AreaRect m_highlight{-1, 0, 0, 0};
    AreaRect m_lastHighlight{-1, 0, 0, 0};
    bool m_highlightDrawn = false;
    bool m_overFrame = false;
    xcb_window_t m_windowUnderPointer = 0;
    std::optional<std::chrono::steady_clock::time_point> m_blinkDue;
};

}  // namespace zentrel::area
