/*
 * Drives a sound recorder through recordings on a fake input and checks what reaches its output.
 * Bytes fed to the fake driver return as queue messages; dispatching one turns the filled buffer
 * into a block, whose own message then gets it written. A test that captures therefore sets the
 * format and the output first, starts capture, feeds bytes and empties the queue before it looks
 * at the output. The cases cover pausing, silence frames, clicks, failed writes, a lost or absent
 * server and buffer reuse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "AllocationCount.h"
#include "FakeWaveInDriver.h"
#include "audio/SampleMixer.h"
#include "audio/SoundRecorder.h"
#include "audio/SoundTrackOutput.h"

namespace zentrel {
namespace {

// Keeps a copy of each chunk and adds up the samples. With failNext set, the next write throws
// before anything is stored, so a failed chunk shows in neither chunks nor samplesWritten, and the
// flag clears itself so that later writes succeed.
class ChunkLog : public SoundTrackOutput {
public:
    void writeChunk(uint32_t, const void* data, uint32_t bytes, uint32_t samples) override {
        if (failNext) {
            failNext = false;
            throw "Write failure";
        }
        const auto* p = static_cast<const uint8_t*>(data);
        chunks.emplace_back(p, p + bytes);
        samplesWritten += samples;
    }
    std::vector<std::vector<uint8_t>> chunks;
    uint64_t samplesWritten = 0;
    bool failNext = false;
};

// A recording's sound driven the way the recorder drives it, on a fake input.
class SoundRecorderLife : public testing::Test {
protected:
    // Routes messages as the tests need them: wave messages go to the recorder, block messages
    // leave their outcome in results, and clicks start the click sound.
    SoundRecorderLife() : sound(driver, queue, ZENTREL_BIN_DIR) {
        queue.setDispatcher([this](const WindowMessage& m) -> intptr_t {
            if (m.target == WindowId::WaveWnd) return sound.onWaveMessage(m);
            if (CZtWaveNotifyObj::isBlockMessage(m)) results.push_back(sound.onBlockMessage(m));
            if (m.message == msg::WM_HOOK_CLICK) sound.triggerClickSound(m.wParam);
            return 0;
        });
    }

    // Loops until a call dispatches nothing, because handling a returned buffer posts a further
    // message for its block.
    void pump() {
        while (queue.dispatchPending() > 0) {
        }
    }

    // Feeds one repeated byte value and empties the queue, so blocks completed by these bytes have
    // been handled on return. The default 0 is silence for 16-bit sound only; 8-bit silence is
    // 128.
    void feed(std::size_t bytes, uint8_t value = 0) {
        const std::vector<uint8_t> data(bytes, value);
        driver.feed(data.data(), data.size());
        pump();
    }

    // The queue and driver come before the recorder, which is constructed from them, so they are
    // also destroyed after it.
    MessageQueue queue;
    test::FakeWaveInDriver driver;
    SoundRecorder sound;
    ChunkLog output;
    // One entry for each dispatched block message, in order; what writeSilenceFrame returns is not
    // added here.
    std::vector<SoundWriteResult> results;
};

TEST_F(SoundRecorderLife, StartedPausedThenResumedPausedWithSingleFrameAndStopped) {
    ASSERT_TRUE(sound.prepareWaveFormat(22050, 16));
    sound.setOutput(&output);
    sound.loadClickSounds(100);
    ASSERT_TRUE(sound.startCapture(false));
    feed(1000);
    // Bytes that arrive while capture is paused never reach the track.
    EXPECT_EQ(output.samplesWritten, 0u);
    sound.resumeCapture();
    feed(16384 + 1000);
    sound.pauseCapture();
    // The pause leaves messages in the queue, so the sample count is complete only after they are
    // dispatched.
    pump();
    EXPECT_EQ(output.samplesWritten, (16384u + 1000u) / 2);
    ASSERT_EQ(sound.writeSilenceFrame(15), SoundWriteResult::Written);
    // One frame at 15 fps lasts 22050 / 15 = 1470 samples, which is 2940 bytes at 16 bits.
    EXPECT_EQ(output.chunks.back(), std::vector<uint8_t>(2940, 0));
    sound.resumeCapture();
    feed(3000);
    sound.stopCapture();
    sound.endRecording();
    // Nothing is pumped after the stop, so the recorder itself must have written the last samples
    // by now: 20384 captured bytes make 10192 samples, plus 1470 of the silence frame, 11662 in
    // all.
    EXPECT_EQ(output.samplesWritten, (16384u + 1000u + 3000u) / 2 + 1470u);
    EXPECT_FALSE(sound.device()->isOpen());
    EXPECT_FALSE(sound.track().voice(ClickEdge::Press).sound);
}

// Checks each chunk holds one byte value, the chunk's index, without keeping anything (so the
// output allocates nothing itself).
class IndexedChunkCheck : public SoundTrackOutput {
public:
    void writeChunk(uint32_t, const void* data, uint32_t bytes, uint32_t) override {
        const auto* p = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < bytes; ++i) {
            // The expected value wraps at 256 just as the fed value does: chunk 300 must hold 44.
            if (p[i] != uint8_t(chunks)) ++wrongBytes;
        }
        ++chunks;
    }
    uint32_t chunks = 0;
    uint64_t wrongBytes = 0;
};

// In steady state the sound's memory goes round: the buffers the input fills are the ones
// whose blocks have been written, and blocks are not made anew, so a long recording does not
// allocate for every block. Every block still carries its own samples, not those of an
// earlier round of its buffer.
TEST_F(SoundRecorderLife, BlocksInSteadyStateAllocateNothing) {
    ASSERT_TRUE(sound.prepareWaveFormat(22050, 16));
    IndexedChunkCheck check;
    sound.setOutput(&check);
    ASSERT_TRUE(sound.startCapture(true));
    // Taken from the first buffer the recorder queued, so that each feed fills exactly one block;
    // it must be read before the list is cleared.
    const uint32_t blockBytes = driver.added.front();
    std::vector<uint8_t> samples(blockBytes);
    driver.added.clear();
    const auto feedBlock = [&](int index) {
        std::fill(samples.begin(), samples.end(), uint8_t(index));
        driver.feed(samples.data(), samples.size());
        pump();
        // Clearing keeps the vector's capacity, so the fake driver's own list does not grow and
        // add to the allocations counted.
        driver.added.clear();
    };
    // Warm-up rounds let buffers and containers reach their working size before counting starts.
    for (int i = 0; i < 20; ++i) feedBlock(i);
    constexpr int SteadyBlocks = 400;
    const long before = test::allocationCount();
    for (int i = 20; i < 20 + SteadyBlocks; ++i) feedBlock(i);
    const long allocations = test::allocationCount() - before;
    std::printf("allocations per block in steady state: %.3f\n",
                double(allocations) / SteadyBlocks);
    // Fewer than 40 allocations for 400 blocks. The margin leaves room for results, which gains an
    // entry per block and reallocates now and then as it grows.
    EXPECT_LT(allocations, SteadyBlocks / 10);
    EXPECT_EQ(check.chunks, 20u + SteadyBlocks);
    EXPECT_EQ(check.wrongBytes, 0u);
    sound.stopCapture();
    sound.endRecording();
    // The pool of spare buffers has to stay bounded however many blocks went round.
    EXPECT_LE(sound.device()->spareBuffers(), std::size_t{2 * CWaveInDevice::QueuedBuffers});
}

// fillsToStop is the expected outcome: true only when the server was lost and capture was not
// paused before the stop.
struct StopAfterLossCase {
    const char* name;
    bool serverLost;
    bool pausedAtStop;
    bool fillsToStop;
};

// SoundRecorderLife is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class SoundRecorderStopAfterLoss : public SoundRecorderLife,
                                   public testing::WithParamInterface<StopAfterLossCase> {};

// The input delivered one block two seconds ago and nothing since. When it lost its server on
// the way, the stop puts silence on the track up to the stop, so the sound is as long as the
// picture; otherwise (no loss, or paused since) the track ends with the sound it has.
TEST_P(SoundRecorderStopAfterLoss, FillsTheTrackUpToTheStopOnlyAfterALoss) {
    const StopAfterLossCase& c = GetParam();
    constexpr uint32_t RateHz = 22050;
    ASSERT_TRUE(sound.prepareWaveFormat(RateHz, 16));
    sound.setOutput(&output);
    ASSERT_TRUE(sound.startCapture(true));
    const int64_t videoStartUs = SoundTimeline::nowUs() - 2000000;
    sound.setVideoStart(videoStartUs);
    const uint32_t blockBytes = driver.added.front();
    // The block is stamped with the video's start, so no leading gap is written and the track
    // holds exactly the block's samples.
    driver.nextCaptureTimeUs = videoStartUs;
    feed(blockBytes);
    ASSERT_EQ(output.samplesWritten, blockBytes / 2);
    driver.serverLosses = c.serverLost ? 1 : 0;
    if (c.pausedAtStop) sound.pauseCapture();
    // The stop reads the clock somewhere between these two readings, which gives the lower and
    // upper bounds for the track's length. Two seconds at 22050 Hz are 44100 samples; the extra
    // one above allows for rounding.
    const int64_t beforeStopUs = SoundTimeline::nowUs();
    sound.stopCapture();
    const int64_t afterStopUs = SoundTimeline::nowUs();
    // A loss is reported even when a later pause keeps the track from being filled.
    EXPECT_EQ(sound.soundInterrupted(), c.serverLost);
    if (!c.fillsToStop) {
        EXPECT_EQ(output.samplesWritten, blockBytes / 2);
        return;
    }
    EXPECT_GE(output.samplesWritten, uint64_t(beforeStopUs - videoStartUs) * RateHz / 1000000);
    EXPECT_LE(output.samplesWritten, uint64_t(afterStopUs - videoStartUs) * RateHz / 1000000 + 1);
    // All samples beyond the one delivered block must be counted as gap.
    EXPECT_EQ(sound.track().gapSamplesWritten(), output.samplesWritten - blockBytes / 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundRecorderStopAfterLoss,
                         testing::Values(StopAfterLossCase{"Lost", true, false, true},
                                         StopAfterLossCase{"NotLost", false, false, false},
                                         StopAfterLossCase{"LostThenPaused", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundRecorderLife, ClicksWaitingInTheQueueSoundInTheNextBlock) {
    ASSERT_TRUE(sound.prepareWaveFormat(11025, 8));
    sound.setOutput(&output);
    sound.loadClickSounds(100);
    ASSERT_TRUE(sound.track().voice(ClickEdge::Press).sound);
    ASSERT_TRUE(sound.startCapture(true));
    // Posted before the input is fed, so it stands ahead of the buffer's message in the queue.
    queue.post({WindowId::MainDialog, msg::WM_HOOK_CLICK, msg::WM_LBUTTONDOWN, 0});
    const std::vector<uint8_t> quiet(4096, 128);
    driver.feed(quiet.data(), quiet.size());
    // The block's message is behind the click: writing it takes the click
    // out of the queue first, so the press sound starts at sample 0.
    pump();
    sound.stopCapture();
    ASSERT_FALSE(output.chunks.empty());
    const auto& press = sound.track().voice(ClickEdge::Press);
    // -1 means the voice is not playing: the press sound began and ended within this block of 4096
    // samples, about 0.37 s at 11025 Hz.
    EXPECT_EQ(press.position, -1);
    int changed = 0;
    // The input is pure 8-bit silence, so a byte other than 128 comes from the mixed click.
    for (uint8_t b : output.chunks[0]) changed += b != 128;
    EXPECT_GT(changed, 50);
}

TEST_F(SoundRecorderLife, AFailedWriteIsReportedOnceAndLaterBlocksAreDiscarded) {
    ASSERT_TRUE(sound.prepareWaveFormat(11025, 8));
    sound.setOutput(&output);
    ASSERT_TRUE(sound.startCapture(true));
    output.failNext = true;
    // At this format a block is 4096 bytes, so this makes three blocks and three results.
    feed(4096 * 3);
    sound.stopCapture();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], SoundWriteResult::Failed);
    EXPECT_EQ(results[1], SoundWriteResult::Discarded);
    EXPECT_EQ(results[2], SoundWriteResult::Discarded);
    EXPECT_EQ(sound.writeSilenceFrame(10), SoundWriteResult::Discarded);
    // failNext was cleared by the first block, so a further write would have succeeded and been
    // logged; an empty list shows the output was not called again.
    EXPECT_TRUE(output.chunks.empty());
    // The next recording starts clean.
    sound.setOutput(&output);
    // Setting the output ends the discarding, even when it is the same object.
    EXPECT_EQ(sound.writeSilenceFrame(10), SoundWriteResult::Written);
}

TEST_F(SoundRecorderLife, RefusedFormatKeepsThePreviousOne) {
    ASSERT_TRUE(sound.prepareWaveFormat(44100, 16));
    EXPECT_FALSE(sound.prepareWaveFormat(48000, 16));
    // The recorder and its track each report a format, and a refusal must leave both unchanged so
    // that they still agree.
    EXPECT_EQ(sound.waveFormat().samplesPerSec, 44100u);
    EXPECT_EQ(sound.track().format().samplesPerSec, 44100u);
}

TEST_F(SoundRecorderLife, NoInputMeansAnEmptyTrackAndNoComplaint) {
    driver.serverReachable = false;
    ASSERT_TRUE(sound.prepareWaveFormat(22050, 16));
    sound.setOutput(&output);
    // After a failed start, pause, resume, stop and end must still be harmless calls that write
    // nothing.
    EXPECT_FALSE(sound.startCapture(true));
    sound.pauseCapture();
    sound.resumeCapture();
    sound.stopCapture();
    sound.endRecording();
    EXPECT_TRUE(output.chunks.empty());
    EXPECT_TRUE(results.empty());
}

TEST(SoundRecorderRouting, TakesItsOwnMessagesAndLeavesTheRest) {
    MessageQueue queue;
    test::FakeWaveInDriver driver;
    SoundRecorder sound(driver, queue, ZENTREL_BIN_DIR);
    ChunkLog output;
    std::vector<SoundMessage> seen;
    bool recording = true;
    // Sends each message through handleMessage, the recorder's own routing, instead of the
    // fixture's. The recording flag is captured by reference, so changing it later affects
    // messages dispatched from then on.
    queue.setDispatcher([&](const WindowMessage& m) -> intptr_t {
        seen.push_back(sound.handleMessage(m, recording));
        return 0;
    });
    ASSERT_TRUE(sound.prepareWaveFormat(11025, 8));
    sound.setOutput(&output);
    sound.loadClickSounds(100);
    ASSERT_TRUE(sound.startCapture(true));
    const std::vector<uint8_t> quiet(4096, 128);
    driver.feed(quiet.data(), quiet.size());
    // These two are posted while the returned buffer still waits, so they come ahead of the block
    // made from it, and the block's Handled is last.
    queue.post({WindowId::MainDialog, msg::WM_TIMER, msg::TimerFrameReady, 0});
    queue.post({WindowId::MainDialog, msg::WM_HOTKEY, 1, 0});
    while (queue.dispatchPending() > 0) {
    }
    // The returned buffer, then the block it became, then the frame loop's
    // and the hot key's messages, which are not the sound's.
    EXPECT_EQ(seen, (std::vector<SoundMessage>{SoundMessage::Handled, SoundMessage::NotSound,
                                               SoundMessage::NotSound, SoundMessage::Handled}));
    EXPECT_EQ(output.samplesWritten, 4096u);

    // Clicks count only while recording.
    recording = false;
    sound.handleMessage({WindowId::MainDialog, msg::WM_HOOK_CLICK, msg::WM_LBUTTONDOWN, 0}, false);
    // A press that is accepted puts the voice at position 0; an ignored one leaves it at -1.
    EXPECT_EQ(sound.track().voice(ClickEdge::Press).position, -1);
    sound.handleMessage({WindowId::MainDialog, msg::WM_HOOK_CLICK, msg::WM_LBUTTONDOWN, 0}, true);
    EXPECT_EQ(sound.track().voice(ClickEdge::Press).position, 0);

    // The recording flag is still false here: it holds back clicks, but blocks are still written
    // and a failure is still reported.
    output.failNext = true;
    driver.feed(quiet.data(), quiet.size());
    seen.clear();
    while (queue.dispatchPending() > 0) {
    }
    EXPECT_EQ(seen.back(), SoundMessage::WriteFailed);
    sound.stopCapture();
}

TEST(SoundRecorder, ProgramFolderHoldsThisProgram) {
    const auto folder = SoundRecorder::programFolder();
    // Passes only if the returned folder has an entry named audio_tests, so it depends on the name
    // the test program is built under.
    EXPECT_TRUE(std::filesystem::exists(folder / "audio_tests"));
}

}  // namespace
}  // namespace zentrel
