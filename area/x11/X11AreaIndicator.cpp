#include "area/x11/X11AreaIndicator.h"

#include <cstdlib>
#include <thread>

#include "area/x11/CRecFrameWnd.h"
#include "area/x11/FlashingOutline.h"

namespace zentrel::area {

namespace {

IndicatedState indicated(engine::RecordingState state) {
    switch (state) {
        case engine::RecordingState::Recording:
            return IndicatedState::Recording;
        case engine::RecordingState::Paused:
            return IndicatedState::Paused;
        case engine::RecordingState::Idle:
            break;
    }
    return IndicatedState::Idle;
}

StoredArea stored(const engine::IndicatorArea& a) {
    return {a.x, a.y, a.width, a.height};
}

// After the frame moved, the windows it uncovered get this long to repaint before the tick
// copies the area beside them.
constexpr auto RepaintAfterMove = std::chrono::milliseconds(20);

}  // namespace

X11AreaIndicator::X11AreaIndicator(std::string displayName)
    : m_displayName(std::move(displayName)) {
    m_outlineBands.reserve(4);
}

X11AreaIndicator::~X11AreaIndicator() {
    std::lock_guard<std::mutex> lock(m_mutex);
    closeLocked();
}

void X11AreaIndicator::closeLocked() {
    m_frame.reset();
    m_outline.reset();
    if (m_conn) {
        // A server may drop what a closing client sent last, the outline's erase among it:
        // wait until it has handled everything before closing.
        std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
        xcb_disconnect(m_conn);
    }
    m_conn = nullptr;
}

void X11AreaIndicator::recordingStarted(const engine::IndicatorArea& area,
                                        engine::RecordingState state, bool showRect,
                                        bool blinkRect) {
    std::lock_guard<std::mutex> lock(m_mutex);
    closeLocked();
    m_state = state;
    m_blinkRect = blinkRect;
    m_grabCount = 0;
    // Nothing to show: no connection either.
    if (!showRect) return;
    m_conn = xcb_connect(m_displayName.empty() ? nullptr : m_displayName.c_str(), nullptr);
    if (!m_conn || xcb_connection_has_error(m_conn)) {
        // Recording goes on without an indicator.
        if (m_conn) xcb_disconnect(m_conn);
        m_conn = nullptr;
        return;
    }
    // Made for every recording that shows anything: BlinkRect may be turned on while it runs.
    m_outline = std::make_unique<FlashingOutline>(m_conn);
    if (!blinkRect) {
        m_frame = CRecFrameWnd::create(m_conn, stored(area));
        if (m_frame) {
            m_frame->place(stored(area));
            m_frame->paint(frameColour(indicated(state), false, 0));
        }
    }
    xcb_flush(m_conn);
}

void X11AreaIndicator::stateChanged(engine::RecordingState state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = state;
    if (m_frame) m_frame->paint(frameColour(indicated(state), m_blinkRect, m_grabCount));
}

void X11AreaIndicator::beforeGrab(const engine::IndicatorTick& tick) {
    bool waitForRepaint = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_conn) return;
        m_blinkRect = tick.blinkRect;
        m_grabCount = tick.grabCount;
        if (m_frame) {
            m_frame->place(stored(tick.area));
            m_frame->paint(frameColour(indicated(tick.state), tick.blinkRect, tick.grabCount));
            waitForRepaint = tick.moved;
            // The copy is taken on another connection: after a move, only a round trip makes
            // sure the server has moved the frame off the area (and repainted the backgrounds
            // it uncovered) before that copy.
            if (tick.moved) {
                std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
            }
        }
        if (tick.showRect && tick.blinkRect && m_outline) {
            const AreaRect screen{tick.bounds.left, tick.bounds.top, tick.bounds.right,
                                  tick.bounds.bottom};
            flashingOutline(stored(tick.area), indicated(tick.state), screen, m_outlineBands);
            m_outline->show(m_outlineBands);
        }
    }
    if (waitForRepaint) std::this_thread::sleep_for(RepaintAfterMove);
}

void X11AreaIndicator::afterGrab() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_outline) m_outline->hide();
}

void X11AreaIndicator::recordingStopped() {
    std::lock_guard<std::mutex> lock(m_mutex);
    closeLocked();
    m_state = engine::RecordingState::Idle;
}

uint32_t X11AreaIndicator::frameWindow() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frame ? m_frame->window() : 0;
}

}  // namespace zentrel::area
