// The recording lifecycle and the frame loop against fakes: a hand-fired timer, a pattern
// screen, an output that keeps every chunk.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>

#include "EngineFakes.h"
#include "TempFolder.h"

using namespace zentrel;
using namespace zentrel::engine;
using namespace zentrel::engine::test;
namespace fs = std::filesystem;

namespace {

// Drives a recorder by hand: ticks() fires the timer, pump() plays the UI thread's queue and
// settle() waits for the writer. Since no step happens on its own, a test can hold the writer back
// and know which frames are grabbed, waiting or written.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.start.aviFileName = dir + "/rec.avi";
        settings.start.width = 64;
        settings.start.height = 48;
        // At 10 frames a second a tick is due every 100 ms, and equal play and capture rates keep
        // the stream header at 1000 / 10000.
        settings.start.fps = 10;
        settings.start.fpsPlay = 10;
        settings.start.compressor = FourCCDib;
        settings.capture.startX = 100;
        settings.capture.startY = 50;
    }
    void TearDown() override {
        // A failed ASSERT leaves a test early, possibly while it is still recording; this stops
        // the recorder before the fixture is taken apart.
        if (recorder.recordingState() != RecordingState::Idle) recorder.StopRecording();
    }

    // Runs the UI thread's queue: every posted WM_TIMER reaches the frame writer, which has
    // written them when this returns; its reports are handed back as the queue would.
    void pump() {
        while (!host.posted.empty()) {
            const uintptr_t w = host.posted.front();
            // The notice is removed before it is handled, so whatever the handler posts or clears
            // in the queue cannot disturb this loop.
            host.posted.pop_front();
            recorder.onTimerMessage(w);
        }
        settle();
    }
    // Waiting comes first, because the writer has to be done before its reports are complete. The
    // exchange reads the count and zeroes it in one step, so several reports become a single
    // notice. A writer failure reaches the recorder this way, which is how a recording can stop
    // without the test calling StopRecording.
    void settle() {
        recorder.waitForWriter();
        if (host.writerReports.exchange(0) > 0) {
            recorder.onTimerMessage(uintptr_t(FrameNotice::WriterReport));
        }
    }
    // With writerRuns false the notices stay in host.posted and the frames stay in the ring, as if
    // the UI thread were busy. The ASSERT leaves just this helper, not the test that called it.
    void ticks(int n, bool writerRuns = true) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(platform.timerSource.fire());
            if (writerRuns) pump();
        }
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        // A directory iterator gives names in no fixed order, so they are sorted to make the
        // result repeatable.
        std::sort(names.begin(), names.end());
        return names;
    }
    // A dropped frame is stored as a chunk without data, so this counts the frames that were
    // really written.
    int nonEmptyChunks() const {
        int n = 0;
        for (const Chunk& c : platform.log->chunks) n += c.data.empty() ? 0 : 1;
        return n;
    }

    zentrel::test::TempFolder folder;
    std::string dir = folder.text();
    FakeHost host;
    FakePlatform platform;
    FakeSettings settings;
    // Declared last because it is constructed from the three fakes above; it is also destroyed
    // before them.
    Recorder recorder{host, platform, settings};
};

struct RateCase {
    double fps, fpsPlay;
    uint32_t scale, rate;
    // GoogleTest prints the parameter of a failing case through this operator, here as "5/15".
    friend std::ostream& operator<<(std::ostream& o, const RateCase& c) {
        return o << c.fps << "/" << c.fpsPlay;
    }
};

class StreamHeaderTest : public RecorderTest, public ::testing::WithParamInterface<RateCase> {};

// The rate is the capture rate times 1000 and the scale brings it to the play rate: 5 captured and
// 15 played give 5000 and 1000 * 5 / 15, cut to 333. The quality is the setting times 100. The
// timer delay is rounded to whole milliseconds, so 15 frames a second give 66.67 + 0.5, cut to 67.
TEST_P(StreamHeaderTest, ScaleAndRateFollowTheRates) {
    settings.start.fps = GetParam().fps;
    settings.start.fpsPlay = GetParam().fpsPlay;
    settings.start.compress = 75;
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    const StreamHeader h = *platform.log->header;
    EXPECT_EQ(h.type, makeFourCC("vids"));
    EXPECT_EQ(h.handler, FourCCDib);
    EXPECT_EQ(h.scale, GetParam().scale);
    EXPECT_EQ(h.rate, GetParam().rate);
    EXPECT_EQ(h.quality, 7500u);
    EXPECT_EQ(h.frame.right, 64);
    EXPECT_EQ(h.frame.bottom, 48);
    EXPECT_EQ(platform.timerSource.delays.front(), int32_t(1000 / GetParam().fps + 0.5));
}

INSTANTIATE_TEST_SUITE_P(Figures, StreamHeaderTest,
                         ::testing::Values(RateCase{5, 15, 333, 5000},
                                           RateCase{10, 10, 1000, 10000},
                                           RateCase{15, 15, 1000, 15000},
                                           RateCase{29.97, 29.97, 1000, 29970}));

