// The MS Video 1 stream our coder writes, read back by a small decoder of the test's own that
// checks every code as it goes: which kind each block got (skip runs, one colour, two colours,
// two per quadrant), the pixels it decodes to, runs that cross block-row ends, key frames that
// skip nothing, and a stream that does not depend on the number of threads nor on the depth the
// same picture came in. The test's decoder is held against libavcodec's on the same streams.
// This program counts every operator new, to show that coding a frame allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "DesktopScene.h"
#include "FrameDecoder.h"
#include "MotionScene.h"
#include "compressor/MsVideo1Compressor.h"

namespace zentrel::compressor {
namespace {

using testing::DesktopScene;
using testing::MotionScene;

enum class Kind { Skip = 1, Fill, TwoColours, EightColours };

// One code of the stream: a skip run of `blocks` or one coded block.
struct Code {
    Kind kind;
    int blocks = 1;
    bool operator==(const Code&) const = default;
};

// The decoder's picture: 5-5-5 words, bottom row first, kept from frame to frame.
class TestDecoder {
public:
    TestDecoder(int width, int height)
        : m_width(width), m_height(height), m_picture(std::size_t(width) * height, 0) {}

    const std::vector<std::uint16_t>& picture() const { return m_picture; }

    // Decodes one frame; the codes it read, or an error for a stream that breaks the form.
    std::vector<Code> decode(std::span<const std::uint8_t> stream, std::string& error) {
        std::vector<Code> codes;
        const int blocksWide = m_width / 4;
        const int blocks = blocksWide * (m_height / 4);
        std::size_t at = 0;
        auto word = [&](std::uint16_t& value) {
            if (at + 2 > stream.size()) return false;
            value = static_cast<std::uint16_t>(stream[at] | stream[at + 1] << 8);
            at += 2;
            return true;
        };
        for (int block = 0; block < blocks;) {
            std::uint16_t first = 0;
            if (!word(first)) {
                error = "stream ends at block " + std::to_string(block);
                return codes;
            }
            const int high = first >> 8;
            if (high >= 0x84 && high < 0x88) {
                const int run = (high - 0x84) << 8 | (first & 0xFF);
                if (run == 0 || block + run > blocks) {
                    error = "skip of " + std::to_string(run) + " at block " + std::to_string(block);
                    return codes;
                }
                codes.push_back({Kind::Skip, run});
                block += run;
                continue;
            }
            std::uint16_t colours[8] = {};
            Kind kind = Kind::Fill;
            std::uint16_t mask = 0;
            if ((first & 0x8000) != 0) {
                for (auto& colour : colours) colour = first & 0x7FFF;
            } else {
                mask = first;
                if (!word(colours[0]) || !word(colours[1])) {
                    error = "colours cut off";
                    return codes;
                }
                kind = Kind::TwoColours;
                if ((colours[0] & 0x8000) != 0) {
                    kind = Kind::EightColours;
                    for (int c = 2; c < 8; ++c) {
                        if (!word(colours[c])) {
                            error = "colours cut off";
                            return codes;
                        }
                    }
                }
            }
            const int bx = block % blocksWide;
            const int by = block / blocksWide;
            for (int i = 0; i < 16; ++i) {
                const int row = i / 4;
                const int column = i % 4;
                const bool set = (mask >> i & 1) != 0;
                // Quadrant pairs: bottom left, bottom right, top left, top right.
                const int pair = kind == Kind::EightColours ? (row / 2) * 2 + column / 2 : 0;
                const std::uint16_t colour =
                    kind == Kind::Fill ? colours[0] : colours[pair * 2 + (set ? 0 : 1)];
                m_picture[std::size_t(by * 4 + row) * m_width + bx * 4 + column] = colour & 0x7FFF;
            }
            codes.push_back({kind});
            ++block;
        }
        std::uint16_t end = 1;
        if (!word(end) || end != 0 || at != stream.size()) error = "no end code at the end";
        return codes;
    }

private:
    int m_width;
    int m_height;
    std::vector<std::uint16_t> m_picture;
};

constexpr std::uint16_t rgb(int r, int g, int b) {
    return static_cast<std::uint16_t>(r << 10 | g << 5 | b);
}

// A 16-bit frame (bottom row first) as the compressor takes it, with the input's slack.
std::vector<std::uint8_t> frameOf(const std::vector<std::uint16_t>& words) {
    std::vector<std::uint8_t> bytes(words.size() * 2 + InputPaddingBytes);
    for (std::size_t i = 0; i < words.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(words[i]);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    return bytes;
}

std::vector<std::uint8_t> compress(MsVideo1Compressor& compressor, const std::uint8_t* bits,
                                   bool* keyFrame = nullptr) {
    const auto frame = compressor.compressFrame(bits);
    EXPECT_TRUE(frame.has_value()) << compressor.lastError();
    if (!frame) return {};
    if (keyFrame != nullptr) *keyFrame = frame->keyFrame;
    return {frame->data, frame->data + frame->sizeBytes};
}

// One 4 x 4 block, pixel i at row i / 4 from the bottom, column i % 4; `then` (when given) is
// the next frame's block, coded against the first.
struct BlockCase {
    const char* name;
    std::vector<std::uint16_t> block;
    std::vector<std::uint16_t> then;
    int quality;
    Kind expected;
    bool exact;  // the decoded block is the input
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::uint16_t> twoColourBlock(std::uint16_t a, std::uint16_t b, unsigned pattern) {
    std::vector<std::uint16_t> block(16);
    for (int i = 0; i < 16; ++i) block[i] = (pattern >> i & 1) != 0 ? a : b;
    return block;
}

std::vector<std::uint16_t> quadrantBlock(const std::uint16_t (&colours)[8]) {
    std::vector<std::uint16_t> block(16);
    for (int i = 0; i < 16; ++i) {
        const int pair = (i / 8) * 2 + (i % 4) / 2;
        block[i] = colours[pair * 2 + (i % 2)];
    }
    return block;
}

const std::vector<std::uint16_t> Flat(16, rgb(20, 9, 30));
const std::vector<std::uint16_t> Grain = twoColourBlock(rgb(12, 12, 12), rgb(12, 13, 12), 0x5A5A);
const std::uint16_t EightColours[8] = {rgb(31, 0, 0),  rgb(0, 31, 0),  rgb(0, 0, 31),
                                       rgb(31, 31, 0), rgb(0, 31, 31), rgb(31, 0, 31),
                                       rgb(5, 5, 5),   rgb(25, 25, 25)};
const std::uint16_t FourFlatQuadrants[8] = {rgb(31, 0, 0),   rgb(31, 0, 0),  rgb(0, 31, 0),
                                            rgb(0, 31, 0),   rgb(0, 0, 31),  rgb(0, 0, 31),
                                            rgb(31, 31, 31), rgb(31, 31, 31)};

class MsVideo1Block : public ::testing::TestWithParam<BlockCase> {};

TEST_P(MsVideo1Block, TakesTheExpectedKindAndDecodesToIt) {
    const BlockCase& c = GetParam();
    MsVideo1Compressor compressor(CompressorOpenMode::Compress, 1);
    ASSERT_TRUE(compressor.beginSequence(BitmapInfo::uncompressed(4, 4, 16), c.quality, 0));
    TestDecoder decoder(4, 4);
    std::string error;
    auto codes = decoder.decode(compress(compressor, frameOf(c.block).data()), error);
    ASSERT_EQ(error, "");
    const std::vector<std::uint16_t>& last = c.then.empty() ? c.block : c.then;
    if (!c.then.empty()) {
        codes = decoder.decode(compress(compressor, frameOf(c.then).data()), error);
        ASSERT_EQ(error, "");
    }
    EXPECT_EQ(codes, std::vector<Code>{{c.expected}});
    if (c.exact) {
        EXPECT_EQ(decoder.picture(), last);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MsVideo1Block,
    ::testing::Values(
        BlockCase{"Flat", Flat, {}, 10000, Kind::Fill, true},
        // Red 1 would make the fill word read as a skip code.
        BlockCase{"FlatOfRedOne",
                  std::vector<std::uint16_t>(16, rgb(1, 17, 3)),
                  {},
                  10000,
                  Kind::TwoColours,
                  true},
        // The mask's top bit (the top-right pixel) must stay clear whichever colour it has.
        BlockCase{"TwoColoursTopRightFirst",
                  twoColourBlock(rgb(31, 31, 31), rgb(0, 2, 4), 0xF00F),
                  {},
                  10000,
                  Kind::TwoColours,
                  true},
        BlockCase{"TwoColoursTopRightSecond",
                  twoColourBlock(rgb(31, 31, 31), rgb(0, 2, 4), 0x0FF0),
                  {},
                  10000,
                  Kind::TwoColours,
                  true},
        BlockCase{"TwoColoursAtTheDefault",
                  twoColourBlock(rgb(3, 30, 3), rgb(30, 3, 3), 0x1234),
                  {},
                  7500,
                  Kind::TwoColours,
                  true},
        BlockCase{"EightColours", quadrantBlock(EightColours), {}, 10000, Kind::EightColours, true},
        BlockCase{"EightColoursAtTheDefault",
                  quadrantBlock(EightColours),
                  {},
                  7500,
                  Kind::EightColours,
                  true},
        BlockCase{"FourFlatQuadrants",
                  quadrantBlock(FourFlatQuadrants),
                  {},
                  10000,
                  Kind::EightColours,
                  true},
        // A step in one channel: kept at the best quality, one colour at the smallest.
        BlockCase{"GrainAtTheBest", Grain, {}, 10000, Kind::TwoColours, true},
        BlockCase{"GrainAtTheSmallest", Grain, {}, 0, Kind::Fill, false},
        BlockCase{"UnchangedIsSkipped", quadrantBlock(EightColours), quadrantBlock(EightColours),
                  10000, Kind::Skip, true},
        BlockCase{"ChangedByAStepAtTheBest", Flat, std::vector<std::uint16_t>(16, rgb(20, 9, 29)),
                  10000, Kind::Fill, true},
        BlockCase{"ChangedByAStepAtTheSmallest", Flat,
                  std::vector<std::uint16_t>(16, rgb(20, 9, 29)), 0, Kind::Skip, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A 16-bit frame (as words, bottom row first) whose blocks all differ and each have two
// colours per quadrant, so that every block can come back exactly.
std::vector<std::uint16_t> patternFrame(int width, int height, int seed) {
    std::vector<std::uint16_t> words(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned block = static_cast<unsigned>((y / 4) * (width / 4) + x / 4);
            const unsigned pair = static_cast<unsigned>((y % 4) / 2 * 2 + (x % 4) / 2);
            const unsigned colour = (block * 8 + pair * 2 + x % 2 + seed * 977u) * 2654435761u;
            words[std::size_t(y) * width + x] = static_cast<std::uint16_t>(colour >> 17 & 0x7FFF);
        }
    }
    return words;
}

void changeBlock(std::vector<std::uint16_t>& words, int width, int bx, int by) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            words[std::size_t(by * 4 + row) * width + bx * 4 + column] ^= 0x4210;
        }
    }
}

TEST(MsVideo1Stream, SkipRunsCrossRowEndsAndLongRunsTakeSeveralCodes) {
    // 16 x 3 blocks; the inter frame changes the last block of the bottom row and the first
    // of the top row.
    constexpr int Width = 64, Height = 12;
    MsVideo1Compressor compressor(CompressorOpenMode::Compress, 3);
    ASSERT_TRUE(compressor.beginSequence(BitmapInfo::uncompressed(Width, Height, 16), 10000, 0));
    TestDecoder decoder(Width, Height);
    std::string error;
    auto words = patternFrame(Width, Height, 1);
    decoder.decode(compress(compressor, frameOf(words).data()), error);
    changeBlock(words, Width, 15, 0);
    changeBlock(words, Width, 0, 2);
    const auto codes = decoder.decode(compress(compressor, frameOf(words).data()), error);
    ASSERT_EQ(error, "");
    const std::vector<Code> expected = {{Kind::Skip, 15},
                                        {Kind::EightColours},
                                        {Kind::Skip, 16},
                                        {Kind::EightColours},
                                        {Kind::Skip, 15}};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(decoder.picture(), words);

    // 32 x 33 blocks unchanged: more than one code can skip.
    constexpr int LongWidth = 128, LongHeight = 132;
    MsVideo1Compressor wide(CompressorOpenMode::Compress, 4);
    ASSERT_TRUE(wide.beginSequence(BitmapInfo::uncompressed(LongWidth, LongHeight, 16), 7500, 0));
    TestDecoder wideDecoder(LongWidth, LongHeight);
    const auto still = frameOf(patternFrame(LongWidth, LongHeight, 2));
    wideDecoder.decode(compress(wide, still.data()), error);
    const auto idle = compress(wide, still.data());
    EXPECT_EQ(wideDecoder.decode(idle, error),
              (std::vector<Code>{{Kind::Skip, 1023}, {Kind::Skip, 1056 - 1023}}));
    EXPECT_EQ(error, "");
    EXPECT_EQ(idle.size(), 6u);
}

TEST(MsVideo1Stream, EveryNthFrameIsAKeyFrameThatSkipsNothing) {
    constexpr int Width = 32, Height = 16, Rate = 3;
    MsVideo1Compressor compressor(CompressorOpenMode::Compress, 2);
    ASSERT_TRUE(compressor.beginSequence(BitmapInfo::uncompressed(Width, Height, 16), 7500, Rate));
    const auto still = frameOf(patternFrame(Width, Height, 3));
    TestDecoder decoder(Width, Height);
    for (int i = 0; i < 7; ++i) {
        bool key = false;
        const auto stream = compress(compressor, still.data(), &key);
        EXPECT_EQ(key, i % Rate == 0) << i;
        std::string error;
        const auto codes = decoder.decode(stream, error);
        ASSERT_EQ(error, "") << i;
        const bool skipsAll = codes == std::vector<Code>{{Kind::Skip, Width * Height / 16}};
        const bool skipsAny = std::any_of(codes.begin(), codes.end(),
                                          [](const Code& code) { return code.kind == Kind::Skip; });
        EXPECT_EQ(skipsAll, !key) << i;
        EXPECT_EQ(skipsAny, !key) << i;
    }
}

// The frames of a clip through a compressor of `threads` threads.
std::vector<std::vector<std::uint8_t>> streamsOf(
    const BitmapInfo& format, const std::vector<std::vector<std::uint8_t>>& frames, int threads,
    int quality) {
    MsVideo1Compressor compressor(CompressorOpenMode::Compress, threads);
    EXPECT_TRUE(compressor.beginSequence(format, quality, 5));
    std::vector<std::vector<std::uint8_t>> streams;
    for (const auto& frame : frames) streams.push_back(compress(compressor, frame.data()));
    return streams;
}

TEST(MsVideo1Stream, DoesNotDependOnTheThreadCount) {
    DesktopScene screen(320, 240, 24);
    MotionScene motion(320, 240);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(screen.frame(i));
    for (int i = 0; i < 4; ++i) frames.push_back(motion.frame(i));
    for (int quality : {0, 7500, 10000}) {
        const auto single = streamsOf(screen.format(), frames, 1, quality);
        for (int threads : {2, 3, 8, 16}) {
            EXPECT_EQ(streamsOf(screen.format(), frames, threads, quality), single)
                << threads << " threads, quality " << quality;
        }
    }
}

// The same picture as a palette, 5-5-5, 24- or 32-bit frame codes the same.
TEST(MsVideo1Stream, DoesNotDependOnTheDepthThePictureCameIn) {
    constexpr int Width = 96, Height = 64;
    for (int sourceBits : {8, 16}) {
        DesktopScene scene(Width, Height, sourceBits);
        std::vector<std::vector<std::uint8_t>> frames[3];  // as is, as 24 bits, as 32 bits
        for (int i = 0; i < 3; ++i) {
            frames[0].push_back(scene.frame(i));
            // frameAsBgr24 is top-down; the DIBs go bottom-up.
            const auto bgr = scene.frameAsBgr24(i);
            for (int bits : {24, 32}) {
                const BitmapInfo format = BitmapInfo::uncompressed(Width, Height, bits);
                std::vector<std::uint8_t> frame(format.frameSizeBytes() + InputPaddingBytes);
                for (int y = 0; y < Height; ++y) {
                    for (int x = 0; x < Width; ++x) {
                        const std::uint8_t* from = bgr.data() + (std::size_t(y) * Width + x) * 3;
                        std::uint8_t* to = frame.data() +
                                           std::size_t(Height - 1 - y) * format.strideBytes() +
                                           std::size_t(x) * bits / 8;
                        to[0] = from[0], to[1] = from[1], to[2] = from[2];
                    }
                }
                frames[bits == 24 ? 1 : 2].push_back(std::move(frame));
            }
        }
        const auto expected = streamsOf(scene.format(), frames[0], 1, 10000);
        EXPECT_EQ(streamsOf(BitmapInfo::uncompressed(Width, Height, 24), frames[1], 1, 10000),
                  expected)
            << sourceBits;
        EXPECT_EQ(streamsOf(BitmapInfo::uncompressed(Width, Height, 32), frames[2], 1, 10000),
                  expected)
            << sourceBits;
    }
}

struct InputCase {
    int width;
    int height;
    int bitCount;
    std::uint32_t compression;
    bool accepted;
};

// Sizes in whole blocks, the depths the recorder hands over, and nothing that would make the
// worst-case frame absurd; a refused input also refuses to start.
TEST(MsVideo1Input, AcceptsWholeBlocksOfTheRecordersDepths) {
    const InputCase cases[] = {
        {4, 4, 16, BitmapRgb, true},          {100, 36, 24, BitmapRgb, true},
        {1920, 1080, 32, BitmapRgb, true},    {320, 240, 8, BitmapRgb, true},
        {102, 80, 24, BitmapRgb, false},      {100, 78, 24, BitmapRgb, false},
        {100, 80, 4, BitmapRgb, false},       {100, 80, 16, 3 /* bit fields */, false},
        {100, -80, 24, BitmapRgb, false},     {0, 80, 24, BitmapRgb, false},
        {65536, 65536, 24, BitmapRgb, false},
    };
    for (const InputCase& c : cases) {
        BitmapInfo input = BitmapInfo::uncompressed(c.width, 4, c.bitCount);
        input.header.height = c.height;
        input.header.compression = c.compression;
        MsVideo1Compressor compressor(CompressorOpenMode::Compress, 1);
        const auto output = compressor.outputFormat(input);
        EXPECT_EQ(compressor.acceptsInput(input), c.accepted) << c.width << "x" << c.height;
        ASSERT_EQ(output.has_value(), c.accepted) << c.width << "x" << c.height;
        if (!c.accepted) {
            EXPECT_FALSE(compressor.beginSequence(input, 7500, 10));
            continue;
        }
        EXPECT_EQ(output->header.compression, MsVideo1Compressor::Compression);
        EXPECT_EQ(output->header.bitCount, 16);
        EXPECT_EQ(output->header.width, c.width);
        EXPECT_EQ(output->header.height, c.height);
        EXPECT_TRUE(output->trailer.empty());
    }
}

// The stream carries colours, not palette indices: after a palette change the blocks whose
// colours changed are coded again although their indices stayed.
TEST(MsVideo1Stream, APaletteChangeRecodesTheBlocksItRecolours) {
    DesktopScene scene(160, 120, 8);
    MsVideo1Compressor compressor(CompressorOpenMode::Compress, 2);
    ASSERT_TRUE(compressor.beginSequence(scene.format(), 7500, 0));
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<testing::FrameDecoder::Picture> expected;
    for (int i = 0; i < 6; ++i) {
        if (i == 3) {
            scene.invertPalette();
            ASSERT_TRUE(compressor.changePalette(scene.format().trailer));
        }
        packets.push_back(compress(compressor, scene.frame(i).data()));
        expected.push_back(scene.frameAsBgr24(i));
    }
    std::string error;
    const auto pictures =
        testing::FrameDecoder::decode(*compressor.outputFormat(scene.format()), packets, 0, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(pictures.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_GT(testing::FrameDecoder::psnr(pictures[i], expected[i]), 35) << i;
    }
    EXPECT_FALSE(
        MsVideo1Compressor(CompressorOpenMode::Compress).changePalette(scene.format().trailer));
}

// A recording codes thousands of frames: the threads, buffers and tables are set up once, at
// the start of the sequence.
TEST(MsVideo1Stream, CodingAFrameAllocatesNothing) {
    constexpr int Width = 640, Height = 480;
    DesktopScene screen(Width, Height, 24);
    MotionScene motion(Width, Height);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 6; ++i) frames.push_back(i % 2 == 0 ? screen.frame(i) : motion.frame(i));
    MsVideo1Compressor compressor(CompressorOpenMode::Compress, 4);
    ASSERT_TRUE(compressor.beginSequence(screen.format(), 7500, 3));
    ASSERT_EQ(compressor.threadCount(), 4);
    const long before = test::allocationCount();
    bool failed = false;
    for (const auto& frame : frames) failed |= !compressor.compressFrame(frame.data()).has_value();
    const long allocated = test::allocationCount() - before;
    EXPECT_FALSE(failed);
    EXPECT_EQ(allocated, 0);
}

// libavcodec's decoder, as a player would use it, sees the same pictures as the test's: the
// bit order and the quadrants' colour pairs the checks above rely on are the real ones.
TEST(MsVideo1Stream, DecodesAsLibavcodecDecodesIt) {
    constexpr int Width = 160, Height = 120;
    MotionScene motion(Width, Height);
    DesktopScene screen(Width, Height, 24);
    for (int quality : {0, 7500, 10000}) {
        MsVideo1Compressor compressor(CompressorOpenMode::Compress);
        ASSERT_TRUE(compressor.beginSequence(screen.format(), quality, 4));
        TestDecoder decoder(Width, Height);
        std::vector<std::vector<std::uint8_t>> packets;
        std::vector<std::vector<std::uint8_t>> pictures;
        for (int i = 0; i < 8; ++i) {
            // Screen frames, then moving ones, so that inter frames skip some blocks and not
            // others.
            const auto frame = i < 4 ? screen.frame(i) : motion.frame(i);
            packets.push_back(compress(compressor, frame.data()));
            std::string error;
            decoder.decode(packets.back(), error);
            ASSERT_EQ(error, "");
            std::vector<std::uint8_t> bgr(std::size_t(Width) * Height * 3);
            for (int y = 0; y < Height; ++y) {
                for (int x = 0; x < Width; ++x) {
                    const int word = decoder.picture()[std::size_t(Height - 1 - y) * Width + x];
                    auto widen = [](int v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); };
                    std::uint8_t* to = bgr.data() + (std::size_t(y) * Width + x) * 3;
                    to[0] = widen(word & 31), to[1] = widen(word >> 5 & 31),
                    to[2] = widen(word >> 10 & 31);
                }
            }
            pictures.push_back(std::move(bgr));
        }
        std::string error;
        const auto decoded = testing::FrameDecoder::decode(
            *compressor.outputFormat(screen.format()), packets, 0, error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(decoded, pictures) << "quality " << quality;
    }
}

}  // namespace
}  // namespace zentrel::compressor
