#pragma once

// A one-shot timer thread on the monotonic clock, for the engine's integration tests and
// benchmarks.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "CaptureTimer.h"

namespace zentrel::engine::test {

class ThreadTimer : public CaptureTimer {
public:
    ThreadTimer();
    ~ThreadTimer() override;

    void arm(int32_t delayMs, std::function<void()> tick) override;
    void cancel() override;
    int64_t nowMs() override;

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    std::function<void()> m_tick;
    bool m_running = false;  // a tick is executing
    bool m_quit = false;
    std::thread m_thread;
};

}  // namespace zentrel::engine::test
