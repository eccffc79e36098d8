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

// A recorder on the real timer thread, started paused, ticking `fps` times a second. The
// pointer and screen fakes are read from the timer thread here; they only return values.
class RecorderTimerTest : public ::testing::Test {
protected:
    void startPaused(int32_t side, double fps) {
        settings.start.aviFileName = folder.text() + "/t.avi";
        settings.start.width = side;
        settings.start.height = side;
        settings.start.fps = fps;
        settings.start.fpsPlay = fps;
        settings.start.compressor = FourCCDib;
        ASSERT_TRUE(recorder.StartRecording(StartMode::Paused));
    }

    zentrel::test::TempFolder folder;
    FakeHost host;
    TimedPlatform platform;
    FakeSettings settings;
    Recorder recorder{host, platform, settings};
};

TEST_F(RecorderTimerTest, ASingleFrameWhoseWriteFailsStopsCleanlyWhileTicksRun) {
    ASSERT_NO_FATAL_FAILURE(startPaused(64, 200));  // ticks every 5 ms: one is always close
    platform.log->failAfterChunks = 0;
    auto done = std::async(std::launch::async, [&] {
        // The writer thread's report of the failed write is handed back as the UI queue would.
        const auto until = std::chrono::steady_clock::now() + 8s;
        while (recorder.recordingState() != RecordingState::Idle &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(2ms);
            recorder.CaptureOneFrame();
            if (host.writerReports.exchange(0) > 0) {
                recorder.onTimerMessage(uintptr_t(FrameNotice::WriterReport));
            }
        }
    });
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "the stop never returned";
    EXPECT_EQ(recorder.recordingState(), RecordingState::Idle);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "disk full");
}

TEST_F(RecorderTimerTest, SingleFramesWhileTicksRunAddExactlyOneFrameEach) {
    ASSERT_NO_FATAL_FAILURE(startPaused(32, 500));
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
