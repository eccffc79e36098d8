// Byte-level checks of the RLE8 coding: these are the escapes a decoder relies on.
#include <gtest/gtest.h>

#include <vector>

#include "compressor/Rle8Encoder.h"

namespace zentrel::compressor {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode(const Bytes& pixels, const Bytes* previous, std::size_t stride, int width,
             int height) {
    Bytes out(Rle8Encoder::worstCaseSizeBytes(width, height));
    const std::size_t size =
        Rle8Encoder::encodeFrame(pixels.data(), previous != nullptr ? previous->data() : nullptr,
                                 stride, width, height, out.data());
    out.resize(size);
    return out;
}

TEST(Rle8Encoder, CodesRunsLiteralsAndRowEnds) {
    // Row 0: a run of 5, then 3 different pixels (a literal, padded to even length).
    // Row 1: two different pixels (runs of one; literals need three).
    const Bytes pixels = {7, 7, 7, 7, 7, 1, 2, 3, /* row 1 */ 4, 5, 0, 0, 0, 0, 0, 0};
    const Bytes expected = {5, 7, 0, 3, 1, 2,           3, 0, 0, 0, /* row 1 */ 1,
                            4, 1, 5, 6, 0, /* end */ 0, 1};
    EXPECT_EQ(encode(pixels, nullptr, 8, 8, 2), expected);
}

TEST(Rle8Encoder, SplitsRunsAndLiteralsLongerThan255) {
    Bytes pixels(600, 9);
    const Bytes run = encode(pixels, nullptr, 600, 600, 1);
    EXPECT_EQ(run, (Bytes{255, 9, 255, 9, 90, 9, 0, 1}));

    Bytes ramp(300);
    for (int i = 0; i < 300; ++i) ramp[i] = static_cast<std::uint8_t>(i % 2 ? i : 255 - i);
    const Bytes literal = encode(ramp, nullptr, 300, 300, 1);
    ASSERT_GE(literal.size(), 2u + 255 + 1);
    EXPECT_EQ(literal[0], 0);
    EXPECT_EQ(literal[1], 255);
    EXPECT_EQ(literal[2 + 255], 0);  // pad byte after an odd literal
    EXPECT_EQ(literal[2 + 256], 0);  // then the 45 pixels left, as a second literal
    EXPECT_EQ(literal[2 + 257], 45);
}

TEST(Rle8Encoder, DeltaFrameOfAnUnchangedScreenIsOnlyTheEnd) {
    const Bytes pixels(64 * 20, 3);
    EXPECT_EQ(encode(pixels, &pixels, 64, 64, 20), (Bytes{0, 1}));
}

TEST(Rle8Encoder, DeltaFrameSkipsRowsAndColumnsToTheChangedPixels) {
    const int width = 300, height = 600;
    Bytes before(static_cast<std::size_t>(width) * height, 0);
    Bytes after = before;
    after[static_cast<std::size_t>(599) * width + 280] = 5;              // last row, column 280
    const Bytes expected = {0, 2, 0,   255, 0, 2, 0,  255, 0, 2, 0, 89,  // down 599 rows
                            0, 2, 255, 0,   0, 2, 25, 0,                 // right 280
                            1, 5, 0,   1};
    EXPECT_EQ(encode(after, &before, width, width, height), expected);
}

TEST(Rle8Encoder, DeltaFrameCodesShortUnchangedGapsRatherThanSkippingThem) {
    const Bytes before = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes after = {1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0};
    // Gap of two coded over; gap of five skipped; trailing unchanged pixels left alone.
    const Bytes expected = {0, 4, 1, 0, 0, 1, 0, 2, 5, 0, 1, 1, 0, 1};
    EXPECT_EQ(encode(after, &before, 12, 12, 1), expected);
}

}  // namespace
}  // namespace zentrel::compressor
