// Frames of a desktop-like scene go through each compressor of the service and come back
// through libavcodec's decoders: lossless compressors return every pixel, lossy ones stay above
// a stated PSNR, each frame in gives one frame out, and decoding from every key frame with a
// fresh decoder (a seek) gives the same pictures as decoding from the start.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DesktopScene.h"
#include "FrameDecoder.h"
#include "HandlerCode.h"
#include "compressor/LibavVideoCompressorService.h"
#include "compressor/MemoryCompressorSettingsStore.h"

namespace zentrel::compressor {
namespace {

using testing::DesktopScene;
using testing::FrameDecoder;
using testing::handlerCode;

struct RoundTripCase {
    const char* handler;
    int bitCount;
    double minimumPsnrDb;  // 99 demands every pixel back
    bool allKeyFrames;     // intra-only codec: the key-frame rate has no effect
    int width = 320;
    int height = 240;
};

std::string caseName(const ::testing::TestParamInfo<RoundTripCase>& info) {
    return std::string(info.param.handler) + "_" + std::to_string(info.param.bitCount) + "bit_" +
           std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

class CompressorRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

constexpr int FrameCount = 24;
constexpr int KeyFrameRate = 10;
constexpr int Quality = 7500;  // the recorder's default Compress of 75

TEST_P(CompressorRoundTrip, DecodesFaithfullyAndSeeksFromEveryKeyFrame) {
    const RoundTripCase& c = GetParam();
    LibavVideoCompressorService service(std::make_shared<MemoryCompressorSettingsStore>());
    auto compressor = service.open(FourCCVideoCompressor, handlerCode(c.handler),
                                   CompressorOpenMode::FastCompress);
    ASSERT_NE(compressor, nullptr);

    DesktopScene scene(c.width, c.height, c.bitCount);
    ASSERT_TRUE(compressor->acceptsInput(scene.format()));
    ASSERT_TRUE(compressor->beginSequence(scene.format(), Quality, KeyFrameRate))
        << compressor->lastError();
    const auto output = compressor->outputFormat(scene.format());
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->header.width, c.width);
    EXPECT_EQ(output->header.height, c.height);
    EXPECT_EQ(
        output->header.sizeBytes,
        40 + (c.bitCount == 8 && std::string(c.handler) == "MRLE" ? 0 : output->trailer.size()));

    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<bool> keyFrames;
    for (int i = 0; i < FrameCount; ++i) {
        const auto frame = compressor->compressFrame(scene.frame(i).data());
        ASSERT_TRUE(frame.has_value()) << "frame " << i << ": " << compressor->lastError();
        ASSERT_GT(frame->sizeBytes, 0u);
        packets.emplace_back(frame->data, frame->data + frame->sizeBytes);
        keyFrames.push_back(frame->keyFrame);
    }
    compressor->endSequence();

    for (int i = 0; i < FrameCount; ++i) {
        const bool expected = c.allKeyFrames || i % KeyFrameRate == 0;
        EXPECT_EQ(keyFrames[i], expected) << "frame " << i;
    }

    std::string error;
    const auto pictures = FrameDecoder::decode(*output, packets, 0, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(FrameCount));
    double worst = 99;
    for (int i = 0; i < FrameCount; ++i) {
        worst = std::min(worst, FrameDecoder::psnr(pictures[i], scene.frameAsBgr24(i)));
    }
    EXPECT_GE(worst, c.minimumPsnrDb);
    RecordProperty("worstPsnrDb", std::to_string(worst));

    for (int k = 1; k < FrameCount; ++k) {
        if (!keyFrames[k]) continue;
        const auto seeked = FrameDecoder::decode(*output, packets, k, error);
        ASSERT_TRUE(error.empty()) << "from key frame " << k << ": " << error;
        ASSERT_FALSE(seeked.empty());
        EXPECT_EQ(seeked.front(), pictures[k]) << "seek to key frame " << k;
        EXPECT_EQ(seeked.back(), pictures.back());
    }
}

// A palette change in the middle of an 8-bit sequence: the frames after it decode in the new
// colours, whether the codec keeps palette frames (ZMBV, PNG: the palette travels in the
// stream) or gets RGB converted from them.
class CompressorPaletteChange : public ::testing::TestWithParam<const char*> {};

TEST_P(CompressorPaletteChange, LaterFramesDecodeInTheNewColours) {
    LibavVideoCompressorService service(std::make_shared<MemoryCompressorSettingsStore>());
    auto compressor =
        service.open(FourCCVideoCompressor, handlerCode(GetParam()), CompressorOpenMode::Compress);
    DesktopScene scene(160, 120, 8);
    ASSERT_TRUE(compressor->beginSequence(scene.format(), Quality, 4));
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<FrameDecoder::Picture> expected;
    for (int i = 0; i < 8; ++i) {
        if (i == 3) {
            scene.invertPalette();
            ASSERT_TRUE(compressor->changePalette(scene.format().trailer));
        }
        const auto frame = compressor->compressFrame(scene.frame(i).data());
        ASSERT_TRUE(frame.has_value());
        packets.emplace_back(frame->data, frame->data + frame->sizeBytes);
        expected.push_back(scene.frameAsBgr24(i));
    }
    // The stream format as the recorder writes it last: with the colours now in effect.
    const auto output = compressor->outputFormat(scene.format());
    ASSERT_TRUE(output.has_value());
    std::string error;
    const auto pictures = FrameDecoder::decode(*output, packets, 0, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(pictures.size(), expected.size());
    for (std::size_t i = 3; i < expected.size(); ++i) EXPECT_EQ(pictures[i], expected[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(EightBitCompressors, CompressorPaletteChange,
                         ::testing::Values("MRLE", "ZMBV", "MPNG", "FFV1", "ULRG", "HFYU"),
                         [](const auto& info) { return std::string(info.param); });

constexpr double Lossless = 99;
// MS Video 1 keeps 5 bits a channel and at most two colours per 2 x 2 quadrant: the default
// quality spends eight colours where two would smear text. Cinepak's vector quantiser (kept
// small here: its encoder is slow) smears more.

INSTANTIATE_TEST_SUITE_P(
    EveryCompressor, CompressorRoundTrip,
    ::testing::Values(
        RoundTripCase{"MSVC", 16, 35, false}, RoundTripCase{"MSVC", 24, 35, false},
        RoundTripCase{"MSVC", 8, 35, false}, RoundTripCase{"MRLE", 8, Lossless, false},
        RoundTripCase{"ZMBV", 8, Lossless, false}, RoundTripCase{"ZMBV", 16, Lossless, false},
        RoundTripCase{"ZMBV", 32, Lossless, false}, RoundTripCase{"FFV1", 32, Lossless, false},
        RoundTripCase{"FFV1", 24, Lossless, false}, RoundTripCase{"FFV1", 16, Lossless, false},
        RoundTripCase{"ULRG", 24, Lossless, true}, RoundTripCase{"ULRG", 8, Lossless, true},
        RoundTripCase{"ULRG", 16, Lossless, true}, RoundTripCase{"HFYU", 8, Lossless, true},
        RoundTripCase{"HFYU", 16, Lossless, true}, RoundTripCase{"HFYU", 24, Lossless, true},
        RoundTripCase{"HFYU", 32, Lossless, true}, RoundTripCase{"MJPG", 32, 28, true},
        RoundTripCase{"FMP4", 32, 30, false}, RoundTripCase{"FMP4", 8, 30, false},
        RoundTripCase{"H264", 32, 30, false}, RoundTripCase{"H264", 24, 30, false},
        RoundTripCase{"MPNG", 24, Lossless, true}, RoundTripCase{"MPNG", 8, Lossless, true},
        RoundTripCase{"MPNG", 32, Lossless, true}, RoundTripCase{"cvid", 24, 22, false, 160, 120},
        // Odd sizes, where the codec takes them.
        RoundTripCase{"MRLE", 8, Lossless, false, 101, 77},
        RoundTripCase{"ZMBV", 8, Lossless, false, 101, 77},
        RoundTripCase{"FFV1", 24, Lossless, false, 101, 77},
        RoundTripCase{"ULRG", 24, Lossless, true, 101, 77},
        RoundTripCase{"HFYU", 24, Lossless, true, 101, 77},
        RoundTripCase{"MPNG", 24, Lossless, true, 101, 77},
        // Even sizes off the 16-pixel macroblock grid; the small frame is mostly dense text,
        // which costs the lossy codecs a few dB.
        RoundTripCase{"MJPG", 24, 24, true, 102, 78}, RoundTripCase{"FMP4", 24, 24, false, 102, 78},
        RoundTripCase{"FMP4", 32, 30, false, 322, 240},
        RoundTripCase{"H264", 24, 29, false, 322, 242}),
    caseName);

}  // namespace
}  // namespace zentrel::compressor
