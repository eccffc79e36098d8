/*
 * Checks the AVI audio stream at both ends: the header and format bytes that prepareWaveStream
 * sets up, and the stream length as sound is written. In the second test a SoundTrack passes its
 * data through an AviSoundStream to the stream, whose length counts samples, not bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TempFolder.h"
#include "audio/AviSoundStream.h"
#include "audio/CWave.h"
#include "audio/SoundTrack.h"
#include "avi/AVIOutputFile.h"
#include "avi/SampleFileIO.h"

namespace zentrel {
namespace {

TEST(PrepareWaveStream, DescribesTheWaveFormat) {
    CWave wave;
    ASSERT_TRUE(wave.setPcmFormat(22050, 16, 0));
    AVIOutputFile writer;
    IVDMediaOutputStream& stream = prepareWaveStream(writer, wave.format());
    EXPECT_EQ(writer.audioStream(), &stream);

    ASSERT_EQ(stream.formatSize(), 18);
    const auto expected = wave.format().toBytes();
    EXPECT_EQ(std::memcmp(stream.format(), expected.data(), 18), 0);

    const StreamHeader& h = *stream.header();
    EXPECT_EQ(h.type, makeFourCC("auds"));
    EXPECT_EQ(h.handler, 0u);
    EXPECT_EQ(h.flags, 0u);
    EXPECT_EQ(h.initialFrames, 2u);
    EXPECT_EQ(h.scale, 1u);
    // Rate over scale is 22050 / 1, so one unit of length in this header stands for one sample of
    // 2 bytes.
    EXPECT_EQ(h.rate, 22050u);
    EXPECT_EQ(h.start, 0u);
    EXPECT_EQ(h.length, 0u);
    EXPECT_EQ(h.suggestedBufferSize, 4096u);
    EXPECT_EQ(h.quality, 0u);
    EXPECT_EQ(h.sampleSize, 2u);
}

TEST(AviSoundStream, ABlockOf4096BytesAt16BitsAdds2048Samples) {
    test::TempFolder folder;
    CWave wave;
    ASSERT_TRUE(wave.setPcmFormat(22050, 16, 0));
    SampleFileIO io((folder / "a.avi").string());
    AVIOutputFile writer;
    IVDMediaOutputStream& stream = prepareWaveStream(writer, wave.format());
    AviSoundStream output(stream);
    SoundTrack track;
    track.setFormat(wave.format());
    track.setOutput(&output);
    writer.openOutput(&io);
    auto block = std::make_unique<CWaveBlock>(CWaveBlock::allocateBuffer(4096), 4096, 2048);
    ASSERT_EQ(track.writeAudioBlock(std::move(block)), SoundWriteResult::Written);
    EXPECT_EQ(stream.header()->length, 2048u);
    // One silent frame at 15 frames per second lasts 22050 / 15 = 1470 samples, which are added to
    // the 2048 already counted.
    ASSERT_EQ(track.writeSilenceFrame(15), SoundWriteResult::Written);
    EXPECT_EQ(stream.header()->length, 2048u + 1470u);
    writer.closeOutput();
}

}  // namespace
}  // namespace zentrel
