#pragma once

#include <cstdint>

#include "engine/CaptureSchedule.h"
#include "engine/FrameGrabber.h"
#include "engine/RecorderPlatform.h"
#include "engine/RecordingStatus.h"

namespace zentrel::engine {

// The capture tick of one recording: the one-shot timer re-armed on the capture schedule, each
// tick handing the grab to the frame grabber. start and stop run on the UI thread, the ticks on
// the timer thread; the schedule and the start time are written before the first tick is armed
// and read only by the ticks.
class CaptureTick {
public:
    CaptureTick(RecorderPlatform& platform, RecordingStatus& status, FrameGrabber& grabber);

    // UI thread, with the grabber prepared and the state set: arms the first tick.
    void start(double fps);

    // UI thread, with the state already idle: no tick runs once this returns.
    void stop();

    // UI thread: milliseconds since the last start.
    int64_t elapsedMs();

private:
    void tick();  // timer thread

    RecorderPlatform& m_platform;
    RecordingStatus& m_status;
    FrameGrabber& m_grabber;
    CaptureSchedule m_schedule;
    int64_t m_startTimeMs = 0;
};

}  // namespace zentrel::engine
