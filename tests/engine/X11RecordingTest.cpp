// Recordings of a private X screen into real files through the program's AVI writer, checked
// with ffprobe and ffmpeg.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "HeadlessRecording.h"
#include "MediaCheck.h"
#include "RateChecks.h"
#include "TempFolder.h"
#include "TestDisplay.h"
#include "TestPattern.h"
#include "compressor/LibavVideoCompressorService.h"
#include "compressor/MemoryCompressorSettingsStore.h"
#include "engine/AviRecordingOutput.h"
#include "engine/SettingsRecordAccess.h"
#include "support/SlowCompressor.h"
#include "support/XTestPlatform.h"

using namespace zentrel;
using namespace zentrel::engine;
using namespace zentrel::engine::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<RecordingOutput> aviOutput(const std::string& path) {
    return std::make_unique<AviRecordingOutput>(path);
}

class X11RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        startDisplay(24, true);
        useTestArea(start, capture, dir + "/clip.avi");
    }

    struct Outcome {
        RecordingResult result;
        std::vector<std::string> messages;
        std::optional<FrameRateReport> report;
        double seconds = 0;
    };
    Outcome record(compressor::VideoCompressorService* compressors,
                   std::chrono::milliseconds duration) {
        XTestPlatform platform(display->name(), aviOutput, compressors);
        OwnRecorderSettings settings(start, capture);
        HeadlessRecording rec(platform, settings, false);
        const auto t0 = std::chrono::steady_clock::now();
        Outcome o;
        EXPECT_TRUE(rec.start());
        rec.runFor(duration);
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        o.result = rec.stop();
        o.messages = rec.host().messages();
        o.report = rec.host().frameRateReport();
        return o;
    }

    void startDisplay(int depth, bool windowManager) {
        display = std::make_unique<zentrel::testing::TestDisplay>();
        zentrel::testing::TestDisplay::Options options;
        options.width = 1024;
        options.height = 768;
        options.depth = depth;
        options.windowManager = windowManager;
        std::string error;
        ASSERT_TRUE(display->start(options, &error)) << error;
        display->showPattern(0, 0, 1024, 768);
    }

    std::unique_ptr<zentrel::testing::TestDisplay> display;
    zentrel::test::TempFolder folder;
    std::string dir = folder.text();
    StartSettings start = defaultStartSettings();
    CaptureSettings capture = defaultCaptureSettings();
};

TEST_F(X11RecordingTest, UncompressedFileHasTheRateSizeAndPixelsOfTheScreen) {
    const Outcome o = record(nullptr, 2000ms);
    ASSERT_TRUE(o.messages.empty()) << o.messages.front();
    EXPECT_EQ(o.result.fileName, dir + "/clip0001.avi");
    EXPECT_FALSE(fs::exists(o.result.fileName + ".bak"));
    const auto probe = probeVideo(o.result.fileName);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->width, 640);
    EXPECT_EQ(probe->height, 480);
    EXPECT_EQ(probe->rFrameRate, "15/1");
    EXPECT_EQ(probe->timeBase, "1/15");
    EXPECT_EQ(probe->codecName, "rawvideo");
    EXPECT_EQ(probe->errors, "");
    EXPECT_EQ(probe->frameCount, o.result.frameCount);
    if (engine::test::RateFollowsTheClock) {
        EXPECT_NEAR(double(probe->frameCount), 15.0 * o.seconds, 4.0);
    }

    const auto frames = decodeFramesBgra(o.result.fileName, 640, 480);
    ASSERT_EQ(int64_t(frames.size()), probe->frameCount);
    for (size_t f : {size_t(0), frames.size() / 2, frames.size() - 1}) {
        int wrong = 0;
        int transparent = 0;  // the decoder reads the fourth byte as alpha
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const uint8_t* p = frames[f].data() + (size_t(y) * 640 + size_t(x)) * 4;
                const uint32_t rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                wrong += rgb != zentrel::testing::patternRgb(100 + x, 50 + y) ? 1 : 0;
                transparent += p[3] != 255 ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0) << "frame " << f;
        EXPECT_EQ(transparent, 0) << "frame " << f;
    }

    // The next recording takes the next number.
    const Outcome second = record(nullptr, 300ms);
    EXPECT_EQ(second.result.fileName, dir + "/clip0002.avi");
}

