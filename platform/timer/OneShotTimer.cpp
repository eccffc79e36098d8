#include "timer/OneShotTimer.h"

#include <pthread.h>

#include <utility>

namespace zentrel {

OneShotTimer::OneShotTimer() : m_thread([this] { run(); }) {}

OneShotTimer::~OneShotTimer() {
    {
        std::unique_lock lock(m_mutex);
        m_quit = true;
        m_callback = nullptr;
    }
    m_wake.notify_all();
    m_thread.join();
}

void OneShotTimer::arm(int32_t delayMs, Callback callback) {
    if (delayMs < MinDelayMs) delayMs = MinDelayMs;
    {
        std::lock_guard lock(m_mutex);
        if (m_quit) return;
        m_deadline = Clock::now() + std::chrono::milliseconds(delayMs);
        m_callback = std::move(callback);
    }
    m_wake.notify_all();
}

void OneShotTimer::cancel() {
    Callback dropped;  // destroyed outside the lock: its captures may be anything
    {
        std::unique_lock lock(m_mutex);
        if (std::this_thread::get_id() != m_timerThreadId) {
            // A running tick may re-arm before it returns; what it armed belongs to the chain
            // being cancelled, so it is dropped only after the tick is over. Meanwhile the
            // timer thread starts nothing new, even when that successor is already due.
            ++m_cancelling;
            m_finished.wait(lock, [this] { return !m_running; });
            --m_cancelling;
        }
        dropped = std::move(m_callback);
        m_callback = nullptr;
    }
    m_wake.notify_all();
}

bool OneShotTimer::pending() const {
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_callback);
}

int64_t OneShotTimer::nowMs() {
    static const Clock::time_point origin = Clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - origin).count();
}

void OneShotTimer::run() {
    pthread_setname_np(pthread_self(), "zentrel-timer");
    std::unique_lock lock(m_mutex);
    m_timerThreadId = std::this_thread::get_id();
    while (!m_quit) {
        if (!m_callback || m_cancelling > 0) {
            m_wake.wait(lock);
            continue;
        }
        // steady_clock deadlines: the wait is an absolute sleep on the monotonic clock, so a
        // wake-up that comes early or spuriously simply waits for the rest.
        if (Clock::now() < m_deadline) {
            m_wake.wait_until(lock, m_deadline);
            continue;
        }
        Callback callback = std::move(m_callback);
        m_callback = nullptr;
        m_running = true;
        lock.unlock();
        callback();
        callback = nullptr;
        lock.lock();
        m_running = false;
        m_finished.notify_all();
    }
}

}  // namespace zentrel
