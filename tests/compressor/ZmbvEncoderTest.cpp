// Our ZMBV streams, read back two ways: libavcodec's decoder, as a player uses it, gives every
// frame back exactly (at 8, 16 and 32 bits, over key and inter frames, moving, scrolling and
// recoloured pictures, sizes off the block grid, and from every key frame as after a seek),
// and a reader of the test's own inflates each frame as the continuation of the stream since
// its key frame and checks the layout: the flags, the key frame's header, the vectors padded
// to 4 bytes and XOR bytes that fill the rest exactly. A scrolled page goes as vectors, the
// bytes do not depend on the number of threads, and coding a frame allocates nothing (this
// program counts every operator new).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "AllocationCount.h"
#include "FrameDecoder.h"
#include "ZmbvClip.h"
#include "compressor/ZmbvCompressor.h"

namespace zentrel::compressor {
namespace {

using testing::FrameDecoder;
using testing::makeZmbvClip;
using testing::ZmbvClip;
using testing::ZmbvContent;

constexpr int FrameCount = 12;

// What the reader found in one frame.
struct FrameLayout {
    bool key = false;
    bool paletteChanged = false;
    int movedBlocks = 0;  // a vector and no XOR bytes
    int xorBlocks = 0;
    std::map<std::pair<int, int>, int> vectors;  // blocks per vector (dx, dy), XOR or not
};

class StreamReader {
public:
    StreamReader(int width, int height, int bitCount)
        : m_width(width), m_height(height), m_pixelBytes(bitCount / 8) {
        inflateInit(&m_stream);
        m_payload.resize(768 + static_cast<std::size_t>(width) * height * m_pixelBytes +
                         blocks() * 2 + 4);
    }
    ~StreamReader() { inflateEnd(&m_stream); }

    FrameLayout read(std::span<const std::uint8_t> frame, std::string& error) {
        FrameLayout layout;
        if (frame.empty()) {
            error = "empty frame";
            return layout;
        }
        layout.key = (frame[0] & 1) != 0;
        layout.paletteChanged = (frame[0] & 2) != 0;
        if ((frame[0] & ~3) != 0) error = "unknown flags";
        std::size_t at = 1;
        if (layout.key) {
            const std::uint8_t format = m_pixelBytes == 1 ? 4 : m_pixelBytes == 2 ? 5 : 8;
            const std::vector<std::uint8_t> header(frame.begin() + 1, frame.begin() + 7);
            if (header != std::vector<std::uint8_t>{0, 1, 1, format, 16, 16}) {
                error = "key frame header";
            }
            at = 7;
            inflateReset(&m_stream);
        } else if (!m_started) {
            error = "inter frame before any key frame";
            return layout;
        }
        m_started = true;
        m_stream.next_in = const_cast<std::uint8_t*>(frame.data() + at);
        m_stream.avail_in = static_cast<uInt>(frame.size() - at);
        m_stream.next_out = m_payload.data();
        m_stream.avail_out = static_cast<uInt>(m_payload.size());
        const int result = inflate(&m_stream, Z_SYNC_FLUSH);
        if (result != Z_OK || m_stream.avail_in != 0) {
            error = "inflate: " + std::to_string(result);
            return layout;
        }
        const std::size_t size = m_payload.size() - m_stream.avail_out;
        const std::size_t picture = static_cast<std::size_t>(m_width) * m_height * m_pixelBytes;
        if (layout.key) {
            if (size != (m_pixelBytes == 1 ? 768 : 0) + picture) error = "key frame size";
            return layout;
        }
        std::size_t expected = (layout.paletteChanged ? 768 : 0) + ((blocks() * 2 + 3) & ~3u);
        const std::uint8_t* info = m_payload.data() + (layout.paletteChanged ? 768 : 0);
        for (int by = 0; by * 16 < m_height; ++by) {
            for (int bx = 0; bx * 16 < m_width; ++bx, info += 2) {
                const int dx = static_cast<std::int8_t>(info[0]) >> 1;
                const int dy = static_cast<std::int8_t>(info[1]) >> 1;
                const int w = std::min(16, m_width - bx * 16), h = std::min(16, m_height - by * 16);
                if (bx * 16 + dx < 0 || by * 16 + dy < 0 || bx * 16 + dx + w > m_width ||
                    by * 16 + dy + h > m_height) {
                    error = "vector leaves the picture";
                }
                if ((info[1] & 1) != 0) error = "low bit of dy set";
                ++layout.vectors[{dx, dy}];
                if ((info[0] & 1) != 0) {
                    ++layout.xorBlocks;
                    expected += static_cast<std::size_t>(w) * h * m_pixelBytes;
                } else if (dx != 0 || dy != 0) {
                    ++layout.movedBlocks;
                }
            }
        }
        if (size != expected) {
            error = "payload of " + std::to_string(size) + " bytes, " + std::to_string(expected) +
                    " expected";
        }
        return layout;
    }

private:
    std::size_t blocks() const {
        return static_cast<std::size_t>((m_width + 15) / 16) * ((m_height + 15) / 16);
    }