TEST_F(X11RecordingTest, ASlowWriterGetsEmptyChunksForDropsAndTheAbort) {
    start.width = 320;
    start.height = 240;
    start.compressor = SlowCompressorService::Handler;
    // About 6.7 frames a second against 15 captured: the drops overtake the written frames
    // slowly enough for many of their empty chunks to be written before the abort.
    SlowCompressorService slow(150ms);
    const Outcome o = record(&slow, 20000ms);
    EXPECT_TRUE(o.result.aborted);
    EXPECT_EQ(o.result.frameCount, -10);
    ASSERT_TRUE(o.report);
    // The frame in the compressor when the abort came is still written.
    EXPECT_GE(o.report->dropCount, o.report->framesWritten - 1);

    // The demuxer hands out no packets for empty chunks; the stream length counts them.
    const auto probe = probeVideo(o.result.fileName);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->errors, "");
    EXPECT_EQ(probe->packetCount, o.report->framesWritten);
    const int64_t empty = probe->streamLength - probe->packetCount;
    EXPECT_GT(empty, 0);
    EXPECT_LE(empty, o.report->dropCount);
}

TEST_F(X11RecordingTest, PausedStartRecordsOnlySingleFramesAndResumedTime) {
    XTestPlatform platform(display->name(), aviOutput);
    OwnRecorderSettings settings(start, capture);
    HeadlessRecording rec(platform, settings, false);
    ASSERT_TRUE(rec.start(StartMode::Paused));
    rec.runFor(500ms);
    EXPECT_EQ(rec.recorder().frameCount(), 0);
    for (int i = 0; i < 3; ++i) {
        rec.recorder().CaptureOneFrame();
        rec.runFor(100ms);
    }
    EXPECT_EQ(rec.recorder().frameCount(), 3);
    EXPECT_EQ(rec.recorder().recordingState(), RecordingState::Paused);
    rec.recorder().resumeRecording();
    rec.runFor(1000ms);
    rec.recorder().pauseRecording();
    rec.runFor(300ms);
    const int32_t beforeStop = rec.recorder().frameCount();
    EXPECT_LT(beforeStop, 3 + 20);
    if (engine::test::RateFollowsTheClock) {
        EXPECT_GT(beforeStop, 3 + 10);
    }
    const RecordingResult r = rec.stop();
    EXPECT_EQ(r.frameCount, beforeStop);
    EXPECT_EQ(rec.host().resultLine(),
              std::to_string(r.frameCount) + " frames recorded, 0 frames dropped");
    const auto probe = probeVideo(r.fileName);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->frameCount, r.frameCount);
    EXPECT_EQ(probe->errors, "");
}

TEST_F(X11RecordingTest, AFolderThatCannotBeWrittenLeavesNothingAndTheRecorderIdle) {
    const std::string blocker = dir + "/not-a-folder";
    std::ofstream(blocker) << "x";
    start.aviFileName = blocker + "/clip.avi";
    XTestPlatform platform(display->name(), aviOutput);
    OwnRecorderSettings settings(start, capture);
    HeadlessRecording rec(platform, settings, false);
    EXPECT_FALSE(rec.start());
    EXPECT_EQ(rec.recorder().recordingState(), RecordingState::Idle);
    ASSERT_EQ(rec.host().messages().size(), 1u);
    EXPECT_NE(rec.host().messages()[0].find(blocker + "/clip0001.avi"), std::string::npos);
    EXPECT_EQ(rec.host().messages()[0].find(".bak"), std::string::npos);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"not-a-folder"});
}

