#include "engine/CaptureTick.h"

namespace zentrel::engine {

CaptureTick::CaptureTick(RecorderPlatform& platform, RecordingStatus& status, FrameGrabber& grabber)
    : m_platform(platform), m_status(status), m_grabber(grabber) {}

void CaptureTick::start(double fps) {
    m_schedule.start(fps);
    m_startTimeMs = m_platform.timer().nowMs();
    m_platform.timer().arm(m_schedule.baseDelayMs(), [this] { tick(); });
}

void CaptureTick::stop() {
    // The first cancel waits for a running tick, which may have armed a successor before it saw
    // the idle state; the second drops that one.
    m_platform.timer().cancel();
    m_platform.timer().cancel();
}

int64_t CaptureTick::elapsedMs() {
    return m_platform.timer().nowMs() - m_startTimeMs;
}

void CaptureTick::tick() {
    if (m_status.state.load() == RecordingState::Idle) return;
    // After an abort no further tick is armed; the stop the abort requested does the rest.
    if (m_status.aborted() || m_status.grabFailed.load()) return;
    // After a stop request the tick grabs nothing and arms no successor either.
    if (m_status.stopRequested.load()) return;
    // The next tick is armed before this one grabs, so a slow grab does not shift the grid.
    m_platform.timer().arm(m_schedule.nextDelayMs(elapsedMs()), [this] { tick(); });
    m_grabber.grabOnTick();
}

}  // namespace zentrel::engine
