/*
 * Turns each tick's distance from the ideal grid into the next delay, so rounding does not build
 * up.
 */
#include "engine/CaptureSchedule.h"

#include <algorithm>

namespace zentrel::engine {

void CaptureSchedule::start(double fps) {
    m_periodMs = 1000.0 / fps;
    m_baseDelayMs = int32_t(m_periodMs + 0.5);
    m_tickCount = 0;
}

int32_t CaptureSchedule::nextDelayMs(int64_t elapsedMs) {
    ++m_tickCount;
    const int64_t ideal = int64_t(m_tickCount * m_periodMs + 0.5);
    const int64_t error = elapsedMs - ideal;
    int64_t delay = m_baseDelayMs;
    if (error > 5) {
        // At 30 fps tick 3 is due at 100 ms; run at 108, it gives 33 - 10 = 23.
        delay = m_baseDelayMs - 10;
    } else if (error < -5) {
        delay = m_baseDelayMs - error;
    }
    return int32_t(std::max<int64_t>(delay, 1));
}

}  // namespace zentrel::engine
