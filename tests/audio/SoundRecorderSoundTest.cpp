/*
 * Checks that a recorder wrapped as the engine's sound source describes its audio stream to a fake
 * output and then writes silence there. The recorder gets its format first, prepareStream hands
 * the header and format to the output, and the log shared with that output shows what arrived.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "../engine/EngineFakes.h"
#include "FakeWaveInDriver.h"
#include "audio/SoundRecorder.h"
#include "engine/SoundRecorderSound.h"

namespace zentrel::engine {
namespace {

// The sound track goes through the output interface, so any output, not only the AVI writer,
// gets the audio stream and its chunks.
TEST(SoundRecorderSound, AddsTheAudioStreamToAnyOutputAndWritesItsChunksThere) {
    MessageQueue queue;
    zentrel::test::FakeWaveInDriver driver;
    SoundRecorder recorder(driver, queue, ZENTREL_BIN_DIR);
    ASSERT_TRUE(recorder.prepareWaveFormat(22050, 16));

    auto log = std::make_shared<test::FakeOutput::Log>();
    test::FakeOutput output(log);
    SoundRecorderSound sound(recorder, 0, 15.0);
    sound.prepareStream(output);

    ASSERT_TRUE(log->hasAudio);
    ASSERT_TRUE(log->audioHeader);
    EXPECT_EQ(log->audioHeader->type, FourCCAudioStream);
    EXPECT_EQ(log->audioHeader->rate, 22050u);
    // One 16-bit mono sample takes 2 bytes.
    EXPECT_EQ(log->audioHeader->sampleSize, 2u);
    // 18 bytes is the size of a packed WAVEFORMATEX, including its trailing cbSize field.
    EXPECT_EQ(log->audioFormat.size(), 18u);

    sound.writeSilenceFrame();
    ASSERT_FALSE(log->audioChunks.empty());
    const std::vector<uint8_t>& silence = log->audioChunks.front().data;
    EXPECT_FALSE(silence.empty());
    // Zero bytes are silence only for signed 16-bit samples.
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(log->chunks.empty()) << "sound chunks reached the video stream";
    sound.stopAndDrain();
}

}  // namespace
}  // namespace zentrel::engine
