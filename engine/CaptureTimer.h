#pragma once

#include <cstdint>
#include <functional>

namespace zentrel::engine {

// A one-shot timer on the monotonic clock that runs its callback on its own thread, plus the
// millisecond clock the capture schedule is measured against.
class CaptureTimer {
public:
    virtual ~CaptureTimer() = default;

    // Runs `tick` once on the timer thread after `delayMs` (at least 1 ms). Re-arming from
    // inside the callback replaces nothing: exactly one tick is pending at a time. Any thread.
    virtual void arm(int32_t delayMs, std::function<void()> tick) = 0;

    // Drops the pending tick and waits for a tick already running to return. Never called
    // from inside the callback. UI thread.
    virtual void cancel() = 0;

    // Milliseconds of the monotonic clock. Any thread.
    virtual int64_t nowMs() = 0;
};

}  // namespace zentrel::engine