TEST_F(RecorderTest, UncompressedFramesAreTheScreenRegionBottomUp) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    EXPECT_EQ(recorder.recordingState(), RecordingState::Recording);
    // The start writes the numbered name back into the settings, so rec.avi becomes rec0001.avi,
    // and the reserve file takes that name plus .bak. The reserve exists while recording and is
    // gone after the stop.
    EXPECT_EQ(settings.start.aviFileName, dir + "/rec0001.avi");
    EXPECT_TRUE(fs::exists(dir + "/rec0001.avi.bak"));
    EXPECT_EQ(fs::file_size(dir + "/rec0001.avi.bak"), 780000u);
    ticks(5);
    recorder.StopRecording();

    ASSERT_EQ(platform.log->chunks.size(), 5u);
    const std::vector<uint8_t>& frame = platform.log->chunks[2].data;
    ASSERT_EQ(frame.size(), 64u * 48u * 4u);
    EXPECT_TRUE(platform.log->chunks[2].keyFrame);
    for (int y : {0, 17, 47}) {
        for (int x : {0, 33, 63}) {
            uint32_t v;
            // Rows are stored bottom-up with 64 * 4 = 256 bytes each, so screen row y sits at row
            // 47 - y. For y = 17 that is row 30, which starts at byte 7680. The expected pixel is
            // offset by the area's corner at 100, 50.
            std::memcpy(&v, frame.data() + size_t(47 - y) * 256 + size_t(x) * 4, 4);
            EXPECT_EQ(v, screenPixel(100 + x, 50 + y, 0)) << x << "," << y;
        }
    }
    EXPECT_TRUE(platform.log->closed);
    EXPECT_FALSE(fs::exists(dir + "/rec0001.avi.bak"));
    ASSERT_TRUE(host.ended);
    EXPECT_EQ(host.ended->frameCount, 5);
    EXPECT_EQ(host.resultLine, "5 frames, 0 dropped");
    EXPECT_EQ(recorder.recordingState(), RecordingState::Idle);
    EXPECT_EQ(platform.timerSource.pending, nullptr);
}

TEST_F(RecorderTest, AWriterThatNeverRunsFillsTheRingThenAborts) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    // The ring holds ten frames, so ten ticks fit without a drop even though no notice is handled.
    ticks(10, false);
    EXPECT_EQ(recorder.dropCount(), 0);
    EXPECT_EQ(host.stopRequests, 0);
    ticks(1, false);  // slot 0 still full: drop 1, frame count 1, 2 > 1
    EXPECT_EQ(recorder.dropCount(), 1);
    EXPECT_EQ(recorder.frameCount(), -10);
    EXPECT_EQ(host.stopRequests, 1);
    ASSERT_TRUE(platform.timerSource.fire());   // the tick armed before the abort ...
    EXPECT_FALSE(platform.timerSource.fire());  // ... arms no successor
    // Ten ticks grabbed. The one that found the ring full and the one left over after the abort
    // did not touch the screen.
    EXPECT_EQ(platform.screen->grabs, 10);
    pump();  // late notices write nothing
    EXPECT_TRUE(platform.log->chunks.empty());
    recorder.StopRecording();  // what the posted stop request does
    ASSERT_TRUE(host.ended);
    EXPECT_TRUE(host.ended->aborted);
    EXPECT_EQ(host.ended->frameCount, -10);
    EXPECT_TRUE(host.resultLine.empty());
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0].dropCount, 1);
}

// An abort comes when twice the drops exceed the frame count. That count includes the drops, so it
// amounts to more drops than written frames. The twenty frames written first build up a lead that
// the drops have to use up.
TEST_F(RecorderTest, DropsBecomeEmptyChunksAndAbortAtTwiceTheDrops) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    ticks(20);
    // Now the writer takes one frame every third tick (drop notices are cheap and handled at
    // once): two drops per written frame, so the drops overtake the frames.
    std::deque<uintptr_t> frameNotices;
    int tick = 0;
    // The limit of 500 ticks ends the loop if the abort does not come; the ASSERT after it then
    // fails instead of the test hanging.
    while (host.stopRequests == 0 && tick < 500) {
        ASSERT_TRUE(platform.timerSource.fire());
        for (uintptr_t w : host.posted) {
            if (w == uintptr_t(FrameNotice::FrameDropped)) {
                recorder.onTimerMessage(w);
            } else {
                // Frame notices are kept back here and handed over one at a time, which is what
                // makes the writer slow while drops are still recorded promptly.
                frameNotices.push_back(w);
            }
        }
        host.posted.clear();
        if (++tick % 3 == 0 && !frameNotices.empty()) {
            recorder.onTimerMessage(frameNotices.front());
            frameNotices.pop_front();
        }
        // The writer finishes what it was given before the next tick, so the number of free slots
        // at that tick does not depend on thread timing.
        settle();
    }
    ASSERT_EQ(host.stopRequests, 1);
    const int32_t drops = recorder.dropCount();
    int empty = 0;
    for (const Chunk& c : platform.log->chunks) empty += c.data.empty() ? 1 : 0;
    EXPECT_EQ(empty, drops - 1);  // the drop that aborts is not written
    EXPECT_GT(drops, nonEmptyChunks());
    // The drops pass the written frames by a narrow margin: the abort must come as soon as the
    // rule is met, not some ticks later.
    EXPECT_LE(drops - 1, nonEmptyChunks() + 1);
    recorder.StopRecording();
    EXPECT_EQ(host.ended->frameCount, -10);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0].framesWritten, nonEmptyChunks());
    EXPECT_EQ(host.reports[0].dropCount, drops);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(RecorderTest, PausedTicksGrabNothingAndSingleFrameAddsExactlyOne) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Paused));
    EXPECT_EQ(recorder.recordingState(), RecordingState::Paused);
    // The timer keeps running while paused, so these ticks do fire; they just grab nothing and
    // count nothing.
    ticks(5);
    EXPECT_EQ(platform.screen->grabs, 0);
    EXPECT_EQ(recorder.frameCount(), 0);
    recorder.CaptureOneFrame();
    settle();
    EXPECT_EQ(recorder.recordingState(), RecordingState::Paused);
    EXPECT_EQ(platform.log->chunks.size(), 1u);
    // The single frame is already in the file after settle(). Handling whatever is still queued
    // must not write it a second time.
    pump();
    EXPECT_EQ(platform.log->chunks.size(), 1u);
    recorder.resumeRecording();
    ticks(3);
    recorder.pauseRecording();
    ticks(3);
    recorder.StopRecording();
    // One single frame plus three ticks after resuming; the three ticks after the second pause add
    // nothing.
    EXPECT_EQ(platform.log->chunks.size(), 4u);
    EXPECT_EQ(host.ended->frameCount, 4);
}

