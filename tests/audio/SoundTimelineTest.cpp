#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/SoundTimeline.h"

namespace zentrel {
namespace {

// At 10 kHz one sample lasts 100 us, so the figures read directly.
constexpr uint32_t RateHz = 10000;

struct Step {
    enum Kind { Block, Resume } kind;
    int64_t timeUs;    // capture time of the block (-1: unknown), or the resume
    uint32_t samples;  // block size
    uint64_t silence;  // expected silence before the block
    uint32_t skip;     // expected leading samples left out
};

struct TimelineCase {
    std::string name;
    int64_t firstFrameUs;
    std::vector<Step> steps;
};

class SoundTimelinePlacement : public testing::TestWithParam<TimelineCase> {};

TEST_P(SoundTimelinePlacement, PutsEachBlockWhereItWasCaptured) {
    SoundTimeline timeline;
    timeline.setRate(RateHz);
    timeline.startAt(GetParam().firstFrameUs);
    int index = 0;
    for (const Step& step : GetParam().steps) {
        if (step.kind == Step::Resume) {
            timeline.resumeAt(step.timeUs);
        } else {
            const SoundTimeline::Placement placement = timeline.place(step.timeUs, step.samples);
            EXPECT_EQ(placement.silenceSamples, step.silence) << "step " << index;
            EXPECT_EQ(placement.skipSamples, step.skip) << "step " << index;
        }
        ++index;
    }
}

constexpr auto B = Step::Block;
constexpr auto R = Step::Resume;

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundTimelinePlacement,
    testing::Values(
        // A server that delivers its first sound half a second after the
        // first frame: that half second is silence, then blocks run on.
        TimelineCase{"LateFirstSoundIsPrecededBySilence",
                     1'000'000,
                     {{B, 1'500'000, 2000, 5000, 0}, {B, 1'700'000, 2000, 0, 0}}},
        // Sound from before the first frame has no picture: it is cut off.
        TimelineCase{"EarlySoundIsCutAtTheFirstFrame",
                     1'000'000,
                     {{B, 900'000, 2000, 0, 1000}, {B, 1'100'000, 2000, 0, 0}}},
        TimelineCase{
            "ABlockWhollyBeforeTheFirstFrameLeavesTheStartOpen",
            1'000'000,
            {{B, 500'000, 2000, 0, 2000}, {B, 700'000, 4000, 0, 3000}, {B, 1'100'000, 1000, 0, 0}}},
        // A server that was gone for a second: its gap is a second of silence.
        TimelineCase{"AGapInTheServersTimingBecomesSilence",
                     0,
                     {{B, 0, 1000, 0, 0},
                      {B, 100'000, 1000, 0, 0},
                      {B, 1'200'000, 1000, 10000, 0},
                      {B, 1'300'000, 1000, 0, 0}}},
        TimelineCase{"TimingNoiseBelowTheToleranceAddsNothing",
                     0,
                     {{B, 0, 1000, 0, 0},
                      {B, 100'000 + SoundTimeline::GapToleranceUs - 1000, 1000, 0, 0},
                      {B, 200'000 - 5000, 1000, 0, 0}}},
        // After a pause the track picks up at the resume; only a late first
        // sound after it shows as a gap.
        TimelineCase{"AResumeAddsSilenceOnlyForALateFirstSound",
                     0,
                     {{B, 0, 1000, 0, 0},
                      {R, 5'000'000, 0, 0, 0},
                      {B, 5'010'000, 1000, 0, 0},
                      {R, 9'000'000, 0, 0, 0},
                      {B, 9'500'000, 1000, 5000, 0}}},
        TimelineCase{"ThePausesOwnBlockStillFollowsWithoutAGap",
                     0,
                     {{B, 0, 1000, 0, 0},
                      {R, 5'000'000, 0, 0, 0},
                      {B, 100'000, 500, 0, 0},
                      {B, 5'000'000, 1000, 0, 0}}},
        // Without timing from the server, blocks simply follow each other.
        TimelineCase{"UnknownCaptureTimesRunOnAsDelivered",
                     1'000'000,
                     {{B, -1, 1000, 0, 0},
                      {B, -1, 1000, 0, 0},
                      {R, 9'000'000, 0, 0, 0},
                      {B, -1, 1000, 0, 0},
                      {B, 9'900'000, 1000, 0, 0}}}),
    [](const auto& info) { return info.param.name; });

TEST(SoundTimeline, AStartedPausedRecordingBeginsAtItsFirstResume) {
    SoundTimeline timeline;
    timeline.setRate(RateHz);
    timeline.resumeAt(2'000'000);
    EXPECT_EQ(timeline.place(2'300'000, 1000).silenceSamples, 3000u);
}

TEST(SoundTimeline, TheFirstFrameNoLongerMovesATrackThatHasBegun) {
    SoundTimeline timeline;
    timeline.setRate(RateHz);
    timeline.startAt(1'000'000);
    EXPECT_EQ(timeline.place(1'000'000, 1000).silenceSamples, 0u);
    timeline.startAt(500'000);
    EXPECT_EQ(timeline.place(1'100'000, 1000).silenceSamples, 0u);
}

}  // namespace
}  // namespace zentrel
