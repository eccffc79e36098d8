#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace zentrel {

// A one-shot timer with its own thread, on the monotonic clock. The capture tick re-arms itself
// from inside its callback, so the schedule is a chain of single deadlines rather than a
// periodic timer: the tick decides every next delay itself.
//
// Exactly one tick is pending at a time; arming again replaces the pending one. Deadlines are
// absolute (arm time + delay), so a late wake-up never pushes later ticks back.
class OneShotTimer {
public:
    using Callback = std::function<void()>;

    // The shortest delay; shorter requests (and 0 or negative ones) are raised to it.
    static constexpr int32_t MinDelayMs = 1;

    // Any thread: starts the timer thread.
    OneShotTimer();
    // Any thread except the timer thread: cancels and joins the timer thread.
    ~OneShotTimer();
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    // Any thread, also the callback itself: runs `callback` once on the timer thread after
    // `delayMs` (at least MinDelayMs), replacing a pending tick that has not started.
    void arm(int32_t delayMs, Callback callback);

    // Any thread: drops the pending tick. When a callback is running on the timer thread, waits
    // until it has returned and drops whatever it armed meanwhile, so after cancel() returns
    // nothing of the old chain runs or is pending and the caller may free what the ticks used.
    // From inside the callback it only drops the pending tick (waiting would deadlock).
    void cancel();

    // Any thread: true while a tick is armed and has not started.
    bool pending() const;

    // Any thread: milliseconds of the monotonic clock since an arbitrary fixed origin (the
    // first use in this process); never jumps with the wall clock.
    static int64_t nowMs();

private:
    using Clock = std::chrono::steady_clock;

    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;      // the timer thread waits here for a deadline
    std::condition_variable m_finished;  // cancel() waits here for a running callback
    Callback m_callback;                 // the pending tick; empty when none
    Clock::time_point m_deadline;
    bool m_running = false;  // a callback is executing on the timer thread
    int m_cancelling = 0;    // cancel() calls waiting for the running callback
    bool m_quit = false;
    std::thread::id m_timerThreadId;
    std::thread m_thread;  // last: starts after every member above is initialised
};

}  // namespace zentrel