TEST_F(RecorderTest, FramesGrabbedJustBeforeAPauseAreDiscarded) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    // Both frames are in the ring with their notices unhandled when the pause comes. Handling
    // those notices while paused throws the frames away, so the one chunk at the end is from the
    // tick after resuming.
    ticks(2, false);
    recorder.pauseRecording();
    pump();
    recorder.resumeRecording();
    ticks(1);
    recorder.StopRecording();
    EXPECT_EQ(platform.log->chunks.size(), 1u);
}

// Five frames written at once, ten from the full ring and one empty chunk for the drop make 16.
// There is no abort because at the drop the frame count is 6, and 2 * 1 does not exceed it.
TEST_F(RecorderTest, ResultCountsOneChunkPerFrameAndDrop) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    ticks(5);
    ticks(11, false);  // the ring fills; the eleventh tick drops (1 drop against 6 frames)
    EXPECT_EQ(recorder.dropCount(), 1);
    EXPECT_EQ(host.stopRequests, 0);
    pump();
    recorder.StopRecording();
    EXPECT_EQ(platform.log->chunks.size(), 16u);
    EXPECT_EQ(host.ended->frameCount, 16);
    EXPECT_EQ(host.ended->dropCount, 1);
    EXPECT_EQ(host.resultLine, "16 frames, 1 dropped");
}

TEST_F(RecorderTest, DropNoticesStillQueuedAtTheStopReachTheFileButNoLaterRecording) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    ticks(10);
    // Ten of these ticks fill the ring and two drop. With ten frames already written, 2 * 2 stays
    // below the frame count of 12, so the recording goes on.
    ticks(12, false);  // the ring fills, the ticks after that drop
    const int32_t drops = recorder.dropCount();
    ASSERT_GE(drops, 2);
    std::deque<uintptr_t> queued = host.posted;  // nothing handled yet: the stop comes first
    host.posted.clear();
    recorder.StopRecording();
    // The stop itself has to write the waiting frames and the empty chunks, since the queue was
    // emptied into a copy and no notice has been handled.
    ASSERT_GT(host.ended->frameCount, drops);
    EXPECT_EQ(platform.log->chunks.size(), size_t(host.ended->frameCount));
    EXPECT_EQ(int32_t(platform.log->chunks.size()) - nonEmptyChunks(), drops);

    // The old notices arrive once the next recording runs: they are not its drops.
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    // Taken after the second start, so the comparison shows just what the old notices add.
    const size_t before = platform.log->chunks.size();
    for (uintptr_t w : queued) recorder.onTimerMessage(w);
    settle();
    EXPECT_EQ(platform.log->chunks.size(), before);
    recorder.StopRecording();
}

// A stop request ends the grabbing but not the recording: the state stays Recording until
// StopRecording runs, and the frames already in the ring still go to the file. Three written and
// four waiting give 7 grabs and 7 chunks.
TEST_F(RecorderTest, AfterAStopRequestTicksGrabNothingAndTheStopWritesTheRing) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    ticks(3);
    ticks(4, false);  // the writer is behind: four frames wait in the ring
    recorder.requestStop();
    // The tick armed before the request fires once more and grabs nothing, arming no successor.
    ASSERT_TRUE(platform.timerSource.fire());
    EXPECT_FALSE(platform.timerSource.fire());
    EXPECT_EQ(platform.screen->grabs, 7);
    EXPECT_EQ(recorder.recordingState(), RecordingState::Recording);
    pump();  // the notices queued ahead of the stop write what the ring holds
    recorder.StopRecording();
    EXPECT_EQ(platform.log->chunks.size(), 7u);
    EXPECT_EQ(host.ended->frameCount, 7);

    // The next recording grabs again.
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    // The stop request must not outlive its recording, or these ticks would grab nothing and arm
    // no successor.
    ticks(2);
    recorder.StopRecording();
    EXPECT_EQ(host.ended->frameCount, 2);
}

