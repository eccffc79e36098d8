#include <gtest/gtest.h>

#include <vector>

#include "pulse/ServerCycle.h"

namespace zentrel {
namespace {

struct CycleCase {
    const char* name;
    std::vector<uint64_t> cyclesPerStep;  // how many cycles each reply's index moved on
};

class ServerCycleSteps : public ::testing::TestWithParam<CycleCase> {};

// A cycle of 470.4 frames (512 at 48 kHz seen at 44.1 kHz, 16-bit mono): the index moves by
// 940 or 942 bytes per cycle, as rate conversion rounds.
TEST_P(ServerCycleSteps, TheCycleIsOneCycleWhateverTheStepsHold) {
    ServerCycle cycle(2);
    double indexFrames = 1000;
    cycle.noteWriteIndex(uint64_t(indexFrames) * 2);
    for (int round = 0; round < 3; ++round) {
        for (uint64_t cycles : GetParam().cyclesPerStep) {
            indexFrames += 470.4 * double(cycles);
            cycle.noteWriteIndex(uint64_t(indexFrames) * 2);
        }
    }
    EXPECT_NEAR(double(cycle.cycleBytes()), 940.8, 4.0);
}

INSTANTIATE_TEST_SUITE_P(Fragments, ServerCycleSteps,
                         ::testing::Values(CycleCase{"EveryCycle", {1, 1, 1, 1}},
                                           CycleCase{"MostlyTwoCycles", {2, 2, 2, 2, 2, 2, 1}},
                                           CycleCase{"ThreeOrFourCycles", {3, 4, 3, 3, 4, 3, 4}},
                                           CycleCase{"RepliesLateUnderLoad", {2, 5, 3, 2, 6, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServerCycle, UnknownUntilTheIndexMovesAndOldStepsAreForgotten) {
    ServerCycle cycle(2);
    EXPECT_EQ(cycle.cycleBytes(), 0u);
    cycle.noteWriteIndex(5000);
    cycle.noteWriteIndex(5000);
    EXPECT_EQ(cycle.cycleBytes(), 0u);
    // A cycle of 1000 bytes, then the server changes to cycles of 2000 bytes.
    uint64_t index = 5000;
    for (int i = 0; i < 20; ++i) cycle.noteWriteIndex(index += 1000);
    EXPECT_EQ(cycle.cycleBytes(), 1000u);
    for (int i = 0; i < 20; ++i) cycle.noteWriteIndex(index += 2000);
    EXPECT_EQ(cycle.cycleBytes(), 2000u);
    cycle.reset();
    EXPECT_EQ(cycle.cycleBytes(), 0u);
}

}  // namespace
}  // namespace zentrel
