#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestDisplay.h"
#include "TestPattern.h"
#include "x11/X11ScreenCapture.h"

namespace zentrel {
namespace {

using testing::TestDisplay;

struct Area {
    int32_t x, y, width, height;
};

// One private display per test; the pattern covers the whole screen so that every on-screen
// pixel of any copy has a known value.
class ScreenCaptureTest : public ::testing::Test {
protected:
    void startDisplay(int32_t depth, int32_t width = 320, int32_t height = 240) {
        TestDisplay::Options options;
        options.width = width;
        options.height = height;
        options.depth = depth;
        std::string error;
        ASSERT_TRUE(m_display.start(options, &error)) << error;
        m_capture = X11ScreenCapture::open(m_display.name().c_str(), &error);
        ASSERT_NE(m_capture, nullptr) << error;
    }

    // The DIB of a copy of `r`, from a fresh buffer filled with a marker, so that untouched
    // bytes show up.
    std::vector<uint8_t> grab(const Area& r, int32_t bitCount, bool* ok) {
        std::vector<uint8_t> bits(ScreenCapture::rowBytes(r.width, bitCount) * size_t(r.height),
                                  0xa5);
        *ok = m_capture->grab(r.x, r.y, r.width, r.height, bits.data(), bitCount);
        return bits;
    }

