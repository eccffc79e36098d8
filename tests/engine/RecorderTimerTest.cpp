// The recorder with the real one-shot timer thread: what the hand-fired timer cannot show.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "EngineFakes.h"
#include "TempFolder.h"
#include "engine/OneShotCaptureTimer.h"
#include "timer/OneShotTimer.h"

using namespace zentrel;
using namespace zentrel::engine;
using namespace zentrel::engine::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using RealTimer = OneShotCaptureTimer;

class TimedPlatform : public FakePlatform {
public:
    CaptureTimer& timer() override { return real; }
    RealTimer real;
};

// The pointer and screen fakes are read from the timer thread here; they only return values.
TEST(RecorderTimerTest, ASingleFrameWhoseWriteFailsStopsCleanlyWhileTicksRun) {
    zentrel::test::TempFolder folder;
    const std::string dir = folder.text();
    FakeHost host;
    TimedPlatform platform;
    FakeSettings settings;
    settings.start.aviFileName = dir + "/t.avi";
    settings.start.width = 64;
    settings.start.height = 64;
    settings.start.fps = 200;  // ticks every 5 ms, so one is always close
    settings.start.fpsPlay = 200;
    settings.start.compressor = FourCCDib;
    Recorder recorder(host, platform, settings);
    ASSERT_TRUE(recorder.StartRecording(StartMode::Paused));
    platform.log->failAfterChunks = 0;
    auto done = std::async(std::launch::async, [&] {
        for (int i = 0; i < 50 && recorder.recordingState() != RecordingState::Idle; ++i) {
            std::this_thread::sleep_for(2ms);
            recorder.CaptureOneFrame();
        }
    });
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "the stop never returned";
    EXPECT_EQ(recorder.recordingState(), RecordingState::Idle);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "disk full");
}

TEST(RecorderTimerTest, SingleFramesWhileTicksRunAddExactlyOneFrameEach) {
    zentrel::test::TempFolder folder;
    const std::string dir = folder.text();
    FakeHost host;
    TimedPlatform platform;
    FakeSettings settings;
    settings.start.aviFileName = dir + "/t.avi";
    settings.start.width = 32;
    settings.start.height = 32;
    settings.start.fps = 500;
    settings.start.fpsPlay = 500;
    settings.start.compressor = FourCCDib;
    Recorder recorder(host, platform, settings);
    ASSERT_TRUE(recorder.StartRecording(StartMode::Paused));
    for (int i = 0; i < 40; ++i) {
        recorder.CaptureOneFrame();
        std::this_thread::sleep_for(1ms);
    }
    recorder.StopRecording();
    // Frame notices the ticks might have posted would show as extra chunks when handled.
    for (uintptr_t w : host.posted) recorder.onTimerMessage(w);
    EXPECT_EQ(platform.log->chunks.size(), 40u);
    EXPECT_EQ(host.ended->frameCount, 40);
}

}  // namespace
