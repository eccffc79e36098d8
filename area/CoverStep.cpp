#include "area/CoverStep.h"

#include <utility>

namespace zentrel::area {

void CoverStep::begin(CoverMode mode, AreaPoint pointer, int32_t coverWidth, int32_t coverHeight) {
    m_mode = mode;
    m_anchor = pointer;
    m_end = pointer;
    m_result = 0;
    m_rightHeld = false;
    m_width = coverWidth;
    m_height = coverHeight;
}

CoverReaction CoverStep::pointerMoved(AreaPoint pointer) {
    if (done() || m_mode == CoverMode::Window) return {};
    m_end = pointer;
    return {.erase = true, .draw = true};
}

CoverReaction CoverStep::buttonPressed(uint32_t buttonFlags) {
    if (done()) return {};
    // Only the left and right buttons end a step; others (middle, wheel) are not ours.
    if (!(buttonFlags & (CoverLeftButton | CoverRightButton))) return {};
    if (!(buttonFlags & CoverLeftButton)) {
        // The right button alone cancels when it is let go, so that the left one pressed
        // while it is held still accepts: the display reports the two presses one by one.
        m_rightHeld = true;
        return {};
    }
    m_result = int32_t(buttonFlags & 0xF);
    return {.erase = m_mode != CoverMode::Window};
}

CoverReaction CoverStep::rightButtonReleased(uint32_t buttonFlags) {
    if (done() || !m_rightHeld) return {};
    m_rightHeld = false;
    m_result = int32_t((buttonFlags & (CoverShift | CoverCtrl)) | CoverRightButton);
    return {.erase = m_mode != CoverMode::Window};
}

CoverReaction CoverStep::keyPressed(CoverKey key) {
    if (done()) return {};
    switch (key) {
        case CoverKey::Enter:
            m_result = CoverAccepted;
            return {.erase = m_mode != CoverMode::Window};
        case CoverKey::Escape:
            m_result = CoverCancelled;
            return {.erase = m_mode != CoverMode::Window};
        case CoverKey::Other:
            return {};
        default:
            break;
    }
    // Every other key erases, changes, moves the pointer to the end and draws again, so the
    // pointer follows the keyboard.
    CoverReaction reaction{.erase = true, .draw = true, .warpPointer = true};
    switch (key) {
        case CoverKey::Tab:
        case CoverKey::Home:
            if (m_mode == CoverMode::Rectangle) std::swap(m_anchor, m_end);
            break;
        case CoverKey::Left:
            m_end = nudged(m_end, Nudge::Left, m_width, m_height);
            break;
        case CoverKey::Right:
            m_end = nudged(m_end, Nudge::Right, m_width, m_height);
            break;
        case CoverKey::Up:
            m_end = nudged(m_end, Nudge::Up, m_width, m_height);
            break;
        case CoverKey::Down:
            m_end = nudged(m_end, Nudge::Down, m_width, m_height);
            break;
        case CoverKey::Plus:
            m_cursorShown = !m_cursorShown;
            reaction.toggleCursor = true;
            break;
        case CoverKey::Minus:
            m_showLabel = !m_showLabel;
            break;
        default:
            break;
    }
    return reaction;
}

CoverReaction CoverStep::focusLost() {
    if (done() || m_mode == CoverMode::Window) return {};
    m_result = CoverCancelled;
    return {.erase = true};
}

}  // namespace zentrel::area