// Each grab gets its own generation number, which the fake screen works into its pixels, so a
// chunk shows which grab it came from. The longest burst is 5, below the ring's ten slots, so
// nothing is dropped and all 21 generations must appear in order.
TEST_F(RecorderTest, FramesReachTheFileInTheOrderTheyWereGrabbed) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    // The writer keeps up at times (the tick then refills the same slot) and falls behind at
    // others (the tick moves round the ring); the file must not notice.
    const int pattern[] = {1, 1, 3, 1, 2, 4, 1, 1, 5, 2};
    uint32_t generation = 0;
    for (int burst : pattern) {
        for (int i = 0; i < burst; ++i) {
            platform.screen->generation = generation++;
            ticks(1, false);
        }
        pump();
    }
    recorder.StopRecording();
    ASSERT_EQ(platform.log->chunks.size(), size_t(generation));
    for (uint32_t g = 0; g < generation; ++g) {
        uint32_t v;
        // Row 47 of the bottom-up frame is the top row of the area, so this reads the pixel at its
        // corner, 100, 50.
        std::memcpy(&v, platform.log->chunks[g].data.data() + size_t(47) * 256, 4);
        EXPECT_EQ(v, screenPixel(100, 50, g)) << "chunk " << g;
    }
}

// No notice is handled before the stop, so the four frames can reach the file through
// StopRecording alone.
TEST_F(RecorderTest, StopDrainsFramesStillInTheRing) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    ticks(4, false);
    recorder.StopRecording();
    EXPECT_EQ(platform.log->chunks.size(), 4u);
    EXPECT_EQ(host.ended->frameCount, 4);
}

// With a value of 3 the screen is copied at every third tick and the picture is reused in between.
// Seven ticks still give seven chunks; chunks 1 and 2 repeat chunk 0, and chunk 3 shows the newer
// generation.
TEST_F(RecorderTest, CursFrameThreeCopiesTheScreenEveryThirdGrab) {
    settings.capture.cursFrame = 3;
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    for (int i = 0; i < 7; ++i) {
        platform.screen->generation = uint32_t(i);
        ticks(1);
    }
    EXPECT_EQ(platform.screen->grabs, 3);  // grab counts 0, 3, 6
    recorder.StopRecording();
    ASSERT_EQ(platform.log->chunks.size(), 7u);
    EXPECT_EQ(platform.log->chunks[1].data, platform.log->chunks[0].data);
    EXPECT_EQ(platform.log->chunks[2].data, platform.log->chunks[0].data);
    EXPECT_NE(platform.log->chunks[3].data, platform.log->chunks[2].data);
}

TEST_F(RecorderTest, CursorIsDrawnAtItsHotSpotWithTheStarburstWhileHeld) {
    CursorImage cursor;
    cursor.width = 3;
    cursor.height = 3;
    cursor.hotX = 1;
    cursor.hotY = 1;
    cursor.argb.assign(9, 0xFF123456);
    platform.pointerSource.cursor = cursor;
    // Screen position 120, 60 is 20, 10 inside the area. With the hot spot at 1, 1 the 3 x 3 image
    // covers columns 19 to 21 and rows 9 to 11, so 22, 12 lies just outside it.
    platform.pointerSource.state = PointerState{100 + 20, 50 + 10, false, false, 0};
    settings.capture.addStarburst = true;
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    ticks(1);
    platform.pointerSource.state.leftButton = true;
    platform.pointerSource.state.rightButton = true;  // both held: left colour
    ticks(1);
    // Switched off while recording: the setting is read again for later frames, and it removes the
    // starburst along with the cursor.
    settings.capture.recordCursor = false;
    ticks(1);
    recorder.StopRecording();
    auto pixel = [&](int frame, int x, int y) {
        uint32_t v;
        std::memcpy(
            &v,
            platform.log->chunks[size_t(frame)].data.data() + size_t(47 - y) * 256 + size_t(x) * 4,
            4);
        // The top byte is masked off, so the comparison covers the colour alone.
        return v & 0xFFFFFF;
    };
    EXPECT_EQ(pixel(0, 19, 9), 0x123456u);  // top-left of the image: hot spot minus (1, 1)
    EXPECT_EQ(pixel(0, 21, 11), 0x123456u);
    EXPECT_EQ(pixel(0, 22, 12), screenPixel(122, 62, 0));
    EXPECT_EQ(pixel(0, 24, 10), screenPixel(124, 60, 0));  // no starburst without a button
    EXPECT_EQ(pixel(1, 24, 10), 0xFF0000u);                // LClickColor 255 is red
    EXPECT_EQ(pixel(2, 20, 10), screenPixel(120, 60, 0));  // -nocursor: neither
    EXPECT_EQ(pixel(2, 24, 10), screenPixel(124, 60, 0));
}

