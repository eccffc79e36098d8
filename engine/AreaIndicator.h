#pragma once

#include <cstdint>

#include "engine/RecorderTypes.h"

namespace zentrel::engine {

// The recorded area as the indicator shows it: root pixels after any panning.
struct IndicatorArea {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// One capture tick as the indicator sees it.
struct IndicatorTick {
    IndicatorArea area;
    RecordingState state = RecordingState::Idle;
    bool moved = false;      // panning moved the area in this tick
    bool showRect = false;   // `ShowRect` now
    bool blinkRect = false;  // `BlinkRect` now
    int32_t grabCount = 0;   // frames grabbed so far in this recording
    Rect bounds;             // the bounds panning keeps to
};

// What shows the user the recorded area while a recording runs (the frame window round it, or
// a flashing outline). The recorder tells it when the recording starts, changes state, ticks
// and stops; each call maps onto one recorder event (started, paused or resumed, area moved,
// stopped), so an indicator can as well listen to those.
class AreaIndicator {
public:
    virtual ~AreaIndicator() = default;

    // UI thread: the recording runs (the capture tick and the sound have started).
    // `showRect` and `blinkRect` are the settings at the start: they choose the indicator.
    virtual void recordingStarted(const IndicatorArea& area, RecordingState state, bool showRect,
                                  bool blinkRect) = 0;

    // UI thread: paused or resumed.
    virtual void stateChanged(RecordingState state) = 0;

    // Capture thread (UI thread for a single frame): every tick, after panning and before the
    // screen is copied; also while paused.
    virtual void beforeGrab(const IndicatorTick& tick) = 0;

    // Capture thread (UI thread for a single frame): after the copy of the same tick, whether
    // or not it copied anything.
    virtual void afterGrab() = 0;

    // UI thread: the recording stopped; no tick runs any more.
    virtual void recordingStopped() = 0;
};

}  // namespace zentrel::engine
