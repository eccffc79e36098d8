// The pixel work pool runs each part of each job exactly once and returns only when all of them
// are done, with any number of callers at once: jobs queue behind each other, callers finish
// their own jobs' parts, and a job may leave the queue from its middle. A job that asks for at
// most so many threads never has more on it, however many workers are idle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "compressor/PixelWorkPool.h"

namespace zentrel::compressor {
namespace {

constexpr int MaximumParts = 9;

struct Counts {
    std::array<std::atomic<int>, MaximumParts> runs{};
    bool lasts = false;  // each part takes a while, so that parts of the job overlap
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
};

void countPart(void* context, int part) {
    auto* counts = static_cast<Counts*>(context);
    const int running = counts->running.fetch_add(1) + 1;
    int most = counts->mostAtOnce.load();
    while (running > most && !counts->mostAtOnce.compare_exchange_weak(most, running)) {
    }
    counts->runs[static_cast<std::size_t>(part)].fetch_add(1);
    if (counts->lasts) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (std::chrono::steady_clock::now() < end) std::this_thread::yield();
    }
    counts->running.fetch_sub(1);
}

struct PoolCase {
    int workers;
    int callers;
    int parts;
    int threads;  // at most this many on a job; 0: no bound
};

class PixelWorkPoolRuns : public ::testing::TestWithParam<PoolCase> {};

TEST_P(PixelWorkPoolRuns, EveryPartOnceBeforeReturning) {
    const PoolCase& c = GetParam();
    PixelWorkPool pool(c.workers);
    constexpr int Jobs = 200;
    std::vector<int> wrong(static_cast<std::size_t>(c.callers), 0);
    std::vector<int> crowded(static_cast<std::size_t>(c.callers), 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < c.callers; ++t) {
        callers.emplace_back([&, t] {
            for (int j = 0; j < Jobs; ++j) {
                Counts counts;
                counts.lasts = c.threads > 0;
                // Callers' part counts differ, so that jobs end at different times.
                const int parts = 1 + (c.parts + t + j) % c.parts;
                PixelWorkPool::Job job(countPart, &counts, parts, c.threads);
                pool.run(job);
                for (int p = 0; p < MaximumParts; ++p) {
                    if (counts.runs[static_cast<std::size_t>(p)].load() != (p < parts ? 1 : 0)) {
                        ++wrong[static_cast<std::size_t>(t)];
                    }
                }
                if (c.threads > 0 && counts.mostAtOnce.load() > c.threads) {
                    ++crowded[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (auto& caller : callers) caller.join();
    for (int t = 0; t < c.callers; ++t) {
        EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << t;
        EXPECT_EQ(crowded[static_cast<std::size_t>(t)], 0) << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PixelWorkPoolRuns,
                         ::testing::Values(PoolCase{0, 1, 4, 0}, PoolCase{1, 1, 9, 0},
                                           PoolCase{3, 1, 9, 0}, PoolCase{3, 4, 9, 0},
                                           PoolCase{8, 6, 5, 0}, PoolCase{2, 8, 3, 0},
                                           PoolCase{8, 1, 9, 1}, PoolCase{8, 1, 9, 3},
                                           PoolCase{8, 3, 9, 2}, PoolCase{2, 4, 9, 4}),
                         [](const auto& info) {
                             std::string name = std::to_string(info.param.workers) + "_workers_" +
                                                std::to_string(info.param.callers) + "_callers_" +
                                                std::to_string(info.param.parts) + "_parts";
                             if (info.param.threads > 0) {
                                 name += "_at_most_" + std::to_string(info.param.threads);
                             }
                             return name;
                         });

}  // namespace
}  // namespace zentrel::compressor