TEST_F(RecorderTest, CursorOnTheRightEdgeColumnIsStillDrawn) {
    CursorImage cursor;
    cursor.width = 2;
    cursor.height = 2;
    cursor.hotX = 1;
    cursor.argb.assign(4, 0xFFABCDEF);
    platform.pointerSource.cursor = cursor;
    // The pointer is at column 64 of the area, one past the last column, 63. The hot spot moves
    // the image one column left, so its first column still falls inside and has to be drawn.
    platform.pointerSource.state = PointerState{100 + 64, 50 + 5, false, false, 0};
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    ticks(1);
    recorder.StopRecording();
    uint32_t v;
    std::memcpy(&v, platform.log->chunks[0].data.data() + size_t(47 - 5) * 256 + 63 * 4, 4);
    EXPECT_EQ(v & 0xFFFFFF, 0xABCDEFu);
}

struct PanCase {
    int32_t startX, startY, moveX, moveY;
    bool locked;
    uint32_t modifiers;
    int32_t expectedX, expectedY;
    friend std::ostream& operator<<(std::ostream& o, const PanCase& c) {
        return o << "from " << c.startX << "," << c.startY << " by " << c.moveX << "," << c.moveY;
    }
};

class PanningTest : public RecorderTest, public ::testing::WithParamInterface<PanCase> {};

// The start takes the pointer's position as the reference, so moving it before the first tick
// moves the area by the same amount. The new corner is written back to the settings, and that
// tick's grab already uses it.
TEST_P(PanningTest, FollowsThePointerAndStopsAtTheEdges) {
    const PanCase c = GetParam();
    settings.capture.startX = c.startX;
    settings.capture.startY = c.startY;
    settings.capture.panLocked = c.locked;
    // Panning needs exactly this modifier value to be inverted: 4 has one of its bits but leaves
    // the lock setting as it is.
    settings.capture.panModifiers = 6;
    platform.pointerSource.state = PointerState{500, 400, false, false, 0};
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    platform.pointerSource.state =
        PointerState{500 + c.moveX, 400 + c.moveY, false, false, c.modifiers};
    ticks(1);
    EXPECT_EQ(settings.capture.startX, c.expectedX);
    EXPECT_EQ(settings.capture.startY, c.expectedY);
    EXPECT_EQ(platform.screen->lastX, c.expectedX);
    // The UI thread hears of each move, and only of moves, paused as well as recording.
    const bool moved = c.expectedX != c.startX || c.expectedY != c.startY;
    EXPECT_EQ(host.areaMoves, moved ? 1 : 0);
    recorder.pauseRecording();
    // Twice the offset from the first position is one more step of the same size. The first case
    // goes from 130 to 160 while paused.
    platform.pointerSource.state =
        PointerState{500 + 2 * c.moveX, 400 + 2 * c.moveY, false, false, c.modifiers};
    ticks(1);
    const bool movedAgain =
        settings.capture.startX != c.expectedX || settings.capture.startY != c.expectedY;
    EXPECT_EQ(host.areaMoves, (moved ? 1 : 0) + (movedAgain ? 1 : 0));
    // Paused, the area goes on following the pointer until it meets an edge.
    EXPECT_EQ(movedAgain, moved && c.expectedX != 0 && c.expectedX != 1024 - 64 - 1);
}

// The fake screen is 1024 x 768, the area 64 x 48.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanningTest,
    ::testing::Values(PanCase{100, 50, 30, -20, true, 0, 130, 30},
                      PanCase{100, 50, 30, -20, false, 0, 100, 50},  // not panning
                      PanCase{100, 50, 30, -20, false, 6, 130, 30},  // Ctrl+Shift inverts
                      PanCase{100, 50, 30, -20, true, 6, 100, 50},   // ... both ways
                      PanCase{100, 50, 30, -20, false, 4, 100, 50},  // Shift alone is not 6
                      PanCase{950, 50, 100, 0, true, 0, 1024 - 64 - 1, 50},
                      PanCase{10, 700, -100, 100, true, 0, 0, 768 - 48 - 1},
                      PanCase{10, 10, -100, -100, true, 0, 0, 0},
                      // A stored position at the ends of the range: onto the screen's edge.
                      PanCase{INT32_MAX, INT32_MIN, 30, -20, true, 0, 1024 - 64 - 1, 0}));

// A start that cannot go ahead: a clear message, the recorder idle, nothing left on disk and
// the main dialog told to return to idle.
struct StartFailureCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; settings,
    // platform and folder are passed in.
    void (*arrange)(FakeSettings&, FakePlatform&, const std::string& dir);
    // A part of the one message shown ("": any text); one beginning with '/' names a file in
    // the test's folder.
    const char* message;
};

class StartFailureTest : public RecorderTest,
                         public ::testing::WithParamInterface<StartFailureCase> {};

// Every row has to end the same way, whatever step of the start failed. The folder must be empty,
// so a reserve file or output made before the failure has to be removed again, and the timer must
// not have been armed.
TEST_P(StartFailureTest, RefusesWithAMessageAndLeavesNothingBehind) {
    const StartFailureCase& c = GetParam();
    c.arrange(settings, platform, dir);
    EXPECT_FALSE(recorder.StartRecording(StartMode::Record));
    EXPECT_EQ(recorder.recordingState(), RecordingState::Idle);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_FALSE(host.messages[0].empty());
    // An empty message has the terminator as its first character and stays empty. find then
    // succeeds at position 0, so such a case accepts any text; the check above still demands that
    // there is one.
    const std::string expected = c.message[0] == '/' ? dir + c.message : c.message;
    EXPECT_NE(host.messages[0].find(expected), std::string::npos) << host.messages[0];
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(platform.timerSource.pending, nullptr);
    // The end is reported even though the recording never began, so that the main dialog can
    // return to idle.
    ASSERT_TRUE(host.ended);
    EXPECT_TRUE(host.resultLine.empty());
}

