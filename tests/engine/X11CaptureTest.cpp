// The engine on a real X screen: a private Xvfb, MIT-SHM copies, the XFixes cursor, XTest
// pointer moves, the real timer thread and UI queue. Frames are kept in memory here; the file
// itself is checked by the recording tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "EngineFakes.h"
#include "HeadlessRecording.h"
#include "RateChecks.h"
#include "TempFolder.h"
#include "TestDisplay.h"
#include "TestPattern.h"
#include "engine/SettingsRecordAccess.h"
#include "support/XTestPlatform.h"
#include "x11/X11PointerTracker.h"

using namespace zentrel;
using namespace zentrel::engine;
using namespace zentrel::engine::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class X11CaptureTest : public ::testing::Test {
protected:
    void startServer(int depth, bool windowManager = true) {
        zentrel::testing::TestDisplay::Options options;
        options.width = 1024;
        options.height = 768;
        options.depth = depth;
        options.windowManager = windowManager;
        std::string error;
        ASSERT_TRUE(display.start(options, &error)) << error;
        platform = std::make_unique<XTestPlatform>(
            display.name(), [this](const std::string& path) -> std::unique_ptr<RecordingOutput> {
                std::FILE* f = std::fopen(path.c_str(), "wb");
                if (f) std::fclose(f);
                log = std::make_shared<FakeOutput::Log>();
                return std::make_unique<FakeOutput>(log);
            });
    }
    void SetUp() override { useTestArea(start, capture, dir + "/x.avi"); }

    // Records for `duration` on this thread as the UI thread; returns the result.
    RecordingResult record(std::chrono::milliseconds duration,
                           const std::function<void(HeadlessRecording&)>& during = {}) {
        settings = std::make_unique<OwnRecorderSettings>(start, capture);
        HeadlessRecording rec(*platform, *settings, false);
        EXPECT_TRUE(rec.start());
        if (during) during(rec);
        rec.runFor(duration);
        RecordingResult r = rec.stop();
        messages = rec.host().messages();
        return r;
    }
    uint32_t framePixel(size_t frame, int x, int y) const {
        const std::vector<uint8_t>& bits = log->chunks.at(frame).data;
        const size_t row = size_t(start.width) * 4;
        uint32_t v;
        std::memcpy(&v, bits.data() + size_t(start.height - 1 - y) * row + size_t(x) * 4, 4);
        return v & 0xFFFFFF;
    }
    void showPattern() { display.showPattern(0, 0, 1024, 768); }

    zentrel::test::TempFolder folder;
    std::string dir = folder.text();
    StartSettings start = defaultStartSettings();
    CaptureSettings capture = defaultCaptureSettings();
    zentrel::testing::TestDisplay display;
    std::unique_ptr<XTestPlatform> platform;
    std::unique_ptr<OwnRecorderSettings> settings;
    std::shared_ptr<FakeOutput::Log> log;
    std::vector<std::string> messages;
};

TEST_F(X11CaptureTest, FramesEqualTheScreenRegionPixelForPixel) {
    startServer(24);
    showPattern();
    const auto t0 = std::chrono::steady_clock::now();
    const RecordingResult r = record(2000ms);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(messages.empty()) << messages.front();
    ASSERT_GT(r.frameCount, 0);
    // A loaded machine may cost a drop now and then, never more than a few.
    EXPECT_LE(r.dropCount, 3);
    // 15 frames a second (drops included) for the time the recording ran, give or take the
    // start and the stop.
    if (engine::test::RateFollowsTheClock) {
        EXPECT_NEAR(double(r.frameCount), 15.0 * seconds, 4.0);
    }
    ASSERT_EQ(log->chunks.size(), size_t(r.frameCount));
    for (size_t f : {size_t(0), log->chunks.size() - 1}) {
        if (log->chunks[f].data.empty()) continue;  // a dropped frame
        ASSERT_EQ(log->chunks[f].data.size(), 640u * 480u * 4u);
        int mismatches = 0;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                mismatches +=
                    framePixel(f, x, y) != zentrel::testing::patternRgb(100 + x, 50 + y) ? 1 : 0;
            }
        }
        EXPECT_EQ(mismatches, 0) << "frame " << f;
    }
}

