// The vector row conversions against the portable loops, over widths and offsets that leave
// every kind of remainder after the vector steps, and the bytes next to a row left alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "x11/PixelRows.h"

namespace zentrel {
namespace {

using RowFunction = void (*)(const uint8_t*, uint8_t*, int32_t);

// Pairs a conversion under test with the portable loop that defines its right result. The two byte
// counts size the buffers, so they must match what both functions read and write per pixel.
struct Conversion {
    const char* name;
    RowFunction dispatched;
    RowFunction portable;
    int32_t srcBytes;  // per pixel
    int32_t dstBytes;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the struct's raw bytes.
void PrintTo(const Conversion& c, std::ostream* os) {
    *os << c.name;
}

class RowConversion : public ::testing::TestWithParam<Conversion> {};

TEST_P(RowConversion, EqualsThePortableLoopAndStaysInsideTheRow) {
    const Conversion& c = GetParam();
    constexpr int32_t Guard = 64;
    // With no columns and offset 0 the source vector is empty and its data() may be null, so both
    // functions must accept that with a zero count.
    for (int32_t cols : {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 101, 1920}) {
        // The same offset shifts source and destination, so rows also start at unaligned
        // addresses.
        for (int32_t offset : {0, 1, 4, 13}) {
            std::vector<uint8_t> src(size_t(offset) + size_t(cols) * size_t(c.srcBytes));
            // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 7, byte
            // 256 is 8.
            for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 131 + 7 + i / 251);
            const size_t rowBytes = size_t(cols) * size_t(c.dstBytes);
            std::vector<uint8_t> want(size_t(offset) + rowBytes + Guard, 0x5a);
            // Copied before either conversion runs, so the comparison also covers the marker bytes
            // ahead of the row.
            std::vector<uint8_t> got = want;
            c.portable(src.data() + offset, want.data() + offset, cols);
            c.dispatched(src.data() + offset, got.data() + offset, cols);
            ASSERT_EQ(got, want) << cols << " pixels at offset " << offset;
            // Equality alone would pass if both functions overran the row alike, so the guard is
            // checked against the marker itself.
            for (size_t i = size_t(offset) + rowBytes; i < got.size(); ++i) {
                ASSERT_EQ(got[i], 0x5a) << "past the row of " << cols << " pixels";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RowConversion,
                         ::testing::Values(Conversion{"Opaque32", pixelrows::copyOpaque32,
                                                      pixelrows::portable::copyOpaque32, 4, 4},
                                           Conversion{"Pack24", pixelrows::pack24From32,
                                                      pixelrows::portable::pack24From32, 4, 3},
                                           Conversion{"Rgb555", pixelrows::rgb555From565,
                                                      pixelrows::portable::rgb555From565, 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the portable loops compute, pixel by pixel, so the reference itself is checked.
TEST(PortableRows, ConvertEachPixelAsTheFrameStoresIt) {
    // The fourth bytes, 0 and 77, differ so that 255 in both results shows the byte is set, not
    // copied.
    const uint8_t bgrx[8] = {1, 2, 3, 0, 250, 251, 252, 77};
    uint8_t out32[8];
    pixelrows::portable::copyOpaque32(bgrx, out32, 2);
    EXPECT_EQ(std::vector<uint8_t>(out32, out32 + 8),
              (std::vector<uint8_t>{1, 2, 3, 255, 250, 251, 252, 255}));
    uint8_t out24[6];
    pixelrows::portable::pack24From32(bgrx, out24, 2);
    EXPECT_EQ(std::vector<uint8_t>(out24, out24 + 6),
              (std::vector<uint8_t>{1, 2, 3, 250, 251, 252}));
    const uint16_t rgb565[2] = {0xffff, 0x07e0};  // white, pure green
    uint16_t out16[2];
    pixelrows::portable::rgb555From565(reinterpret_cast<const uint8_t*>(rgb565),
                                       reinterpret_cast<uint8_t*>(out16), 2);
    // Green drops from six bits to five and red and green move down one bit, leaving the top bit
    // clear: 0x07e0 becomes 0x03e0.
    EXPECT_EQ(out16[0], 0x7fff);
    EXPECT_EQ(out16[1], 0x03e0);
}

TEST(PortableRows, OpaqueBlackFillCoversExactlyTheCount) {
    for (int64_t count : {int64_t(0), int64_t(1), int64_t(2), int64_t(5), int64_t(1000)}) {
        // The count is in pixels, not bytes; three extra marker pixels catch an overrun, and a
        // count of zero must leave all three alone.
        std::vector<uint32_t> pixels(size_t(count) + 3, 0x12345678u);
        pixelrows::fillOpaqueBlack32(reinterpret_cast<uint8_t*>(pixels.data()), count);
        for (int64_t i = 0; i < count; ++i) ASSERT_EQ(pixels[size_t(i)], 0xff000000u) << i;
        for (size_t i = size_t(count); i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 0x12345678u);
    }
}

}  // namespace
}  // namespace zentrel
