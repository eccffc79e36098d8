#pragma once

#include <cstdint>

#include "area/AreaGeometry.h"

namespace zentrel::area {

// The three modes of the cover window.
enum class CoverMode { None = 0, Rectangle = 1, Crosshair = 2, Window = 3 };

// The keys the cover window reacts to.
enum class CoverKey {
    Other = 0,
    Enter,
    Escape,
    Tab,
    Home,
    Left,
    Right,
    Up,
    Down,
    Plus,   // keypad or main keyboard
    Minus,  // keypad or main keyboard
};

// Button-state flags that make a step's result: odd is accepted, even (not 0) cancelled.
enum CoverButton : uint32_t {
    CoverLeftButton = 1,
    CoverRightButton = 2,
    CoverShift = 4,
    CoverCtrl = 8,
};
constexpr int32_t CoverAccepted = 1;
constexpr int32_t CoverCancelled = 2;

// What the window has to do after the step took an input.
struct CoverReaction {
    bool erase = false;         // erase the figure before the change (it is off the screen)
    bool draw = false;          // draw the figure again afterwards
    bool warpPointer = false;   // move the pointer to end (keyboard nudges)
    bool toggleCursor = false;  // show or hide the pointer
};

// One step of a pick, apart from any display: the anchor and moving end in cover pixels, the
// result, and what every input does to them. UI thread.
class CoverStep {
public:
    void begin(CoverMode mode, AreaPoint pointer, int32_t coverWidth, int32_t coverHeight);

    CoverReaction pointerMoved(AreaPoint pointer);
    // A press of the left button accepts (also with the right one held); the right button
    // alone cancels when it is released.
    CoverReaction buttonPressed(uint32_t buttonFlags);
    CoverReaction rightButtonReleased(uint32_t buttonFlags);
    CoverReaction keyPressed(CoverKey key);
    CoverReaction focusLost();

    // After the step: anchor and end ordered and end made exclusive (Rectangle and Crosshair).
    AreaRect orderedResult() const { return orderedRect(m_anchor, m_end); }

    CoverMode mode() const { return m_mode; }
    int32_t result() const { return m_result; }
    bool done() const { return m_result != 0; }
    bool accepted() const { return (m_result & 1) != 0; }
    AreaPoint anchor() const { return m_anchor; }
    AreaPoint end() const { return m_end; }
    bool showLabel() const { return m_showLabel; }
    bool cursorShown() const { return m_cursorShown; }

private:
    CoverMode m_mode = CoverMode::Crosshair;
    int32_t m_result = 0;
    AreaPoint m_anchor;
    AreaPoint m_end;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_rightHeld = false;  // the right button went down in this step
    // Kept from one step to the next, as the user set them.
    bool m_showLabel = true;
    bool m_cursorShown = true;
};

}  // namespace zentrel::area
