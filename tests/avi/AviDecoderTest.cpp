// Files written through SampleFileIO and read back by decoders no one here
// wrote: ffmpeg must decode every stream without a single error message, and
// ffprobe must count exactly the frames and samples that went in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AviTestStreams.h"
#include "DecoderTools.h"
#include "MjpegEncoder.h"
#include "TempFolder.h"
#include "avi/AVIOutputFile.h"
#include "avi/SampleFileIO.h"

namespace zentrel::test {
namespace {

// Writes a short recording for each parameter set, then has external tools decode it and compares
// their counts with what was written. The writing runs in its own block, where stream formats and
// layout options are set before the output is opened and a video chunk is followed by its sound
// block. The file is closed there, so the decoders read a finished recording. The running total of
// sound bytes outlives that block, because it is the expected value for the decoded sound.
enum class Video { Uncompressed, Mjpeg };

struct DecoderCase {
    const char* name;
    Video video;
    int soundBits;  // 0: no sound stream
    // Gives odd byte counts with 8-bit sound alone: 321 samples are 321 bytes at 8 bits but 642 at
    // 16. RIFF requires a pad byte after a chunk of odd size.
    bool oddSoundBlocks;
    bool alignedChunks;
    bool openDml;
    int frames;
};

// GoogleTest prints a failing case's parameter through this operator, so the name appears instead
// of the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const DecoderCase& c) {
    return out << c.name;
}

constexpr int Width = 64;
constexpr int Height = 48;
constexpr unsigned Fps = 25;
constexpr unsigned SoundRateHz = 8000;

std::vector<unsigned char> gradientFrame(int index) {
    // Rows need no padding here: 64 pixels of 3 bytes make 192, already a multiple of four as
    // uncompressed AVI rows must be. A width that breaks this needs padded rows.
    std::vector<unsigned char> frame(Width * Height * 3);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            unsigned char* pixel = &frame[(y * Width + x) * 3];
            // The cast wraps on purpose-sized bytes: x = 63 at index 4 gives 256, stored as 0.
            pixel[0] = static_cast<unsigned char>(x * 4 + index);
            pixel[1] = static_cast<unsigned char>(y * 5);
            pixel[2] = static_cast<unsigned char>(index * 9);
        }
    return frame;
}

class DecoderReadsOurFile : public ::testing::TestWithParam<DecoderCase> {
protected:
    TempFolder m_folder;
};

TEST_P(DecoderReadsOurFile, EveryFrameAndSampleWithoutError) {
    const DecoderCase& c = GetParam();
    const std::string path = (m_folder / "recording.avi").string();
    MjpegEncoder mjpeg(Width, Height);
    long soundBytes = 0;
    {
        SampleFileIO io(path);
        AVIOutputFile file;
        if (!c.openDml) file.disableOpenDML();
        file.setAlignedChunks(c.alignedChunks);
        const std::uint32_t compression = c.video == Video::Mjpeg ? makeFourCC("MJPG") : BitmapRgb;
        AVIOutputFileStream* video =
            addVideo(file, videoFormat(Width, Height, 24, compression), Fps);
        AVIOutputFileStream* audio = nullptr;
        if (c.soundBits != 0) {
            WAVEFORMATEX format = audioFormat(SoundRateHz);
            format.bitsPerSample = static_cast<std::uint16_t>(c.soundBits);
            format.blockAlign = static_cast<std::uint16_t>(c.soundBits / 8);
            format.avgBytesPerSec = SoundRateHz * format.blockAlign;
            audio = addAudio(file, format);
        }
        // A failed open ends the test here, before any chunk is written.
        ASSERT_TRUE(file.openOutput(&io));
        const unsigned samplesPerFrame = SoundRateHz / Fps;
        for (int i = 0; i < c.frames; ++i) {
            const std::vector<unsigned char> frame =
                c.video == Video::Mjpeg ? mjpeg.encode(i) : gradientFrame(i);
            video->writeChunk(1, frame.data(), static_cast<unsigned>(frame.size()), 1);
            if (audio != nullptr) {
                // Odd blocks alternate one sample more and one less.
                const unsigned samples =
                    samplesPerFrame + (c.oddSoundBlocks ? (i % 2 ? -1u : 1u) : 0u);
                // With 320 samples per frame, odd blocks run 321, 319, 321; adding -1u wraps in
                // unsigned arithmetic to subtract one. The 25-frame 8-bit case thus totals 13 *
                // 321 + 12 * 319 = 8001 bytes.
                const std::vector<unsigned char> block(samples * (c.soundBits / 8),
                                                       static_cast<unsigned char>(0x80 + i));
                audio->writeChunk(1, block.data(), static_cast<unsigned>(block.size()), samples);
                soundBytes += static_cast<long>(block.size());
            }
        }
        file.closeOutput();
    }

    const ToolResult decoded = decodeAll(path);
    EXPECT_EQ(decoded.exitCode, 0);
    // Checked besides the exit code, since ffmpeg can report damaged data and still exit with 0.
    EXPECT_EQ(decoded.err, "");
    EXPECT_EQ(countFrames(path, "v:0"), c.frames);
    const std::string streams = probeStreams(path);
    EXPECT_NE(
        streams.find(std::string(c.video == Video::Mjpeg ? "mjpeg" : "rawvideo") + ",video,64,48"),
        std::string::npos)
        << streams;
    if (c.soundBits != 0) {
        // Decoding to the sample format that was written keeps the byte counts comparable; 8-bit
        // sound decoded as s16le would count double.
        EXPECT_EQ(decodedSoundBytes(path, c.soundBits == 8 ? "u8" : "s16le"), soundBytes);
        EXPECT_NE(streams.find(c.soundBits == 8 ? "pcm_u8,audio" : "pcm_s16le,audio"),
                  std::string::npos)
            << streams;
    }
}

// The case names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Files, DecoderReadsOurFile,
    ::testing::Values(
        DecoderCase{"UncompressedVideoOnly", Video::Uncompressed, 0, false, false, true, 30},
        DecoderCase{"UncompressedWithPcm16", Video::Uncompressed, 16, false, false, true, 25},
        DecoderCase{"UncompressedWithOddPcm8", Video::Uncompressed, 8, true, false, true, 25},
        DecoderCase{"MjpegWithPcm16", Video::Mjpeg, 16, false, false, true, 40},
        DecoderCase{"MjpegAlignedWithOddPcm8", Video::Mjpeg, 8, true, true, true, 20},
        DecoderCase{"WithoutOpenDml", Video::Uncompressed, 16, false, false, false, 25}),
    [](const ::testing::TestParamInfo<DecoderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zentrel::test