TEST_F(X11CaptureTest, CursorAtItsHotSpotStarburstWhileHeldNeitherWithoutCursor) {
    startServer(24);
    showPattern();
    display.warpPointer(400, 300);
    capture.recordCursor = true;
    capture.addStarburst = true;
    capture.starSize = 20;
    capture.lClickColor = 0x00FF00;  // green: red in the low byte, so 0x00FF00 is green
    capture.rClickColor = 0xFF0000;  // blue
    std::string error;
    auto tracker = X11PointerTracker::open(display.name().c_str(), &error);
    ASSERT_TRUE(tracker) << error;
    const auto shape = tracker->currentCursor();
    ASSERT_TRUE(shape);
    const CursorImage& cursor = *shape;
    ASSERT_GT(cursor.width, 0);

    const int cx = 400 - 100, cy = 300 - 50;  // hot spot in frame coordinates
    auto cursorMatches = [&](size_t frame) {
        int checked = 0, wrong = 0;
        for (int j = 0; j < cursor.height; ++j) {
            for (int i = 0; i < cursor.width; ++i) {
                const uint32_t argb = cursor.argb[size_t(j) * cursor.width + i];
                if ((argb >> 24) != 255) continue;  // opaque pixels only: blending aside
                ++checked;
                wrong += framePixel(frame, cx - cursor.hotX + i, cy - cursor.hotY + j) !=
                                 (argb & 0xFFFFFF)
                             ? 1
                             : 0;
            }
        }
        return checked > 0 && wrong == 0;
    };
    // Left end of the horizontal arm: outside the cursor image, inside the star.
    const int armX = cx - 19, armY = cy;

    RecordingResult r = record(700ms);
    ASSERT_GT(r.frameCount, 0);
    EXPECT_TRUE(cursorMatches(log->chunks.size() - 1));
    EXPECT_EQ(framePixel(log->chunks.size() - 1, armX, armY),
              zentrel::testing::patternRgb(100 + armX, 50 + armY));

    display.pressButton(1);
    r = record(700ms);
    display.releaseButton(1);
    ASSERT_GT(r.frameCount, 0);
    EXPECT_EQ(framePixel(log->chunks.size() - 1, armX, armY), 0x00FF00u);  // LClickColor

    display.pressButton(3);
    r = record(700ms);
    display.releaseButton(3);
    EXPECT_EQ(framePixel(log->chunks.size() - 1, armX, armY), 0x0000FFu);  // RClickColor

    capture.recordCursor = false;  // -nocursor
    display.pressButton(1);
    r = record(700ms);
    display.releaseButton(1);
    const size_t last = log->chunks.size() - 1;
    EXPECT_EQ(framePixel(last, armX, armY), zentrel::testing::patternRgb(100 + armX, 50 + armY));
    EXPECT_EQ(framePixel(last, cx, cy), zentrel::testing::patternRgb(400, 300));
    EXPECT_FALSE(cursorMatches(last));
}

TEST_F(X11CaptureTest, PanLockedFollowsThePointerAndStopsAtTheScreenEdges) {
    startServer(24);
    showPattern();
    display.warpPointer(500, 400);
    start.width = 320;
    start.height = 240;
    capture.startX = 200;
    capture.startY = 300;
    capture.panLocked = true;
    CaptureSettings atEdge;
    record(1800ms, [&](HeadlessRecording& rec) {
        rec.runFor(300ms);
        display.warpPointer(560, 420);  // +60, +20
        rec.runFor(400ms);
        const CaptureSettings moved = settings->captureSettings();
        EXPECT_EQ(moved.startX, 260);
        EXPECT_EQ(moved.startY, 320);
        display.warpPointer(1023, 767);  // far enough to pass the bottom-right edge
        rec.runFor(400ms);
        atEdge = settings->captureSettings();
        display.warpPointer(0, 0);  // and back past the top-left one
    });
    EXPECT_EQ(atEdge.startX, 1024 - 320 - 1);
    EXPECT_EQ(atEdge.startY, 768 - 240 - 1);
    const CaptureSettings end = settings->captureSettings();
    EXPECT_EQ(end.startX, 0);
    EXPECT_EQ(end.startY, 0);
    const size_t last = log->chunks.size() - 1;
    EXPECT_EQ(framePixel(last, 0, 0), zentrel::testing::patternRgb(0, 0));
    EXPECT_EQ(framePixel(last, 319, 239), zentrel::testing::patternRgb(319, 239));
}

TEST_F(X11CaptureTest, PaletteScreenFramesCarryTheColourmapAndFollowItsChanges) {
    startServer(8, false);
    showPattern();
    const unsigned long cell = display.allocateColourCell();
    display.storeColour(cell, 10, 10, 200);
    start.width = 64;
    start.height = 64;
    record(1200ms, [&](HeadlessRecording& rec) {
        rec.runFor(500ms);
        display.storeColour(cell, 250, 250, 0);
    });
    ASSERT_FALSE(log->chunks.empty());
    EXPECT_EQ(log->chunks[0].data.size(), 64u * 64u);
    // At the start, with the first frame, and with the first frame after the change.
    ASSERT_GE(log->formats.size(), 3u);
    auto colourOf = [](const std::vector<uint8_t>& format, unsigned long pixel) {
        const uint8_t* e = format.data() + 40 + 4 * pixel;
        return uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    };
    EXPECT_EQ(log->formats[1][14], 8);
    EXPECT_EQ(colourOf(log->formats[1], cell), 0x0A0AC8u);
    EXPECT_EQ(colourOf(log->formats.back(), cell), 0xFAFA00u);
    // Frame row 0 is the last row in memory; the area starts at (100, 50).
    EXPECT_EQ(log->chunks[0].data[size_t(63) * 64 + 0], zentrel::testing::patternIndex(100, 50));
}

}  // namespace