TEST(X11PaletteRecordingTest, DepthEightFramesCarryTheColourmapIntoTheFile) {
    zentrel::testing::TestDisplay display;
    zentrel::testing::TestDisplay::Options options;
    options.depth = 8;
    std::string error;
    ASSERT_TRUE(display.start(options, &error)) << error;
    display.showPattern(0, 0, 640, 480);
    display.installGreyColormap();  // cell i shows grey 255 - i
    zentrel::test::TempFolder folder;
    const std::string dir = folder.text();
    StartSettings start = defaultStartSettings();
    start.aviFileName = dir + "/pal.avi";
    start.width = 60;
    start.height = 20;
    start.compressor = FourCCDib;
    CaptureSettings capture = defaultCaptureSettings();
    capture.startX = 30;
    capture.startY = 40;
    capture.recordCursor = false;
    XTestPlatform platform(display.name(), aviOutput);
    OwnRecorderSettings settings(start, capture);
    HeadlessRecording rec(platform, settings, false);
    ASSERT_TRUE(rec.start());
    rec.runFor(800ms);
    const RecordingResult r = rec.stop();
    ASSERT_GT(r.frameCount, 0);
    const auto probe = probeVideo(r.fileName);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->pixFmt, "pal8");
    EXPECT_EQ(probe->errors, "");
    const auto frames = decodeFramesBgra(r.fileName, 60, 20);
    ASSERT_FALSE(frames.empty());
    int wrong = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 60; ++x) {
            const uint8_t* p = frames.back().data() + (size_t(y) * 60 + size_t(x)) * 4;
            const uint8_t grey = uint8_t(255 - zentrel::testing::patternIndex(30 + x, 40 + y));
            wrong += (p[0] != grey || p[1] != grey || p[2] != grey) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Every compressor is swept through a real file by the compressor's own tests; through the
// recorder go only those that take a different path: the default for a true-colour screen
// (MSVC, fed 24-bit frames converted from the screen's 32), the default for a palette screen
// (MRLE, fed the colour cells), a codec with frames between key frames that takes the
// screen's own 32 bits (H264), and the codecs whose frames stand alone, which a pool of
// compressors shares out on a machine of three cores or more (MJPG, HFYU).
class CompressorRecordingTest : public X11RecordingTest,
                                public ::testing::WithParamInterface<std::string> {};

TEST_P(CompressorRecordingTest, ACompressorOfEachInputPathRecordsADecodableFile) {
    compressor::LibavVideoCompressorService service(
        std::make_shared<compressor::MemoryCompressorSettingsStore>());
    const std::string name = GetParam();
    start.compressor = uint32_t(uint8_t(name[0])) | uint32_t(uint8_t(name[1])) << 8 |
                       uint32_t(uint8_t(name[2])) << 16 | uint32_t(uint8_t(name[3])) << 24;
    start.width = 320;
    start.height = 240;
    start.fps = 5;
    start.fpsPlay = 5;
    // Palette-only compressors record a palette screen.
    auto query = service.open(FourCCVideoCompressor, start.compressor,
                              compressor::CompressorOpenMode::Query);
    ASSERT_TRUE(query);
    if (!query->acceptsInput(BitmapInfo::uncompressed(320, 240, 32))) {
        ASSERT_TRUE(query->acceptsInput(BitmapInfo::uncompressed(320, 240, 8)));
        startDisplay(8, false);
    }
    const Outcome o = record(&service, 1200ms);
    ASSERT_TRUE(o.messages.empty()) << name << ": " << o.messages.front();
    ASSERT_GT(o.result.frameCount, 0);
    const auto probe = probeVideo(o.result.fileName);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->width, 320);
    EXPECT_EQ(probe->height, 240);
    EXPECT_EQ(probe->errors, "");
    // On a loaded machine a compressor may drop a frame now and then (an empty chunk); every
    // chunk is still in the file and every non-empty one decodes.
    EXPECT_FALSE(o.result.aborted);
    EXPECT_EQ(probe->streamLength, o.result.frameCount);
    EXPECT_EQ(probe->frameCount, o.result.frameCount - o.result.dropCount);
}

INSTANTIATE_TEST_SUITE_P(InputPaths, CompressorRecordingTest,
                         ::testing::Values("MSVC", "MRLE", "H264", "MJPG", "HFYU"),
                         [](const auto& info) { return info.param; });

}  // namespace
