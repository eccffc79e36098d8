// The capture tick's notices through the real UI message queue.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "EngineFakes.h"
#include "HeadlessRecorderHost.h"
#include "TempFolder.h"

using namespace zentrel;
using namespace zentrel::engine;
using namespace zentrel::engine::test;
namespace fs = std::filesystem;

namespace {

class QueuedHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.start.aviFileName = dir + "/q.avi";
        settings.start.width = 16;
        settings.start.height = 16;
        settings.start.compressor = FourCCDib;
        // Nothing reaches the recorder until a test calls dispatchPending, so a test decides when
        // the UI thread gets to its messages.
        queue.setDispatcher([this](const WindowMessage& m) -> intptr_t {
            QueuedRecorderHost::dispatchToRecorder(recorder, m);
            return 0;
        });
    }

    zentrel::test::TempFolder folder;
    std::string dir = folder.text();
    // Declaration order matters: the host is built on the queue, and the recorder on host,
    // platform and settings, so it comes last and is destroyed first.
    MessageQueue queue;
    HeadlessRecorderHost host{queue, false};
    FakePlatform platform;
    FakeSettings settings;
    Recorder recorder{host, platform, settings};
};

TEST_F(QueuedHostTest, FrameNoticesReachTheWriterThroughTheQueue) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    for (int i = 0; i < 3; ++i) platform.timerSource.fire();
    EXPECT_EQ(queue.pendingCount(), 3u);
    queue.dispatchPending();
    // The chunks are counted after this wait because handling the notices does not by itself mean
    // that the writer has finished.
    recorder.waitForWriter();
    EXPECT_EQ(platform.log->chunks.size(), 3u);
    recorder.StopRecording();
    ASSERT_TRUE(host.result());
    EXPECT_EQ(host.result()->frameCount, 3);
    EXPECT_EQ(host.resultLine(), "3 frames recorded, 0 frames dropped");
}

TEST_F(QueuedHostTest, TheAbortStopsThroughHotKeyOne) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    // Ten frames fill the ring and the eleventh tick drops one, which is enough to abort. The stop
    // is still a queued message here, so the recorder goes idle during dispatchPending, and -10
    // takes the place of a frame count.
    for (int i = 0; i < 11; ++i) platform.timerSource.fire();  // the writer never ran
    queue.dispatchPending();
    EXPECT_EQ(recorder.recordingState(), RecordingState::Idle);
    ASSERT_TRUE(host.frameRateReport());
    EXPECT_EQ(host.result()->frameCount, -10);
}

}  // namespace
