#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "timer/OneShotTimer.h"

namespace zentrel {
namespace {

using namespace std::chrono_literals;

// Records what fired, in order, and lets the test wait for a count without guessing times.
class FireLog {
public:
    void add(int id) {
        std::lock_guard lock(m_mutex);
        m_ids.push_back(id);
        m_changed.notify_all();
    }
    bool waitForCount(size_t count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_ids.size() >= count; });
    }
    std::vector<int> ids() {
        std::lock_guard lock(m_mutex);
        return m_ids;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_ids;
};

// Absence can only be shown by waiting well past the deadline; the margin only needs to be
// long against the delays used, never precise.
void waitPast(std::chrono::milliseconds delay) {
    std::this_thread::sleep_for(delay * 3 + 30ms);
}

TEST(OneShotTimer, FiresOnceOnItsOwnThread) {
    OneShotTimer timer;
    FireLog log;
    std::thread::id fireThread;
    timer.arm(5, [&] {
        fireThread = std::this_thread::get_id();
        log.add(1);
    });
    ASSERT_TRUE(log.waitForCount(1));
    waitPast(5ms);
    EXPECT_EQ(log.ids(), std::vector<int>{1});
    EXPECT_NE(fireThread, std::this_thread::get_id());
    EXPECT_FALSE(timer.pending());
}

TEST(OneShotTimer, ArmingAgainReplacesThePendingTick) {
    OneShotTimer timer;
    FireLog log;
    timer.arm(200, [&] { log.add(1); });
    timer.arm(2, [&] { log.add(2); });
    ASSERT_TRUE(log.waitForCount(1));
    waitPast(200ms);
    EXPECT_EQ(log.ids(), std::vector<int>{2});
}

// The capture tick re-arms itself from inside its callback.
TEST(OneShotTimer, ACallbackCanReArmItself) {
    OneShotTimer timer;
    FireLog log;
    std::atomic<int> n{0};
    std::function<void()> tick = [&] {
        const int i = ++n;
        log.add(i);
        if (i < 20) timer.arm(1, tick);
    };
    timer.arm(1, tick);
    ASSERT_TRUE(log.waitForCount(20));
    waitPast(1ms);
    std::vector<int> want(20);
    for (int i = 0; i < 20; ++i) want[size_t(i)] = i + 1;
    EXPECT_EQ(log.ids(), want);
}

TEST(OneShotTimer, CancelDropsThePendingTick) {
    OneShotTimer timer;
    FireLog log;
    timer.arm(20, [&] { log.add(1); });
    EXPECT_TRUE(timer.pending());
    timer.cancel();
    EXPECT_FALSE(timer.pending());
    waitPast(20ms);
    EXPECT_TRUE(log.ids().empty());
    // The timer stays usable.
    timer.arm(1, [&] { log.add(2); });
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_EQ(log.ids(), std::vector<int>{2});
}

// A stop frees what the ticks use right after cancel() returns: a tick still running then, or
// a successor it armed on its way out, would use freed memory.
TEST(OneShotTimer, CancelWaitsForARunningTickAndDropsWhatItArmed) {
    OneShotTimer timer;
    std::atomic<bool> started{false}, cancelling{false}, finished{false};
    std::atomic<int> runs{0};
    std::function<void()> tick = [&] {
        ++runs;
        started = true;
        // Re-arm only once the test is about to cancel: on a loaded machine the test thread
        // may otherwise get no time before this tick and its successor are both over.
        while (!cancelling) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);
        timer.arm(1, tick);
        // The successor is due before this tick returns; it must not run all the same.
        std::this_thread::sleep_for(20ms);
        finished = true;
    };
    timer.arm(1, tick);
    while (!started) std::this_thread::sleep_for(1ms);
    cancelling = true;
    timer.cancel();
    EXPECT_TRUE(finished) << "cancel returned while the tick was still running";
    EXPECT_FALSE(timer.pending());
    waitPast(1ms);
    EXPECT_EQ(runs, 1);
}

TEST(OneShotTimer, CancelFromInsideTheCallbackDoesNotWaitForItself) {
    OneShotTimer timer;
    FireLog log;
    timer.arm(1, [&] {
        timer.arm(5, [&] { log.add(99); });
        timer.cancel();  // drops the tick just armed; must not deadlock
        log.add(1);
    });
    ASSERT_TRUE(log.waitForCount(1));
    waitPast(5ms);
    EXPECT_EQ(log.ids(), std::vector<int>{1});
}

TEST(OneShotTimer, DelaysBelowOneMillisecondStillFire) {
    OneShotTimer timer;
    FireLog log;
    timer.arm(0, [&] { log.add(1); });
    ASSERT_TRUE(log.waitForCount(1));
    timer.arm(-50, [&] { log.add(2); });
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_EQ(log.ids(), (std::vector<int>{1, 2}));
}

TEST(OneShotTimer, DestroyingWithAPendingTickNeverFiresIt) {
    std::atomic<int> fired{0};
    {
        OneShotTimer timer;
        timer.arm(30, [&] { ++fired; });
    }
    waitPast(30ms);
    EXPECT_EQ(fired, 0);
}

TEST(OneShotTimer, ClockRunsForwardInMilliseconds) {
    const int64_t a = OneShotTimer::nowMs();
    std::this_thread::sleep_for(20ms);
    const int64_t b = OneShotTimer::nowMs();
    EXPECT_GE(b - a, 20);
    EXPECT_GE(a, 0);
}

}  // namespace
}  // namespace zentrel
