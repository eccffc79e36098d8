// How closely the one-shot timer thread keeps its deadlines: chains of self-re-arming ticks,
// as the capture tick runs them, at several delays. Prints the lateness of each wake-up
// against its deadline (mean, median, 99th percentile, worst) and the drift of the chain.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include "timer/OneShotTimer.h"

namespace {

using Clock = std::chrono::steady_clock;

void measure(int32_t delayMs, int ticks) {
    zentrel::OneShotTimer timer;
    std::vector<double> latenessMs;
    latenessMs.reserve(size_t(ticks));
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(delayMs);
    const Clock::time_point first = deadline;
    std::function<void()> tick = [&] {
        const Clock::time_point now = Clock::now();
        latenessMs.push_back(std::chrono::duration<double, std::milli>(now - deadline).count());
        if (int(latenessMs.size()) == ticks) {
            std::lock_guard lock(mutex);
            finished = true;
            done.notify_all();
            return;
        }
        // Re-armed from "now", as a one-shot chain is: lateness adds up as drift.
        deadline = Clock::now() + std::chrono::milliseconds(delayMs);
        timer.arm(delayMs, tick);
    };
    timer.arm(delayMs, tick);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    const double chainMs = std::chrono::duration<double, std::milli>(deadline - first).count();
    std::vector<double> sorted = latenessMs;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : sorted) sum += v;
    std::printf(
        "delay %3d ms, %4d ticks: lateness mean %.3f ms, median %.3f ms, p99 %.3f ms, worst "
        "%.3f ms; chain %.1f ms for %.1f ms of delays (%.2f%% drift)\n",
        delayMs, ticks, sum / double(ticks), sorted[sorted.size() / 2],
        sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)], sorted.back(), chainMs,
        double(delayMs) * (ticks - 1), 100.0 * (chainMs / (double(delayMs) * (ticks - 1)) - 1));
}

}  // namespace

int main() {
    measure(1, 1000);
    measure(5, 400);
    measure(33, 60);
    measure(100, 20);
    return 0;
}