const StartFailureCase StartFailures[] = {
    {"zeroWidth", [](FakeSettings& s, FakePlatform&, const std::string&) { s.start.width = 0; },
     ""},
    {"negativeHeight",
     [](FakeSettings& s, FakePlatform&, const std::string&) { s.start.height = -1; }, ""},
    {"zeroRate", [](FakeSettings& s, FakePlatform&, const std::string&) { s.start.fps = 0; }, ""},
    {"negativePlayRate",
     [](FakeSettings& s, FakePlatform&, const std::string&) { s.start.fpsPlay = -5; }, ""},
    {"unwritable",
     [](FakeSettings& s, FakePlatform&, const std::string& dir) {
         s.start.aviFileName = dir + "/missing/folder/rec.avi";
     },
     ""},
    // The reserve file cannot be made: the message names the recording (and nothing more,
    // ReserveFileFailureNamesTheRecordingNotTheReserve).
    {"reserveFile",
     [](FakeSettings& s, FakePlatform&, const std::string& dir) {
         s.start.aviFileName = dir + "/missing/rec.avi";
     },
     "/missing/rec0001.avi"},
    // The output's own text is shown, and the reserve file is removed.
    {"outputCreation",
     [](FakeSettings&, FakePlatform& p, const std::string&) { p.outputFails = true; },
     "Cannot create"},
    // Without numbering an existing file is replaced: gone even when the start then fails.
    {"existingFileReplaced",
     [](FakeSettings& s, FakePlatform& p, const std::string& dir) {
         s.start.incFilename = false;
         // The temporary stream is closed at the end of this statement, so the file is complete
         // before the start looks at it.
         std::ofstream(dir + "/rec.avi") << "old";
         p.outputFails = true;
     },
     "Cannot create"},
    {"compressorWillNotOpen",
     [](FakeSettings& s, FakePlatform&, const std::string&) {
         s.start.compressor = makeFourCC("XVID");
     },
     "Couldn't open video compressor"},
    {"compressorWillNotStart",
     [](FakeSettings& s, FakePlatform& p, const std::string&) {
         s.start.compressor = FourCCMsvc;
         // The compressor can be opened here, which takes the start past the previous case's
         // failure to the point where compression begins.
         p.service.available[FourCCMsvc] = true;
         p.service.beginOk = false;
     },
     "Couldn't start video compression"},
};

// GoogleTest builds the test names from this text, so the names in the table must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StartFailureTest, ::testing::ValuesIn(StartFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Without numbering, whatever bears the recording's name is replaced. The folder is empty, and a
// plain remove would delete an empty folder too, so the start has to tell it from a file.
TEST_F(RecorderTest, AFolderBearingTheRecordingsNameIsNeverRemoved) {
    settings.start.incFilename = false;
    settings.start.aviFileName = dir + "/rec.avi";
    fs::create_directory(dir + "/rec.avi");
    EXPECT_FALSE(recorder.StartRecording(StartMode::Record));
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(fs::is_directory(dir + "/rec.avi"));
}

TEST_F(RecorderTest, ReserveFileFailureNamesTheRecordingNotTheReserve) {
    settings.start.aviFileName = dir + "/missing/rec.avi";
    EXPECT_FALSE(recorder.StartRecording(StartMode::Record));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find(dir + "/missing/rec0001.avi"), std::string::npos);
    EXPECT_EQ(host.messages[0].find(".bak"), std::string::npos) << host.messages[0];
}

TEST_F(RecorderTest, ResourceFormatsTakeOnlyTheArgumentsPassed) {
    // A damaged or hostile resource string must not read arguments that do not exist.
    host.strings[StringId::ReserveFileFailed] = "%s %s %n %x %% %d";
    settings.start.aviFileName = dir + "/missing/rec.avi";
    EXPECT_FALSE(recorder.StartRecording(StartMode::Record));
    ASSERT_EQ(host.messages.size(), 1u);
    // Conversions without an argument (and %n, never) stay as they stand.
    EXPECT_EQ(host.messages[0], dir + "/missing/rec0001.avi %s %n %x % %d");
}

// A recording without frames is not kept: the output and the reserve file are both gone, and no
// result line is shown.
TEST_F(RecorderTest, StoppingBeforeAnyFrameDeletesTheFile) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    recorder.StopRecording();
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(host.resultLine.empty());
    EXPECT_EQ(host.ended->frameCount, 0);
}