    int m_width;
    int m_height;
    int m_pixelBytes;
    z_stream m_stream{};
    bool m_started = false;
    std::vector<std::uint8_t> m_payload;
};

struct Coded {
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<bool> keys;
};

Coded code(const ZmbvClip& clip, int keyFrameRate, int threads) {
    ZmbvCompressor compressor(CompressorOpenMode::Compress, threads);
    Coded coded;
    EXPECT_TRUE(compressor.beginSequence(clip.format, 7500, keyFrameRate))
        << compressor.lastError();
    for (std::size_t i = 0; i < clip.frames.size(); ++i) {
        if (!clip.paletteChanges[i].empty()) {
            EXPECT_TRUE(compressor.changePalette(clip.paletteChanges[i]));
        }
        const auto frame = compressor.compressFrame(clip.frames[i].data());
        EXPECT_TRUE(frame.has_value()) << compressor.lastError();
        if (!frame) return coded;
        coded.packets.emplace_back(frame->data, frame->data + frame->sizeBytes);
        coded.keys.push_back(frame->keyFrame);
    }
    return coded;
}

struct StreamCase {
    const char* name;
    ZmbvContent content;
    int bitCount;
    int width;
    int height;
    int keyFrameRate;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class ZmbvStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ZmbvStream, DecodesLosslesslyAndIsLaidOutAsTheFormatSays) {
    const StreamCase& c = GetParam();
    const ZmbvClip clip = makeZmbvClip(c.content, c.width, c.height, c.bitCount, FrameCount);
    const Coded coded = code(clip, c.keyFrameRate, 0);
    ASSERT_EQ(coded.packets.size(), clip.frames.size());

    StreamReader reader(c.width, c.height, c.bitCount);
    std::vector<std::size_t> keyFrames;
    for (std::size_t i = 0; i < coded.packets.size(); ++i) {
        std::string error;
        const FrameLayout layout = reader.read(coded.packets[i], error);
        ASSERT_EQ(error, "") << "frame " << i;
        const bool key =
            i == 0 || (c.keyFrameRate > 0 && i % static_cast<std::size_t>(c.keyFrameRate) == 0);
        EXPECT_EQ(layout.key, key) << i;
        EXPECT_EQ(coded.keys[i], key) << i;
        // The palette's XOR goes in the inter frame after a change; a key frame has it whole.
        EXPECT_EQ(layout.paletteChanged, !key && !clip.paletteChanges[i].empty()) << i;
        if (key) keyFrames.push_back(i);
    }

    const auto format = ZmbvCompressor(CompressorOpenMode::Query).outputFormat(clip.format);
    ASSERT_TRUE(format.has_value());
    // From the start, and from every key frame with a fresh decoder as after a seek.
    for (const std::size_t from : keyFrames) {
        std::string error;
        const auto pictures = FrameDecoder::decode(*format, coded.packets, from, error);
        ASSERT_EQ(error, "") << "from " << from;
        ASSERT_EQ(pictures.size(), clip.frames.size() - from);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_TRUE(pictures[i] == clip.expected[from + i]) << "frame " << from + i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ContentDepthsAndSizes, ZmbvStream,
    ::testing::Values(StreamCase{"Screen32", ZmbvContent::Screen, 32, 320, 240, 5},
                      StreamCase{"Screen16", ZmbvContent::Screen, 16, 320, 240, 5},
                      StreamCase{"Screen8", ZmbvContent::Screen, 8, 320, 240, 5},
                      StreamCase{"Scrolling32", ZmbvContent::Scrolling, 32, 320, 240, 0},
                      StreamCase{"Scrolling16OffGrid", ZmbvContent::Scrolling, 16, 101, 77, 0},
                      StreamCase{"Scrolling8OffGrid", ZmbvContent::Scrolling, 8, 203, 45, 4},
                      StreamCase{"Moving32", ZmbvContent::Moving, 32, 320, 240, 5},
                      StreamCase{"Moving16", ZmbvContent::Moving, 16, 160, 120, 0},
                      StreamCase{"Moving8OffGrid", ZmbvContent::Moving, 8, 99, 61, 5},
                      StreamCase{"PaletteChange8", ZmbvContent::PaletteChange, 8, 160, 120, 0},
                      // The change lands on a key frame: the key frame carries the new palette.
                      StreamCase{"PaletteChangeOnKeyFrame8", ZmbvContent::PaletteChange, 8, 160,
                                 120, FrameCount / 2},
                      StreamCase{"AllKeyFrames32", ZmbvContent::Moving, 32, 64, 48, 1},
                      // Smaller than one block, and a picture wider than a deflate band row.
                      StreamCase{"Tiny32", ZmbvContent::Scrolling, 32, 7, 5, 3},
                      StreamCase{"Wide32", ZmbvContent::Moving, 32, 1920, 200, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZmbvStreamMotion, AScrolledPageGoesAsVectors) {
    // Up 3 rows and left 1 pixel a frame: a block now is the last frame's block 1 to the right
    // and 3 down; only the rows and column coming in round the edges differ (and flat blocks
    // may match elsewhere).
    constexpr int Width = 320, Height = 240;
    const ZmbvClip clip = makeZmbvClip(ZmbvContent::Scrolling, Width, Height, 32, 6);
    const Coded coded = code(clip, 0, 0);
    StreamReader reader(Width, Height, 32);
    const int blocks = (Width / 16) * (Height / 16);
    for (std::size_t i = 0; i < coded.packets.size(); ++i) {
        std::string error;
        const FrameLayout layout = reader.read(coded.packets[i], error);
        ASSERT_EQ(error, "");
        if (i == 0) continue;
        const auto scrolled = layout.vectors.find({1, 3});
        ASSERT_NE(scrolled, layout.vectors.end()) << i;
        EXPECT_GE(scrolled->second, blocks * 2 / 3) << i;
        EXPECT_GE(layout.movedBlocks, blocks * 2 / 3) << i;
        EXPECT_LE(layout.xorBlocks, blocks / 4) << i;
    }
}

TEST(ZmbvStreamThreads, GivesTheSameBytesForAnyThreadCount) {
    const ZmbvClip clips[] = {
        makeZmbvClip(ZmbvContent::Moving, 640, 360, 32, 6),
        makeZmbvClip(ZmbvContent::Scrolling, 333, 250, 16, 6),
        makeZmbvClip(ZmbvContent::PaletteChange, 320, 240, 8, 6),
    };
    for (const ZmbvClip& clip : clips) {
        const Coded single = code(clip, 4, 1);
        ASSERT_EQ(single.packets.size(), clip.frames.size());
        for (int threads : {2, 3, 8, 16}) {
            EXPECT_TRUE(code(clip, 4, threads).packets == single.packets)
                << threads << " threads, " << clip.format.header.bitCount << " bits";
        }
    }
}

// A recording codes thousands of frames: every buffer and zlib's state are set up at the start
// of the sequence.
TEST(ZmbvStreamSteadyState, CodingAFrameAllocatesNothing) {
    for (const int bitCount : {8, 32}) {
        const ZmbvClip moving = makeZmbvClip(ZmbvContent::Moving, 640, 480, bitCount, 4);
        const ZmbvClip screen = makeZmbvClip(ZmbvContent::PaletteChange, 640, 480, bitCount, 4);
        ZmbvCompressor compressor(CompressorOpenMode::Compress, 4);
        ASSERT_TRUE(compressor.beginSequence(screen.format, 7500, 3));
        const long before = test::allocationCount();
        bool failed = false;
        for (std::size_t i = 0; i < 4; ++i) {
            // Key, inter and palette-changing frames, of screens and of moving pictures.
            if (!screen.paletteChanges[i].empty())
                failed |= !compressor.changePalette(screen.paletteChanges[i]);
            failed |= !compressor.compressFrame(screen.frames[i].data()).has_value();
            failed |= !compressor.compressFrame(moving.frames[i].data()).has_value();
        }
        const long allocated = test::allocationCount() - before;
        EXPECT_FALSE(failed);
        EXPECT_EQ(allocated, 0) << bitCount << " bits";
    }
}

struct InputCase {
    int width;
    int height;
    int bitCount;
    std::uint32_t compression;
    bool accepted;
};

// The depths it has a pixel format for, at any size; nothing that would make the worst-case
// frame absurd. A refused input also refuses to start.
TEST(ZmbvInput, AcceptsPaletteFiveFiveFiveAndThirtyTwoBitFramesOfAnySize) {
    const InputCase cases[] = {
        {1, 1, 8, BitmapRgb, true},           {101, 77, 16, BitmapRgb, true},
        {1920, 1080, 32, BitmapRgb, true},    {320, 240, 24, BitmapRgb, false},
        {320, 240, 4, BitmapRgb, false},      {320, 240, 16, 3 /* bit fields */, false},
        {320, -240, 32, BitmapRgb, false},    {0, 240, 32, BitmapRgb, false},
        {65536, 65536, 32, BitmapRgb, false},
    };
    for (const InputCase& c : cases) {
        BitmapInfo input = BitmapInfo::uncompressed(c.width, 4, c.bitCount);
        input.header.height = c.height;
        input.header.compression = c.compression;
        ZmbvCompressor compressor(CompressorOpenMode::Compress, 1);
        const auto output = compressor.outputFormat(input);
        EXPECT_EQ(compressor.acceptsInput(input), c.accepted) << c.width << "x" << c.height;
        ASSERT_EQ(output.has_value(), c.accepted) << c.width << "x" << c.height;
        if (!c.accepted) {
            EXPECT_FALSE(compressor.beginSequence(input, 7500, 10));
            continue;
        }
        EXPECT_EQ(output->header.compression, ZmbvCompressor::Compression);
        EXPECT_EQ(output->header.bitCount, c.bitCount);
    }
    EXPECT_FALSE(ZmbvCompressor(CompressorOpenMode::Query)
                     .beginSequence(BitmapInfo::uncompressed(64, 64, 32), 7500, 10));
    EXPECT_FALSE(ZmbvCompressor(CompressorOpenMode::Compress)
                     .changePalette(BitmapInfo::uncompressed(64, 64, 8).trailer));
}

}  // namespace
}  // namespace zentrel::compressor
