#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <mutex>
#include <string>

#include "area/FrameGeometry.h"
#include "engine/AreaIndicator.h"

namespace zentrel::area {

class CRecFrameWnd;
class FlashingOutline;

// Shows the recorded area on the X display while a recording runs: with `ShowRect` and no
// `BlinkRect` the frame window round it (made at the start, moved with the area every tick,
// its colour following the state), with both the flashing outline of every tick. It opens its
// own display connection for each recording. The UI thread starts, pauses and stops it, the
// capture tick moves and flashes it; a lock keeps the two apart.
class X11AreaIndicator final : public engine::AreaIndicator {
public:
    // `displayName` "" means $DISPLAY.
    explicit X11AreaIndicator(std::string displayName);
    ~X11AreaIndicator() override;

    void recordingStarted(const engine::IndicatorArea& area, engine::RecordingState state,
                          bool showRect, bool blinkRect) override;
    void stateChanged(engine::RecordingState state) override;
    void beforeGrab(const engine::IndicatorTick& tick) override;
    void afterGrab() override;
    void recordingStopped() override;

    // Any thread: the frame window now (0: none), for tests.
    uint32_t frameWindow();

private:
    void closeLocked();

    const std::string m_displayName;
    std::mutex m_mutex;
    xcb_connection_t* m_conn = nullptr;
    std::unique_ptr<CRecFrameWnd> m_frame;
    std::unique_ptr<FlashingOutline> m_outline;
    // The outline's bands of the current tick (capture thread); reserved once.
    std::vector<AreaRect> m_outlineBands;
    engine::RecordingState m_state = engine::RecordingState::Idle;
    bool m_blinkRect = false;
    int32_t m_grabCount = 0;
};

}  // namespace zentrel::area
