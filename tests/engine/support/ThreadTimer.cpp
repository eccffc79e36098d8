/*
 * Runs one armed callback at a time on a thread of its own. arm() and cancel() change the deadline
 * and the callback under the mutex; run() waits for the deadline, takes the callback out and calls
 * it with the mutex released, so a tick may arm the next one.
 */
#include "ThreadTimer.h"

#include <algorithm>

namespace zentrel::engine::test {

// m_thread is the last member declared, so the mutex and the condition exist before run() uses
// them.
ThreadTimer::ThreadTimer() : m_thread([this] { run(); }) {}

ThreadTimer::~ThreadTimer() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        m_deadline.reset();
    }
    m_changed.notify_all();
    m_thread.join();
}

void ThreadTimer::arm(int32_t delayMs, std::function<void()> tick) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Measured from the previous deadline when re-armed from the tick itself would be the
        // absolute schedule; the engine corrects drift itself, so "from now" is what it wants.
        m_deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(delayMs, 1));
        m_tick = std::move(tick);
    }
    m_changed.notify_all();
}

void ThreadTimer::cancel() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_deadline.reset();
    m_tick = nullptr;
    // Waits out a tick in progress. Called from the tick itself, the wait would never end, because
    // m_running is cleared only after the tick returns.
    if (std::this_thread::get_id() != m_thread.get_id()) {
        m_changed.wait(lock, [this] { return !m_running; });
    }
}

int64_t ThreadTimer::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ThreadTimer::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        if (!m_deadline) {
            m_changed.wait(lock);
            continue;
        }
        const auto deadline = *m_deadline;
        if (m_changed.wait_until(lock, deadline) != std::cv_status::timeout &&
            std::chrono::steady_clock::now() < deadline) {
            continue;  // re-armed, cancelled or woken early
        }
        // cancel() does not wake the thread, so the wait can time out on a deadline that has since
        // been removed or replaced; that one must not fire.
        if (!m_deadline || *m_deadline != deadline) continue;
        std::function<void()> tick = std::move(m_tick);
        m_tick = nullptr;
        m_deadline.reset();
        m_running = true;
        lock.unlock();
        if (tick) tick();
        lock.lock();
        m_running = false;
        m_changed.notify_all();
    }
}

}  // namespace zentrel::engine::test