    TestDisplay m_display;
    std::unique_ptr<X11ScreenCapture> m_capture;
};

// Expected screen value at (sx, sy) as the frame stores it, 0 outside the screen.
uint32_t expectedRgb(int32_t sx, int32_t sy, int32_t screenWidth, int32_t screenHeight) {
    if (sx < 0 || sy < 0 || sx >= screenWidth || sy >= screenHeight) return 0;
    return testing::patternRgb(sx, sy);
}

// Compares every pixel and the row padding of a bottom-up DIB with the pattern; the first
// mismatch is reported with its place.
void expectTrueColourFrame(const std::vector<uint8_t>& bits, const Area& r, int32_t bitCount,
                           int32_t screenWidth, int32_t screenHeight) {
    const uint32_t stride = ScreenCapture::rowBytes(r.width, bitCount);
    const int32_t bytes = bitCount / 8;
    for (int32_t j = 0; j < r.height; ++j) {
        const uint8_t* row = bits.data() + size_t(r.height - 1 - j) * stride;
        for (int32_t i = 0; i < r.width; ++i) {
            const uint8_t* p = row + i * bytes;
            const uint32_t got = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            const uint32_t want = expectedRgb(r.x + i, r.y + j, screenWidth, screenHeight);
            ASSERT_EQ(got, want) << "at frame column " << i << ", row from top " << j;
            // Opaque on the screen and off it alike: readers take the fourth byte for alpha.
            if (bytes == 4) {
                ASSERT_EQ(p[3], 255) << "fourth byte at " << i << "," << j;
            }
        }
        for (uint32_t k = uint32_t(r.width * bytes); k < stride; ++k) {
            ASSERT_EQ(row[k], 0) << "row padding of row " << j;
        }
    }
}

struct CopyCase {
    const char* name;
    Area rect;
    int32_t bitCount;
};

void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

class TrueColourCopy : public ScreenCaptureTest, public ::testing::WithParamInterface<CopyCase> {};

// Inside the screen, partly off every edge, and entirely off it; odd widths make 24-bit rows
// need padding, and widths and offsets that are no multiple of the vector width leave a tail
// for the scalar steps at the end of every row.
TEST_P(TrueColourCopy, EqualsTheScreenPixelForPixel) {
    startDisplay(24);
    m_display.showPattern(0, 0, 320, 240);
    const CopyCase& c = GetParam();
    bool ok = false;
    const std::vector<uint8_t> bits = grab(c.rect, c.bitCount, &ok);
    ASSERT_TRUE(ok);
    expectTrueColourFrame(bits, c.rect, c.bitCount, 320, 240);
}

INSTANTIATE_TEST_SUITE_P(Rectangles, TrueColourCopy,
                         ::testing::Values(CopyCase{"Inside32", {17, 9, 101, 77}, 32},
                                           CopyCase{"Inside24", {17, 9, 101, 77}, 24},
                                           CopyCase{"WholeScreen24", {0, 0, 320, 240}, 24},
                                           CopyCase{"OnePixel24", {319, 239, 1, 1}, 24},
                                           CopyCase{"OffTopLeft32", {-13, -7, 50, 30}, 32},
                                           CopyCase{"OffBottomRight24", {290, 221, 63, 45}, 24},
                                           CopyCase{"LargerThanScreen32", {-5, -5, 333, 250}, 32},
                                           CopyCase{"EntirelyOff24", {400, 300, 21, 10}, 24},
                                           CopyCase{"WholeScreen32", {0, 0, 320, 240}, 32},
                                           CopyCase{"OnePixel32", {319, 239, 1, 1}, 32},
                                           CopyCase{"OddPlaceAndWidth32", {3, 5, 47, 9}, 32},
                                           CopyCase{"OffRightEdge32", {300, 10, 33, 20}, 32},
                                           CopyCase{"EntirelyOff32", {400, 300, 21, 10}, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenCaptureTest, ReportsTheScreenFormat) {
    startDisplay(24);
    EXPECT_EQ(m_capture->bitsPerPixel(), 32);
    EXPECT_EQ(m_capture->depth(), 24);
    EXPECT_FALSE(m_capture->hasPalette());
    EXPECT_TRUE(m_capture->usesSharedMemory());
    EXPECT_EQ(m_capture->paletteVersion(), 0u);
}

// The shared segment is sized per rectangle: a later, larger copy must not read past the
// first one's segment, a smaller one must not show stale rows.
TEST_F(ScreenCaptureTest, ChangingRectangleSizesStayExact) {
    startDisplay(24);
    m_display.showPattern(0, 0, 320, 240);
    for (const Area& r : {Area{10, 10, 20, 20}, Area{0, 0, 320, 240}, Area{5, 7, 3, 2}}) {
        bool ok = false;
        const auto bits = grab(r, 32, &ok);
        ASSERT_TRUE(ok);
        expectTrueColourFrame(bits, r, 32, 320, 240);
    }
}

// A display that cannot share memory with us (remote, or with the extension off) is still
// recorded, by plain image requests.
TEST(ScreenCaptureWithoutSharedMemory, CopiesExactlyAllTheSame) {
    TestDisplay display;
    TestDisplay::Options options;
    options.width = 320;
    options.height = 240;
    options.sharedMemory = false;
    std::string error;
    ASSERT_TRUE(display.start(options, &error)) << error;
    auto capture = X11ScreenCapture::open(display.name().c_str(), &error);
    ASSERT_NE(capture, nullptr) << error;
    EXPECT_FALSE(capture->usesSharedMemory());
    display.showPattern(0, 0, 320, 240);
    for (const int32_t bitCount : {32, 24}) {
        const Area r{-7, 200, 61, 50};
        std::vector<uint8_t> bits(ScreenCapture::rowBytes(r.width, bitCount) * size_t(r.height));
        ASSERT_TRUE(capture->grab(r.x, r.y, r.width, r.height, bits.data(), bitCount));
        expectTrueColourFrame(bits, r, bitCount, 320, 240);
    }
}

TEST_F(ScreenCaptureTest, FollowsWhatTheScreenShows) {
    startDisplay(24);
    const Area r{40, 30, 64, 48};
    bool ok = false;
    const auto before = grab(r, 32, &ok);
    ASSERT_TRUE(ok);
    m_display.showPattern(40, 30, 64, 48);
    const auto after = grab(r, 32, &ok);
    ASSERT_TRUE(ok);
    EXPECT_NE(before, after);
    expectTrueColourFrame(after, r, 32, 320, 240);
}

TEST_F(ScreenCaptureTest, RefusesFormatsItCannotProduce) {
    startDisplay(24);
    std::vector<uint8_t> bits(64 * 64 * 4);
    EXPECT_FALSE(m_capture->grab(0, 0, 16, 16, bits.data(), 16));
    EXPECT_FALSE(m_capture->grab(0, 0, 16, 16, bits.data(), 8));
    EXPECT_FALSE(m_capture->grab(0, 0, 0, 16, bits.data(), 32));
    EXPECT_FALSE(m_capture->grab(0, 0, 16, -1, bits.data(), 32));
    EXPECT_FALSE(m_capture->grab(0, 0, 16, 16, nullptr, 32));
}

TEST_F(ScreenCaptureTest, FailsCleanlyWhenTheDisplayIsGone) {
    startDisplay(24);
    m_display.stop();
    std::vector<uint8_t> bits(16 * 16 * 4);
    EXPECT_FALSE(m_capture->grab(0, 0, 16, 16, bits.data(), 32));
    EXPECT_FALSE(m_capture->grab(0, 0, 16, 16, bits.data(), 32));
}

TEST(ScreenCaptureOpen, ReportsADisplayThatCannotBeOpened) {
    std::string error;
    EXPECT_EQ(X11ScreenCapture::open(":65000", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(ScreenCaptureTest, SixteenBitScreensGiveFiveFiveFiveFrames) {
    startDisplay(16);
    ASSERT_EQ(m_capture->bitsPerPixel(), 16);
    m_display.showPattern(0, 0, 320, 240);
    const Area r{3, 4, 33, 21};
    bool ok = false;
    const auto bits = grab(r, 16, &ok);
    ASSERT_TRUE(ok);
    const uint32_t stride = ScreenCapture::rowBytes(r.width, 16);
    for (int32_t j = 0; j < r.height; ++j) {
        for (int32_t i = 0; i < r.width; ++i) {
            const uint8_t* p = bits.data() + size_t(r.height - 1 - j) * stride + size_t(i) * 2;
            const uint32_t got = uint32_t(p[0]) | uint32_t(p[1]) << 8;
            const uint32_t rgb = testing::patternRgb(r.x + i, r.y + j);
            // Drawn as 5:6:5, stored as 5:5:5: green loses its lowest bit.
            const uint32_t want = (rgb >> 9 & 0x7c00) | (rgb >> 6 & 0x03e0) | (rgb >> 3 & 0x001f);
            ASSERT_EQ(got, want) << "at " << i << "," << j;
        }
    }
}

TEST_F(ScreenCaptureTest, PaletteScreenCopiesColourIndexes) {
    startDisplay(8);
    ASSERT_EQ(m_capture->bitsPerPixel(), 8);
    ASSERT_TRUE(m_capture->hasPalette());
    m_display.showPattern(0, 0, 320, 240);
    const Area r{-3, 100, 45, 13};  // partly off the left edge; width needs row padding
    bool ok = false;
    const auto bits = grab(r, 8, &ok);
    ASSERT_TRUE(ok);
    const uint32_t stride = ScreenCapture::rowBytes(r.width, 8);
    for (int32_t j = 0; j < r.height; ++j) {
        for (int32_t i = 0; i < r.width; ++i) {
            const int32_t sx = r.x + i, sy = r.y + j;
            const uint8_t want = sx < 0 ? 0 : testing::patternIndex(sx, sy);
            ASSERT_EQ(bits[size_t(r.height - 1 - j) * stride + size_t(i)], want)
                << "at " << i << "," << j;
        }
    }
    EXPECT_FALSE(m_capture->grab(0, 0, 8, 8, std::vector<uint8_t>(64).data(), 24));
}

TEST_F(ScreenCaptureTest, PaletteVersionFollowsColourCellChanges) {
    startDisplay(8);
    const unsigned long cell = m_display.allocateColourCell();
    ASSERT_LT(cell, 256u);
    m_display.storeColour(cell, 10, 20, 30);

    const uint32_t first = m_capture->paletteVersion();
    std::vector<PaletteEntry> cells(256);
    m_capture->readPalette(cells);
    EXPECT_EQ(cells[cell], (PaletteEntry{30, 20, 10, 0}));
    // The screen's fixed black and white cells come through as well.
    const unsigned long blackPixel = m_display.blackPixel();
    const unsigned long whitePixel = m_display.whitePixel();
    EXPECT_EQ(cells[blackPixel], (PaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(cells[whitePixel], (PaletteEntry{255, 255, 255, 0}));

    EXPECT_EQ(m_capture->paletteVersion(), first) << "nothing changed";

    m_display.storeColour(cell, 200, 100, 50);
    const uint32_t second = m_capture->paletteVersion();
    EXPECT_EQ(second, first + 1);
    m_capture->readPalette(cells);
    EXPECT_EQ(cells[cell], (PaletteEntry{50, 100, 200, 0}));
    EXPECT_EQ(m_capture->paletteVersion(), second);
}

// A program with a colormap of its own gets it installed while it has the focus; the screen
// then shows that colormap's colours, and so must the frames.
TEST_F(ScreenCaptureTest, PaletteFollowsTheInstalledColormap) {
    startDisplay(8);
    const uint32_t first = m_capture->paletteVersion();
    m_display.installGreyColormap();
    const uint32_t second = m_capture->paletteVersion();
    EXPECT_EQ(second, first + 1);
    std::vector<PaletteEntry> cells(256);
    m_capture->readPalette(cells);
    for (int i = 0; i < 256; ++i) {
        const uint8_t grey = uint8_t(255 - i);
        ASSERT_EQ(cells[size_t(i)], (PaletteEntry{grey, grey, grey, 0})) << "cell " << i;
    }
    EXPECT_EQ(m_capture->paletteVersion(), second);
}

TEST_F(ScreenCaptureTest, VirtualScreenIsTheRootWithOneMonitor) {
    startDisplay(24, 400, 300);
    EXPECT_EQ(m_capture->virtualScreen(), (Rect{0, 0, 400, 300}));
}

// The root's size and the monitor list change while a source is open (a monitor declared by
// hand shows as a ConfigureNotify of the root, not as a RandR event): the bounds follow, and a
// copy never asks the server for pixels past the new root edge.
TEST_F(ScreenCaptureTest, FollowsChangesOfRootSizeAndMonitors) {
    startDisplay(24, 400, 300);
    ASSERT_EQ(m_capture->virtualScreen(), (Rect{0, 0, 400, 300}));
    auto boundsBecome = [&](const Rect& want) {
        return TestDisplay::waitFor([&] { return m_capture->virtualScreen() == want; });
    };
    // xrandr reports an error for the output that no longer fits and turns it off, but the
    // root does shrink.
    m_display.runClient({"xrandr", "--fb", "200x150"});
    ASSERT_TRUE(boundsBecome({0, 0, 200, 150}));
    m_display.showPattern(0, 0, 200, 150);  // the resize dropped the old picture
    const Area r{180, 140, 40, 20};
    bool ok = false;
    const auto bits = grab(r, 32, &ok);
    ASSERT_TRUE(ok) << "a copy reaching past the new root edge must be clipped, not refused";
    expectTrueColourFrame(bits, r, 32, 200, 150);

    // With the output off, the monitors declared by hand are all there is.
    ASSERT_EQ(m_display.runClient({"xrandr", "--setmonitor", "left", "100/30x150/40+0+0", "none"}),
              0);
    EXPECT_TRUE(boundsBecome({0, 0, 100, 150}));
    ASSERT_EQ(
        m_display.runClient({"xrandr", "--setmonitor", "right", "60/30x50/40+140+100", "none"}), 0);
    EXPECT_TRUE(boundsBecome({0, 0, 200, 150}));
    ASSERT_EQ(m_display.runClient({"xrandr", "--delmonitor", "left"}), 0);
    EXPECT_TRUE(boundsBecome({140, 100, 200, 150}));
}

}  // namespace
}  // namespace zentrel
