/*
 * Checks the sound track writer and its sample mixing by feeding it blocks of known constant
 * samples and comparing the chunks that come out. A test sets a format first, then click sounds
 * and an output, and then writes blocks, with mouse messages handed over as an array, through a
 * queue or by a direct trigger. RecordingOutput stands at the far end and keeps each chunk, while
 * voice() shows how far a click has played between writes. There a position of -1 means idle, 0
 * means due to start, and a larger value is the next click sample to mix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/SampleMixer.h"
#include "audio/SoundTrack.h"
#include "audio/SoundTrackOutput.h"

namespace zentrel {
namespace {

// One write as the output received it. The bytes are a copy, so they can still be read after the
// track has let go of its block.
struct Chunk {
    uint32_t flags;
    std::vector<uint8_t> bytes;
    uint32_t samples;
};

class RecordingOutput : public SoundTrackOutput {
public:
    // The failure switches are tested before anything is stored, so a failed write leaves no chunk
    // behind. The two throws differ in type, a C string and an int, because a handler for one
    // would not catch the other.
    void writeChunk(uint32_t flags, const void* data, uint32_t bytes, uint32_t samples) override {
        if (failWith != nullptr) throw failWith;
        if (failWithCode) throw 2;
        const auto* p = static_cast<const uint8_t*>(data);
        chunks.push_back({flags, std::vector<uint8_t>(p, p + bytes), samples});
    }
    std::vector<Chunk> chunks;
    const char* failWith = nullptr;
    bool failWithCode = false;
};

// Describes mono sound: blockAlign covers a single sample, so 22050 Hz at 16 bits gives 2 bytes
// per block and 44100 bytes per second.
WaveFormat pcm(int rateHz, int bits) {
    WaveFormat f;
    f.samplesPerSec = static_cast<uint32_t>(rateHz);
    f.bitsPerSample = static_cast<uint16_t>(bits);
    f.blockAlign = static_cast<uint16_t>(bits / 8);
    f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
    return f;
}

// A flat click makes mixing easy to read: wherever it plays, the output is shifted by exactly
// `value`, and where it stops the block's own value returns.
ClickSound constant16(uint32_t count, int16_t value) {
    ClickSound s;
    s.bitsPerSample = 16;
    s.sampleCount = count;
    s.bytes.resize(2 * count);
    for (uint32_t i = 0; i < count; ++i) writeSample16(s.bytes.data(), i, value);
    return s;
}

// The byte size is twice the sample count because samples are 16 bits wide; both figures are
// passed on, and a block of 8-bit samples has to be built separately.
std::unique_ptr<CWaveBlock> block16(uint32_t samples, int16_t value = 0) {
    auto block =
        std::make_unique<CWaveBlock>(CWaveBlock::allocateBuffer(2 * samples), 2 * samples, samples);
    for (uint32_t i = 0; i < samples; ++i) writeSample16(block->data(), i, value);
    return block;
}

// Trusts the chunk's own sample count for the length, so it suits 16-bit chunks only; an 8-bit
// chunk would be read past its end.
std::vector<int> samples16(const Chunk& chunk) {
    std::vector<int> out(chunk.samples);
    for (uint32_t i = 0; i < chunk.samples; ++i) out[i] = readSample16(chunk.bytes.data(), i);
    return out;
}

// Plain ints hold the inputs of both widths; each test narrows them to its own sample type before
// mixing.
struct MixCase {
    int a, b, expected;
};

class Mix16 : public testing::TestWithParam<MixCase> {};
TEST_P(Mix16, Saturates) {
    const auto c = GetParam();
    EXPECT_EQ(mixSaturated16(static_cast<int16_t>(c.a), static_cast<int16_t>(c.b)), c.expected);
}
// 30000 + 10000 is 40000, which must stop at 32767 instead of wrapping round to a negative sample.
// The last two rows step over each limit by just one.
INSTANTIATE_TEST_SUITE_P(Figures, Mix16,
                         testing::Values(MixCase{30000, 10000, 32767},
                                         MixCase{-30000, -10000, -32768}, MixCase{1000, -300, 700},
                                         MixCase{32767, 1, 32767}, MixCase{-32768, -1, -32768}));

class Mix8 : public testing::TestWithParam<MixCase> {};
// Unsigned 8-bit sound rests at 128, so the middle is subtracted once from the sum: 150 + 100 -
// 128 = 122. Likewise 200 + 200 - 128 = 272 is held at 255, and 20 + 20 - 128 = -88 at 0.
TEST_P(Mix8, SaturatesAroundTheMiddle) {
    const auto c = GetParam();
    EXPECT_EQ(mixSaturated8(static_cast<uint8_t>(c.a), static_cast<uint8_t>(c.b)), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Figures, Mix8,
                         testing::Values(MixCase{200, 200, 255}, MixCase{20, 20, 0},
                                         MixCase{128, 128, 128}, MixCase{150, 100, 122},
                                         MixCase{128, 255, 255}, MixCase{0, 128, 0}));

class SoundTrackClicks : public testing::Test {
protected:
    // The format has to come before any click sound, since a click whose sample width differs from
    // the track's is not taken.
    void SetUp() override {
        track.setFormat(pcm(22050, 16));
        track.setOutput(&output);
    }
    SoundTrack track;
    RecordingOutput output;
};

TEST_F(SoundTrackClicks, PressEndingInsideABlockPutsTheReleaseIntoTheNext) {
    track.setClickSound(ClickEdge::Press, constant16(2000, 100));
    track.setClickSound(ClickEdge::Release, constant16(300, -50));
    const uint32_t clicks[] = {msg::WM_LBUTTONDOWN, msg::WM_LBUTTONUP};
    ASSERT_EQ(track.writeAudioBlock(block16(4096, 7), clicks), SoundWriteResult::Written);
    ASSERT_EQ(output.chunks.size(), 1u);
    const auto first = samples16(output.chunks[0]);
    EXPECT_EQ(output.chunks[0].bytes.size(), 8192u);
    EXPECT_EQ(output.chunks[0].samples, 4096u);
    EXPECT_EQ(output.chunks[0].flags, 1u);
    // The block's 7 plus the click's 100.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(first[i], 107) << i;
    // The release may start only at 2000 + 10 x 2000 = 22000: beyond this block.
    for (int i = 2000; i < 4096; ++i) ASSERT_EQ(first[i], 7) << i;
    // The press has ended and is idle again, while the release is already due but has not played a
    // sample.
    EXPECT_EQ(track.voice(ClickEdge::Press).position, -1);
    EXPECT_EQ(track.voice(ClickEdge::Release).position, 0);

    // So it starts at the first sample of the next block.
    ASSERT_EQ(track.writeAudioBlock(block16(4096, 7)), SoundWriteResult::Written);
    ASSERT_EQ(output.chunks.size(), 2u);
    const auto second = samples16(output.chunks[1]);
    // 7 - 50 = -43 for the 300 samples of the release, after which the block's own 7 is left.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(second[i], -43) << i;
    for (int i = 300; i < 4096; ++i) ASSERT_EQ(second[i], 7) << i;
    EXPECT_EQ(track.voice(ClickEdge::Release).position, -1);
}

TEST_F(SoundTrackClicks, A4096ByteBlockAt16BitsIsWrittenAs2048Samples) {
    ASSERT_EQ(track.writeAudioBlock(block16(2048)), SoundWriteResult::Written);
    EXPECT_EQ(output.chunks[0].bytes.size(), 4096u);
    EXPECT_EQ(output.chunks[0].samples, 2048u);
    EXPECT_EQ(track.samplesWritten(), 2048u);
}

// The press is 5000 samples long and so outlasts both blocks of 2048. Since it does not end inside
// the second block, the release is not held back and both sound together from sample 0: 100 + 1 =
// 101.
TEST_F(SoundTrackClicks, PressGoingOnIntoTheNextBlockLetsTheReleaseStartAtOnce) {
    track.setClickSound(ClickEdge::Press, constant16(5000, 100));
    track.setClickSound(ClickEdge::Release, constant16(10, 1));
    const uint32_t press[] = {msg::WM_RBUTTONDOWN};
    track.writeAudioBlock(block16(2048), press);
    EXPECT_EQ(track.voice(ClickEdge::Press).position, 2048);
    const uint32_t release[] = {msg::WM_RBUTTONUP};
    track.writeAudioBlock(block16(2048), release);
    const auto second = samples16(output.chunks[1]);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(second[i], 101) << i;
    for (int i = 10; i < 2048; ++i) ASSERT_EQ(second[i], 100) << i;
    EXPECT_EQ(track.voice(ClickEdge::Press).position, 4096);
    EXPECT_EQ(track.voice(ClickEdge::Release).position, -1);
}

// The press stands at sample 1000 of 3000 when another press message arrives; it goes back to 0
// rather than playing on or being layered over itself.
TEST_F(SoundTrackClicks, ANewPressRestartsThePressSound) {
    track.setClickSound(ClickEdge::Press, constant16(3000, 100));
    const uint32_t press[] = {msg::WM_LBUTTONDOWN};
    track.writeAudioBlock(block16(1000), press);
    EXPECT_EQ(track.voice(ClickEdge::Press).position, 1000);
    track.triggerClickSound(msg::WM_NCLBUTTONDOWN);
    EXPECT_EQ(track.voice(ClickEdge::Press).position, 0);
}

TEST_F(SoundTrackClicks, EightBitClicksMixAroundTheMiddle) {
    // Replaces the fixture's 16-bit format before the click is set, or the 8-bit click would be
    // refused.
    track.setFormat(pcm(8000, 8));
    ClickSound click;
    click.bitsPerSample = 8;
    click.sampleCount = 3;
    click.bytes = {200, 20, 138};
    track.setClickSound(ClickEdge::Press, click);
    auto block = std::make_unique<CWaveBlock>(CWaveBlock::allocateBuffer(4), 4, 4);
    // With 128 as the middle, 200 + 200 clips to 255, 20 + 20 clips to 0, and 118 + 138 - 128
    // gives 128. The fourth sample lies past the end of the three-sample click and stays as it
    // was.
    const uint8_t samples[] = {200, 20, 118, 128};
    std::copy(std::begin(samples), std::end(samples), block->data());
    const uint32_t press[] = {msg::WM_LBUTTONDOWN};
    track.writeAudioBlock(std::move(block), press);
    EXPECT_EQ(output.chunks[0].bytes, (std::vector<uint8_t>{255, 0, 128, 128}));
}

// Both flags false means that the message must start neither sound.
struct TriggerCase {
    uint32_t message;
    bool press;
    bool release;
};

class TriggerClickSound : public testing::TestWithParam<TriggerCase> {};

// No block is written, so a voice that was started still stands at 0 and one that was not stays at
// -1.
TEST_P(TriggerClickSound, StartsTheMatchingSoundOnly) {
    SoundTrack track;
    track.setFormat(pcm(22050, 16));
    track.setClickSound(ClickEdge::Press, constant16(10, 1));
    track.setClickSound(ClickEdge::Release, constant16(10, 1));
    track.triggerClickSound(GetParam().message);
    EXPECT_EQ(track.voice(ClickEdge::Press).position, GetParam().press ? 0 : -1);
    EXPECT_EQ(track.voice(ClickEdge::Release).position, GetParam().release ? 0 : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, TriggerClickSound,
    testing::Values(TriggerCase{0x201, true, false}, TriggerCase{0x204, true, false},
                    TriggerCase{0xA1, true, false}, TriggerCase{0xA4, true, false},
                    TriggerCase{0x202, false, true}, TriggerCase{0x205, false, true},
                    TriggerCase{0xA2, false, true}, TriggerCase{0xA5, false, true},
                    TriggerCase{0x203, false, false}, TriggerCase{0x206, false, false},
                    TriggerCase{0x207, false, false}, TriggerCase{0x208, false, false},
                    TriggerCase{0x200, false, false}));

// Without a loaded sound a trigger must leave the voice idle; a position of 0 would mark a click
// as due with nothing to play.
TEST(SoundTrack, TriggerWithoutSoundsStaysSilent) {
    SoundTrack track;
    track.triggerClickSound(msg::WM_LBUTTONDOWN);
    EXPECT_EQ(track.voice(ClickEdge::Press).position, -1);
}

// The expected length is the sample rate divided by the playback rate, with the fraction dropped:
// 11025 / 10 = 1102.5 gives 1102. Silence is 0 in 16-bit sound but 128 in 8-bit sound.
struct SilenceCase {
    int rateHz;
    int bits;
    double fpsPlay;
    uint32_t samples;
    uint8_t fill;
};

class WriteSilenceFrame : public testing::TestWithParam<SilenceCase> {};

TEST_P(WriteSilenceFrame, WritesOnePlaybackFrame) {
    const auto c = GetParam();
    SoundTrack track;
    RecordingOutput output;
    track.setFormat(pcm(c.rateHz, c.bits));
    track.setOutput(&output);
    ASSERT_EQ(track.writeSilenceFrame(c.fpsPlay), SoundWriteResult::Written);
    ASSERT_EQ(output.chunks.size(), 1u);
    EXPECT_EQ(output.chunks[0].flags, 1u);
    EXPECT_EQ(output.chunks[0].samples, c.samples);
    EXPECT_EQ(output.chunks[0].bytes, std::vector<uint8_t>(c.samples * c.bits / 8, c.fill));
}

INSTANTIATE_TEST_SUITE_P(Figures, WriteSilenceFrame,
                         testing::Values(SilenceCase{22050, 16, 15, 1470, 0},
                                         SilenceCase{11025, 8, 10, 1102, 128},
                                         SilenceCase{44100, 16, 30, 1470, 0},
                                         SilenceCase{8000, 8, 7, 1142, 128}));

// A rate of zero or below gives no frame length to divide by. That counts as success with nothing
// written, not as a failure.
TEST(SoundTrack, SilenceWithoutAPlaybackRateWritesNothing) {
    SoundTrack track;
    RecordingOutput output;
    track.setOutput(&output);
    EXPECT_EQ(track.writeSilenceFrame(0), SoundWriteResult::Written);
    EXPECT_EQ(track.writeSilenceFrame(-5), SoundWriteResult::Written);
    EXPECT_TRUE(output.chunks.empty());
}

// Exceptions from the output must end inside the track and come back as a result. A thrown string
// also becomes lastError(); a thrown int has no text, so only the result is checked for it.
TEST(SoundTrack, WriterFailuresAreReportedNotThrown) {
    SoundTrack track;
    RecordingOutput output;
    track.setFormat(pcm(22050, 16));
    track.setOutput(&output);
    output.failWith = "disk full";
    EXPECT_EQ(track.writeAudioBlock(block16(100)), SoundWriteResult::Failed);
    EXPECT_EQ(track.lastError(), "disk full");
    EXPECT_EQ(track.writeSilenceFrame(15), SoundWriteResult::Failed);
    output.failWith = nullptr;
    output.failWithCode = true;
    EXPECT_EQ(track.writeAudioBlock(block16(100)), SoundWriteResult::Failed);
}

// Both clicks are five samples long and the block only four, so the press does not end within it
// and the release starts alongside: 1000 + 1000 = 2000 throughout. The timer message between the
// two clicks must remain queued.
TEST(SoundTrack, PendingClicksAreTakenOutOfTheQueueAndOthersStay) {
    MessageQueue queue;
    queue.post({WindowId::MainDialog, msg::WM_HOOK_CLICK, msg::WM_LBUTTONDOWN, 0});
    queue.post({WindowId::MainDialog, msg::WM_TIMER, msg::TimerFrameReady, 0});
    queue.post({WindowId::MainDialog, msg::WM_HOOK_CLICK, msg::WM_LBUTTONUP, 0});
    SoundTrack track;
    RecordingOutput output;
    track.setFormat(pcm(22050, 16));
    track.setOutput(&output);
    track.setClickSound(ClickEdge::Press, constant16(5, 1000));
    track.setClickSound(ClickEdge::Release, constant16(5, 1000));
    ASSERT_EQ(track.writeAudioBlock(block16(4), queue), SoundWriteResult::Written);
    EXPECT_EQ(queue.pendingCount(), 1u);
    EXPECT_EQ(samples16(output.chunks[0]), (std::vector<int>{2000, 2000, 2000, 2000}));
}

// 2 is the lowest volume that loads anything, and it then loads both sounds.
TEST(SoundTrack, ClickVolumeBelowTwoLoadsNoClicks) {
    SoundTrack track;
    track.setFormat(pcm(22050, 16));
    for (int volume : {0, 1}) {
        track.loadClickSounds(ZENTREL_BIN_DIR, volume);
        EXPECT_FALSE(track.voice(ClickEdge::Press).sound);
        EXPECT_FALSE(track.voice(ClickEdge::Release).sound);
    }
    track.loadClickSounds(ZENTREL_BIN_DIR, 2);
    EXPECT_TRUE(track.voice(ClickEdge::Press).sound);
    EXPECT_TRUE(track.voice(ClickEdge::Release).sound);
    track.releaseClickSounds();
    EXPECT_FALSE(track.voice(ClickEdge::Press).sound);
}

// A folder without click files is no error: the voice has no sound, the trigger does nothing, and
// the block reaches the output with its samples unchanged.
TEST(SoundTrack, MissingClickFilesAreLeftOut) {
    SoundTrack track;
    track.setFormat(pcm(22050, 16));
    track.loadClickSounds("/nonexistent-zentrel-folder", 100);
    EXPECT_FALSE(track.voice(ClickEdge::Press).sound);
    track.triggerClickSound(msg::WM_LBUTTONDOWN);
    RecordingOutput output;
    track.setOutput(&output);
    EXPECT_EQ(track.writeAudioBlock(block16(10, 3)), SoundWriteResult::Written);
    EXPECT_EQ(samples16(output.chunks[0]), std::vector<int>(10, 3));
}

// An 8-bit click cannot be mixed sample by sample into a 16-bit block, so setting it leaves the
// voice without a sound.
TEST(SoundTrack, ClickOfAnotherSampleWidthIsLeftOut) {
    SoundTrack track;
    track.setFormat(pcm(22050, 16));
    ClickSound eightBit;
    eightBit.bitsPerSample = 8;
    eightBit.sampleCount = 4;
    eightBit.bytes = {1, 2, 3, 4};
    track.setClickSound(ClickEdge::Press, eightBit);
    EXPECT_FALSE(track.voice(ClickEdge::Press).sound);
}

TEST(SoundTrack, VolumeScalesTheLoadedClick) {
    SoundTrack full;
    SoundTrack half;
    full.setFormat(pcm(44100, 16));
    half.setFormat(pcm(44100, 16));
    full.loadClickSounds(ZENTREL_BIN_DIR, 100);
    half.loadClickSounds(ZENTREL_BIN_DIR, 50);
    // The copy loaded at volume 100 serves as the reference for the one at 50. Both pointers are
    // followed unchecked, so the click files must be present in the folder.
    const ClickSound& a = *full.voice(ClickEdge::Press).sound;
    const ClickSound& b = *half.voice(ClickEdge::Press).sound;
    // Stops here if the lengths differ, as the loop below reads both sounds by the length of the
    // first.
    ASSERT_EQ(a.sampleCount, b.sampleCount);
    for (uint32_t i = 0; i < a.sampleCount; ++i) {
        // Adds a half and then cuts towards zero, which treats the signs differently: 101 becomes
        // 50.5 + 0.5 = 51, but -101 becomes -50.5 + 0.5 = -50. Rounding to the nearest value
        // instead would fail on negative samples.
        const double expected = std::trunc(readSample16(a.bytes.data(), i) * 50 / 100.0 + 0.5);
        ASSERT_EQ(readSample16(b.bytes.data(), i), expected) << i;
    }
}

}  // namespace
}  // namespace zentrel
