#pragma once

#include <cstdint>

namespace zentrel::engine {

// The self-correcting schedule of the capture tick: every tick arms the next one-shot tick with
// a delay that pulls the tick times back onto the ideal grid start + n x period. Lateness is
// taken back by at most 10 ms per tick (so one slow grab does not cause a burst), earliness in
// full. Used by the capture thread only.
class CaptureSchedule {
public:
    // period = 1000 / fps ms, base delay = period rounded; the tick count starts at 0.
    void start(double fps);

    double periodMs() const { return m_periodMs; }
    int32_t baseDelayMs() const { return m_baseDelayMs; }
    int32_t tickCount() const { return m_tickCount; }

    // Counts one tick that ran `elapsedMs` after the start and returns the delay of the next:
    // error e = elapsed - round(n x period); e > 5 gives base - 10, e < -5 gives base - e, else
    // the base delay. Never below 1 ms, the shortest one-shot delay (rates of about 95 fps and
    // more would otherwise ask for 0 or less).
    int32_t nextDelayMs(int64_t elapsedMs);

private:
    double m_periodMs = 0;
    int32_t m_baseDelayMs = 0;
    int32_t m_tickCount = 0;
};

}  // namespace zentrel::engine
