// The pixel work pool runs each part of each job exactly once and returns only when all of them are
// done, with any number of callers at once: jobs queue behind each other, callers finish their
// own jobs' parts, and a job may leave the queue from its middle.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "compressor/PixelWorkPool.h"

namespace zentrel::compressor {
namespace {

constexpr int MaximumParts = 9;

struct Counts {
    std::array<std::atomic<int>, MaximumParts> runs{};
};

void countPart(void* context, int part) {
    static_cast<Counts*>(context)->runs[static_cast<std::size_t>(part)].fetch_add(1);
}

struct PoolCase {
    int workers;
    int callers;
    int parts;
};

class PixelWorkPoolRuns : public ::testing::TestWithParam<PoolCase> {};

TEST_P(PixelWorkPoolRuns, EveryPartOnceBeforeReturning) {
    const PoolCase& c = GetParam();
    PixelWorkPool pool(c.workers);
    constexpr int Jobs = 200;
    std::vector<int> wrong(static_cast<std::size_t>(c.callers), 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < c.callers; ++t) {
        callers.emplace_back([&, t] {
            for (int j = 0; j < Jobs; ++j) {
                Counts counts;
                // Callers' part counts differ, so that jobs end at different times.
                const int parts = 1 + (c.parts + t + j) % c.parts;
                PixelWorkPool::Job job(countPart, &counts, parts);
                pool.run(job);
                for (int p = 0; p < MaximumParts; ++p) {
                    if (counts.runs[static_cast<std::size_t>(p)].load() != (p < parts ? 1 : 0)) {
                        ++wrong[static_cast<std::size_t>(t)];
                    }
                }
            }
        });
    }
    for (auto& caller : callers) caller.join();
    for (int t = 0; t < c.callers; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << t;
}

INSTANTIATE_TEST_SUITE_P(Shapes, PixelWorkPoolRuns,
                         ::testing::Values(PoolCase{0, 1, 4}, PoolCase{1, 1, 9}, PoolCase{3, 1, 9},
                                           PoolCase{3, 4, 9}, PoolCase{8, 6, 5}, PoolCase{2, 8, 3}),
                         [](const auto& info) {
                             return std::to_string(info.param.workers) + "_workers_" +
                                    std::to_string(info.param.callers) + "_callers_" +
                                    std::to_string(info.param.parts) + "_parts";
                         });

}  // namespace
}  // namespace zentrel::compressor