TEST_F(RecorderTest, MsvcOnA32BitScreenGets24BitFramesAndTheDefaultIsMsvc) {
    settings.start.compressor = 0;  // default by depth
    platform.service.available[FourCCMsvc] = true;
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    ASSERT_NE(platform.service.last, nullptr);
    // Byte 14 of a BITMAPINFOHEADER is the low byte of its bit count and byte 16 the first of its
    // compression code. The first shows what the compressor is fed, the second whose format the
    // stream got.
    EXPECT_EQ(platform.service.last->inputFormat[14], 24);
    EXPECT_EQ(platform.log->header->handler, FourCCMsvc);
    EXPECT_EQ(platform.log->formats.front()[16], 'T');  // the compressor's output format
    ticks(2);
    recorder.StopRecording();
    ASSERT_EQ(platform.log->chunks.size(), 2u);
    // The chunks hold what the fake compressor returned. A raw 24-bit frame would have 64 * 48 * 3
    // = 9216 bytes.
    EXPECT_EQ(platform.log->chunks[0].data.size(), 16u);
    EXPECT_EQ(platform.log->formats.size(), 1u);  // no palette, no further format
}

// Stored settings reach the recorder unchecked; the ends of the 32-bit range must record
// (black, the area is off the screen) without arithmetic overflowing on the way.
TEST_F(RecorderTest, AnAreaAtTheEndOfTheCoordinateRangeRecordsBlackFrames) {
    for (const int32_t at : {INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(at);
        settings.capture.startX = at;
        settings.capture.startY = at;
        CursorImage cursor;
        cursor.width = 2;
        cursor.height = 2;
        cursor.argb.assign(4, 0xFFABCDEF);
        platform.pointerSource.cursor = cursor;
        // With the pointer at the other end of the range, the distance between pointer and area
        // does not fit in 32 bits. The held button and the largest star size take the starburst's
        // arithmetic to its limit as well.
        const int32_t opposite = at == INT32_MAX ? INT32_MIN : INT32_MAX;
        platform.pointerSource.state = PointerState{opposite, opposite, true, false, 0};
        settings.capture.addStarburst = true;
        settings.capture.starSize = INT32_MAX;
        // Emptied in both rounds so that the count of two below covers one recording.
        platform.log->chunks.clear();
        ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
        ticks(2);
        recorder.StopRecording();
        ASSERT_EQ(platform.log->chunks.size(), 2u);
        for (const Chunk& chunk : platform.log->chunks) {
            EXPECT_TRUE(std::all_of(chunk.data.begin(), chunk.data.end(),
                                    [](uint8_t b) { return b == 0; }));
        }
    }
}

// The quality is the setting times 100, as 75 gives 7500, and it ends at 10000. Multiplying
// INT32_MAX by 100 would overflow 32 bits, so the setting has to be limited before that.
TEST_F(RecorderTest, AStoredCompressBeyondTheRangeGivesTheBestQuality) {
    settings.start.compressor = 0;
    platform.service.available[FourCCMsvc] = true;
    settings.start.compress = INT32_MAX;
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    ASSERT_NE(platform.service.last, nullptr);
    EXPECT_EQ(platform.service.last->quality, 10000);
    recorder.StopRecording();
}

TEST_F(RecorderTest, CompressorWithoutDataStopsWithAMessage) {
    settings.start.compressor = FourCCMsvc;
    platform.service.available[FourCCMsvc] = true;
    platform.service.giveNoData = true;
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    ticks(1);
    // The test has not called StopRecording. The writer's failure came back as a report through
    // settle() and the recorder stopped itself.
    EXPECT_EQ(recorder.recordingState(), RecordingState::Idle);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "video compression failure");
}

// A failure while recording: the recording stops with the one message, what was written before
// stays in a closed file, and no tick is left armed.
struct RecordingFailureCase {
    const char* name;
    void (*arrange)(FakeSettings&, FakePlatform&);  // before the start
    // Also the expected frame count and number of chunks at the end, so the frame that fails must
    // not be counted.
    int goodFrames;                                 // written before the failure
    void (*fail)(FakePlatform&);
    const char* message;
};

class RecordingFailureTest : public RecorderTest,
                             public ::testing::WithParamInterface<RecordingFailureCase> {};

TEST_P(RecordingFailureTest, StopsWithTheMessageAndKeepsWhatWasWritten) {
    const RecordingFailureCase& c = GetParam();
    c.arrange(settings, platform);
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    ticks(c.goodFrames);
    c.fail(platform);
    // The failure may surface on the timer tick or later through the writer's report, so a few
    // more ticks are allowed. The loop ends early once no tick is armed.
    for (int i = 0; i < 4 && platform.timerSource.fire(); ++i) pump();
    EXPECT_EQ(recorder.recordingState(), RecordingState::Idle);
    EXPECT_EQ(platform.timerSource.pending, nullptr);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find(c.message), std::string::npos) << host.messages[0];
    ASSERT_TRUE(host.ended);
    EXPECT_EQ(host.ended->frameCount, c.goodFrames);
    EXPECT_EQ(platform.log->chunks.size(), size_t(c.goodFrames));
    EXPECT_TRUE(platform.log->closed);
}

const RecordingFailureCase RecordingFailures[] = {
    {"compressorGivesNoData",
     [](FakeSettings& s, FakePlatform& p) {
         s.start.compressor = FourCCMsvc;
         p.service.available[FourCCMsvc] = true;
         p.service.giveNoData = true;
     },
     0, [](FakePlatform&) {}, "video compression failure"},
    {"writeFails", [](FakeSettings&, FakePlatform&) {}, 2,
     [](FakePlatform& p) { p.log->failAfterChunks = 2; }, "disk full"},
    {"screenCannotBeCopied", [](FakeSettings&, FakePlatform&) {}, 3,
     [](FakePlatform& p) { p.screen->failGrabs = true; }, "screen could not be copied"},
};

// As with the start failures, the name field becomes part of the test's name and has to be unique.
INSTANTIATE_TEST_SUITE_P(Cases, RecordingFailureTest, ::testing::ValuesIn(RecordingFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderTest, PaletteScreenFramesCarryTheColourTableAndFollowChanges) {
    platform.screenTemplate.bits = 8;
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    ASSERT_EQ(platform.log->formats.size(), 1u);
    // A 40-byte header followed by 256 colours of 4 bytes each. Pixels are one byte here, so a
    // frame is 64 * 48 = 3072 bytes.
    EXPECT_EQ(platform.log->formats[0].size(), 40u + 1024u);
    EXPECT_EQ(platform.log->header->handler, FourCCDib);
    ticks(2);
    // The colour cells change: the next written frame brings a new format.
    platform.screen->palette.assign(256, PaletteEntry{1, 2, 3, 0});
    platform.screen->palVersion = 2;
    // Two frames follow the change but one new format is expected, so the second must not send the
    // same colours again.
    ticks(2);
    recorder.StopRecording();
    ASSERT_EQ(platform.log->chunks.size(), 4u);
    EXPECT_EQ(platform.log->chunks[0].data.size(), 64u * 48u);
    // Start, first frame, first frame after the change.
    ASSERT_EQ(platform.log->formats.size(), 3u);
    const std::vector<uint8_t>& changed = platform.log->formats[2];
    // Entry 7 of the colour table starts 4 * 7 bytes after the 40-byte header.
    EXPECT_EQ(changed[40 + 4 * 7 + 0], 1);  // blue, green, red, 0
    EXPECT_EQ(changed[40 + 4 * 7 + 1], 2);
    EXPECT_EQ(changed[40 + 4 * 7 + 2], 3);
}

// With a compressor in between, new colours have two destinations: the compressor, which must know
// them before it takes the next frame, and the stream format, which keeps the compressor's header
// and gets the new table.
TEST_F(RecorderTest, APaletteChangeReachesTheCompressorAndTheStreamFormat) {
    platform.screenTemplate.bits = 8;
    settings.start.compressor = 0;  // the default at 8 bits: MRLE
    platform.service.available[FourCCMrle] = true;
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    EXPECT_EQ(platform.log->header->handler, FourCCMrle);
    ticks(1);
    platform.screen->palette.assign(256, PaletteEntry{9, 8, 7, 0});
    platform.screen->palVersion = 5;
    ticks(1);
    FakeCompressor* c = platform.service.last;  // alive until the stop
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->palettes.size(), 2u);  // the start colours with the first frame, then the change
    EXPECT_EQ(c->palettes[1][4 * 3 + 0], 9);
    EXPECT_EQ(c->palettes[1][4 * 3 + 2], 7);
    recorder.StopRecording();
    const std::vector<uint8_t>& last = platform.log->formats.back();
    EXPECT_EQ(last[16], 'T');        // still the compressor's format ...
    EXPECT_EQ(last[40 + 4 * 3], 9);  // ... with the new colours
}

TEST_F(RecorderTest, WindowIsHiddenAndShownAgainPerWndHide) {
    settings.start.wndHide = toInt(WndHideMode::Hide);
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    recorder.StopRecording();
    EXPECT_EQ(host.actions, (std::vector<WindowAction>{WindowAction::Minimize, WindowAction::Hide,
                                                       WindowAction::RestoreAndActivate}));
    // Cleared so that the second comparison starts from an empty list.
    host.actions.clear();
    ASSERT_TRUE(recorder.StartRecording(StartMode::Paused));  // paused: minimised only
    recorder.StopRecording();
    EXPECT_EQ(host.actions, (std::vector<WindowAction>{WindowAction::Minimize,
                                                       WindowAction::RestoreAndActivate}));
}

// The frame count is still reported to the host, but no result is shown and the window is not
// brought back as the last action.
TEST_F(RecorderTest, ExitAfterRecordingShowsNoResultLine) {
    settings.start.exitAfterRecording = true;
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    ticks(2);
    recorder.StopRecording();
    EXPECT_EQ(host.ended->frameCount, 2);
    EXPECT_TRUE(host.resultLine.empty());
    EXPECT_TRUE(host.actions.empty() || host.actions.back() != WindowAction::RestoreAndActivate);
}

// Delays are measured against a fixed grid of 100 ms, so an early or late tick does not shift
// those after it. The first tick comes at 108 ms and the next is due 90 ms later, at 198. It fires
// 6 ms early, at 192, and the following delay of 108 leads to 300.
TEST_F(RecorderTest, LateTicksAreCaughtUp) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    ASSERT_TRUE(platform.timerSource.fire(8));
    EXPECT_EQ(platform.timerSource.delays.back(), 90);
    ASSERT_TRUE(platform.timerSource.fire(-6));  // at 192 ms: 8 ms early against the grid
    EXPECT_EQ(platform.timerSource.delays.back(), 108);
}

}  // namespace
