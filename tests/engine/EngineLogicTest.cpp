// The engine's platform-free pieces: the capture schedule, file naming, the frame format, the
// ring search and the cursor/starburst drawing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TempFolder.h"
#include "compressor/VideoCompressor.h"
#include "engine/CaptureSchedule.h"
#include "engine/CursorOverlay.h"
#include "engine/FrameFormat.h"
#include "engine/FrameRing.h"
#include "engine/Recorder.h"

using namespace zentrel;
using namespace zentrel::engine;
using zentrel::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Pins down the engine parts that need no display, mostly with tables of cases run through
// parameterised tests. Schedule tests pass in the time themselves instead of waiting, and file
// name tests work on real files in a fresh temporary folder. Format and ring tests check byte
// sizes, palette marks and search order. Drawing tests paint on a black Canvas and read single
// pixels back. The case types print themselves, so a failing case can be told from its message.
struct ScheduleCase {
    double fps;
    int64_t offsetMs;  // how late (+) or early (-) the first tick ran
    int32_t expectedDelayMs;
    friend std::ostream& operator<<(std::ostream& o, const ScheduleCase& c) {
        return o << c.fps << "fps" << c.offsetMs << "ms";
    }
};

class CaptureScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

// Calls the schedule once, with the time since the start at which the first tick ran, and compares
// the delay it gives for the second tick.
TEST_P(CaptureScheduleTest, CorrectsLatenessByTenAndEarlinessInFull) {
    const ScheduleCase c = GetParam();
    CaptureSchedule schedule;
    schedule.start(c.fps);
    // Rounds the period to whole milliseconds, as at 15 fps, where 66.67 becomes 67.
    const int64_t due = int64_t(schedule.periodMs() + 0.5);
    EXPECT_EQ(schedule.nextDelayMs(due + c.offsetMs), c.expectedDelayMs);
    EXPECT_EQ(schedule.tickCount(), 1);
}

// At 10 fps a tick 8 ms late gives 100 - 10 = 90 and one 8 ms early gives 100 + 8 = 108, while 5
// ms either way is left alone. The delay never falls below 1 in these cases, even 20 ms late on a
// 5 ms period.
INSTANTIATE_TEST_SUITE_P(Figures, CaptureScheduleTest,
                         ::testing::Values(ScheduleCase{10, 0, 100}, ScheduleCase{10, 8, 90},
                                           ScheduleCase{10, -8, 108}, ScheduleCase{10, 5, 100},
                                           ScheduleCase{10, -5, 100}, ScheduleCase{15, 0, 67},
                                           ScheduleCase{100, 8, 1},  // 10 - 10 bounded to 1 ms
                                           ScheduleCase{200, 0, 5}, ScheduleCase{200, 20, 1}));

TEST(CaptureScheduleTest, StaysOnTheGridOverManyTicks) {
    // 15 fps has a fractional period; rounding each tick to 67 ms alone would drift 5 ms a
    // second. Ticks that run exactly when armed must stay within the correction band.
    CaptureSchedule schedule;
    schedule.start(15);
    int64_t now = schedule.baseDelayMs();
    // 300 ticks are 20 seconds at 15 fps; plain 67 ms steps would end at 20100 instead of 20000,
    // far outside the 15 ms allowed.
    for (int i = 1; i <= 300; ++i) {
        // Worked out from the tick number each time, so the reference itself gathers no rounding
        // error.
        const int64_t ideal = int64_t(i * schedule.periodMs() + 0.5);
        EXPECT_LE(std::llabs(now - ideal), 15) << "tick " << i;
        // The schedule is asked exactly once per tick, and the next tick runs just when that delay
        // is over.
        now += schedule.nextDelayMs(now);
    }
}

// A name in the folder, as the recorder takes it.
std::string fileIn(const TempFolder& dir, const std::string& name) {
    return (dir / name).string();
}

// The temporary stream closes at the end of the statement, so the file exists on disk before the
// name search looks for it.
void touch(const TempFolder& dir, const std::string& name) {
    std::ofstream(dir / name) << "x";
}

struct NameCase {
    std::string input;
    std::vector<std::string> existing;
    std::string expected;
    friend std::ostream& operator<<(std::ostream& o, const NameCase& c) { return o << c.input; }
};

class NextFreeFileNameTest : public ::testing::TestWithParam<NameCase> {};

// Each case gets its own folder, so files made for one case cannot shift the numbers of another.
TEST_P(NextFreeFileNameTest, NumbersLikeTheExamples) {
    const NameCase c = GetParam();
    TempFolder dir;
    for (const std::string& e : c.existing) touch(dir, e);
    EXPECT_EQ(Recorder::NextFreeFileName(fileIn(dir, c.input)), fileIn(dir, c.expected));
}

// A number at the end is kept when that name is free and counted up when it is taken: with 0007
// and 0008 present the result is 0009. 9500 is treated as part of the name and gets _0001 behind
// it, as do the twenty nines, which would not fit a 64-bit integer. A plain 0 becomes 0001.
INSTANTIATE_TEST_SUITE_P(
    Examples, NextFreeFileNameTest,
    ::testing::Values(NameCase{"clip.avi", {}, "clip0001.avi"},
                      NameCase{"clip.avi", {"clip0001.avi"}, "clip0002.avi"},
                      NameCase{"clip0007.avi", {}, "clip0007.avi"},
                      NameCase{"clip0007.avi", {"clip0007.avi", "clip0008.avi"}, "clip0009.avi"},
                      NameCase{"take9500.avi", {}, "take9500_0001.avi"},
                      NameCase{"capture.avi", {}, "capture0001.avi"},
                      NameCase{"clip0.avi", {}, "clip0001.avi"}, NameCase{"noext", {}, "noext0001"},
                      NameCase{"99999999999999999999.avi", {}, "99999999999999999999_0001.avi"}));

// With 8990 to 9999 all taken the search ends at the last four-digit number and returns it. A
// caller therefore cannot read the result as proof that the file does not exist.
TEST(NextFreeFileNameTest, TakesTheLastNumberEvenWhenItExists) {
    TempFolder dir;
    for (int n = 8990; n <= 9999; ++n) touch(dir, "c" + std::to_string(n) + ".avi");
    EXPECT_EQ(Recorder::NextFreeFileName(fileIn(dir, "c8990.avi")), fileIn(dir, "c9999.avi"));
}

// The number belongs at the end of the last path part. Taking the folder's dot for an extension
// would put the digits inside "d.x" and point to another folder.
TEST(NextFreeFileNameTest, ADotInAFolderIsNoExtension) {
    TempFolder dir;
    fs::create_directory(fileIn(dir, "d.x"));
    EXPECT_EQ(Recorder::NextFreeFileName(fileIn(dir, "d.x/clip")), fileIn(dir, "d.x/clip0001"));
}

struct OutputNameCase {
    std::string input;
    std::string expected;
    friend std::ostream& operator<<(std::ostream& o, const OutputNameCase& c) {
        // The quotes make an empty name and a trailing space visible in a failure message.
        return o << '"' << c.input << '"';
    }
};

class OutputNameTest : public ::testing::TestWithParam<OutputNameCase> {};

TEST_P(OutputNameTest, AppendsAviOnlyWhenMissingFromTheTail) {
    EXPECT_EQ(Recorder::normalisedOutputName(GetParam().input), GetParam().expected);
}

// The ending is matched without regard to case, and one trailing space does not hide it. In
// "movie.avi.txt" the .avi stands too far from the end to count, so another is added.
INSTANTIATE_TEST_SUITE_P(Examples, OutputNameTest,
                         ::testing::Values(OutputNameCase{"", "capture.avi"},
                                           OutputNameCase{"movie.AVI", "movie.AVI"},
                                           OutputNameCase{"movie", "movie.avi"},
                                           OutputNameCase{"movie.avi.txt", "movie.avi.txt.avi"},
                                           OutputNameCase{".avi", ".avi"},
                                           OutputNameCase{"a.avi ", "a.avi "}));

// Reads a little-endian value byte by byte, whatever the alignment. The casts come before the
// shifts, as a byte of 0x80 or more shifted by 24 would not fit a signed int. The caller must make
// sure that four bytes exist at the position.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

struct FormatCase {
    int32_t width, height, bits;
    uint32_t rowBytes;
    uint32_t colours;
    friend std::ostream& operator<<(std::ostream& o, const FormatCase& c) {
        return o << c.width << "x" << c.height << "x" << c.bits;
    }
};

class FrameFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Checks the header at its byte offsets in the Windows BITMAPINFO layout, since that is the form
// in which it leaves the program.
TEST_P(FrameFormatTest, HeaderAndSizes) {
    const FormatCase c = GetParam();
    const FrameFormat f = FrameFormat::build(c.width, c.height, c.bits, {}, 1);
    EXPECT_EQ(f.rowBytes(), c.rowBytes);
    EXPECT_EQ(f.frameByteSize(), c.rowBytes * uint32_t(c.height));
    const std::vector<uint8_t> info = f.bitmapInfo().toBytes();
    // Stops the test on a wrong size, because the reads below index the bytes unchecked. A
    // 256-colour format takes 40 + 1024 = 1064 bytes.
    ASSERT_EQ(info.size(), 40 + 4 * c.colours);
    EXPECT_EQ(u32(info, 0), 40u);
    EXPECT_EQ(u32(info, 4), uint32_t(c.width));
    // A positive height in this header means that the bottom row comes first, which the drawing
    // tests below rely on when they index raw pixels.
    EXPECT_EQ(u32(info, 8), uint32_t(c.height));
    EXPECT_EQ(info[12] | info[13] << 8, 1);
    EXPECT_EQ(info[14] | info[15] << 8, c.bits);
    EXPECT_EQ(u32(info, 16), 0u);
    EXPECT_EQ(u32(info, 20), c.rowBytes * uint32_t(c.height));
    EXPECT_EQ(u32(info, 32), c.colours);
}

// Rows are padded to a multiple of four bytes: 10 pixels at 24 bits are 30 bytes and take 32, 11
// at 16 bits are 22 and take 24, and 13 at 8 bits take 16. 1920 * 3 = 5760 needs no padding.
INSTANTIATE_TEST_SUITE_P(Depths, FrameFormatTest,
                         ::testing::Values(FormatCase{640, 480, 32, 2560, 0},
                                           FormatCase{10, 3, 24, 32, 0},
                                           FormatCase{11, 3, 16, 24, 0},
                                           FormatCase{13, 2, 8, 16, 256},
                                           FormatCase{1920, 1080, 24, 5760, 0}));

TEST(FrameFormatTest, PaletteEndsArePinnedAndFreeCellsMarked) {
    std::vector<PaletteEntry> cells(256);
    // Fields run blue, green, red, reserved, so blue tells the cells apart. Cells 0 and 255 are
    // neither black nor white here, which shows that build overwrites them.
    for (int i = 0; i < 256; ++i) cells[size_t(i)] = PaletteEntry{uint8_t(i), 10, 20, 0};
    cells[100] = PaletteEntry{255, 255, 255, 0};  // repeats the pinned white at the top
    const FrameFormat f = FrameFormat::build(8, 8, 8, cells, 1);
    const auto colours = f.colours();
    ASSERT_EQ(colours.size(), 256u);
    EXPECT_EQ(colours[0].blue | colours[0].green | colours[0].red | colours[0].reserved, 0);
    EXPECT_EQ(colours[255].red, 255);
    EXPECT_EQ(colours[255].reserved, 0);
    EXPECT_EQ(colours[1].reserved, 4);    // no-collapse
    EXPECT_EQ(colours[100].reserved, 1);  // reserved: equal to a fixed colour
    EXPECT_EQ(colours[7].blue, 7);
    EXPECT_EQ(colours[7].green, 10);
    EXPECT_EQ(colours[7].red, 20);
}

// The last argument turns the pinning off, so the first and last entries come through as given.
TEST(FrameFormatTest, UnpinnedEndsKeepTheScreensColours) {
    std::vector<PaletteEntry> cells(256, PaletteEntry{50, 60, 70, 0});
    const FrameFormat f = FrameFormat::build(8, 8, 8, cells, 1, false);
    EXPECT_EQ(f.colours()[0].blue, 50);
    EXPECT_EQ(f.colours()[255].red, 70);
    EXPECT_EQ(f.colours()[255].reserved, 0);
}

// findFull changes the position passed to it: it ends on the slot found, or on the last one looked
// at. Passing the same variable again continues the search from there.
TEST(FrameRingTest, SearchesFromAfterTheReadPositionRoundTheRing) {
    FrameRing ring;
    ring.allocate(4, 0);
    int32_t read = -1;
    ring.slot(1).full = true;
    EXPECT_EQ(ring.findFull(read), -1);  // -1 looks at slot 0 only
    EXPECT_EQ(read, 0);
    EXPECT_EQ(ring.findFull(read), 1);
    EXPECT_EQ(read, 1);
    ring.slot(1).full = false;
    ring.slot(0).full = true;  // wrapped round
    EXPECT_EQ(ring.findFull(read), 0);
    ring.slot(0).full = false;
    EXPECT_EQ(ring.findFull(read), -1);
    EXPECT_EQ(read, 0);  // looked at everything and came back
}

TEST(FrameRingTest, EverySlotCarriesTheSlackTheCompressorReads) {
    FrameRing ring;
    ring.allocate(640 * 480 * 3, 0);
    // The bound is inclusive, so the spare slot is checked along with those of the ring.
    for (int32_t i = 0; i <= FrameRing::SpareIndex; ++i) {
        EXPECT_GE(ring.slot(i).bits.size(), ring.frameByteSize() + compressor::InputPaddingBytes);
    }
    // The slack is extra room in the buffer only; the reported frame size stays 921600 bytes
    // without it.
    EXPECT_EQ(ring.frameByteSize(), 640u * 480u * 3u);
}

// A black frame with its own memory for the drawing tests. Views point into pixels, so they are
// good only while the canvas lives and pixels is not resized.
struct Canvas {
    explicit Canvas(int32_t w, int32_t h, int32_t bits = 32)
        : format(FrameFormat::build(w, h, bits, {}, 1)), pixels(format.frameByteSize(), 0) {}
    FrameView view() {
        return FrameView{pixels.data(),     format.width(),    format.height(),
                         format.bitCount(), format.rowBytes(), palette};
    }
    // Gives 0xRRGGBB at any tested depth, with y counted from the top, so callers need not know
    // how rows are stored.
    uint32_t at(int32_t x, int32_t y) {
        FrameView v = view();
        return CursorOverlay::pixelRgb(v, x, y);
    }
    // Must stay declared before pixels, whose size is taken from it in the constructor.
    FrameFormat format;
    std::vector<uint8_t> pixels;
    std::vector<PaletteEntry> palette;
};

// With size 6 the straight arms cover 14 to 25 across, and the diagonals start 6 * 3 / 4 = 4
// pixels from the centre after integer division.
TEST(CursorOverlayTest, StarburstArmsReachStarSizeAndDiagonalsThreeQuarters) {
    Canvas c(40, 40);
    FrameView v = c.view();
    CursorOverlay::drawStarburst(v, 20, 20, 6, 255);  // LClickColor red
    const uint32_t red = 0xFF0000;
    EXPECT_EQ(c.at(20, 20), red);
    EXPECT_EQ(c.at(14, 20), red);  // left arm starts at cx - 6
    EXPECT_EQ(c.at(13, 20), 0u);
    EXPECT_EQ(c.at(25, 20), red);  // right arm ends before cx + 6
    EXPECT_EQ(c.at(26, 20), 0u);
    EXPECT_EQ(c.at(20, 26), red);  // vertical arm drawn from cy + 6 upwards
    EXPECT_EQ(c.at(20, 27), 0u);
    EXPECT_EQ(c.at(14, 19), red);  // the pen is 3 pixels wide
    EXPECT_EQ(c.at(14, 21), red);
    EXPECT_EQ(c.at(16, 16), red);  // diagonal from cx - 4
    EXPECT_EQ(c.at(15, 15), 0u);
    EXPECT_EQ(c.at(24, 16), red);  // other diagonal from cx + 4
}

// Star colours keep red in the low byte and blue in the third, the reverse of what at() returns,
// so 0xFF0000 reads back as 0x0000FF.
TEST(CursorOverlayTest, StarburstColourTakesRedFromTheLowByte) {
    Canvas c(20, 20, 24);
    FrameView v = c.view();
    CursorOverlay::drawStarburst(v, 10, 10, 4, 0xFF0000);  // RClickColor default: blue
    EXPECT_EQ(c.at(10, 10), 0x0000FFu);
}

// A stored StarSize is not checked by anyone before a click draws it: huge and negative sizes
// and centres far off the frame must draw a bounded star, clipped, and return at once.
struct StarCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* label;
    int32_t cx;
    int32_t cy;
    int32_t size;
    int32_t drawnArm;  // the arm length the star is drawn with; 0 when nothing shows
};

class StoredStarSizes : public ::testing::TestWithParam<StarCase> {};

TEST_P(StoredStarSizes, DrawABoundedClippedStar) {
    const StarCase& s = GetParam();
    Canvas c(100, 100);
    FrameView v = c.view();
    CursorOverlay::drawStarburst(v, s.cx, s.cy, s.size, 255);
    int32_t lit = 0;
    // Counts every lit pixel, so a star that should be out of sight cannot leave a stray mark
    // anywhere in the frame.
    for (int32_t y = 0; y < 100; ++y) {
        for (int32_t x = 0; x < 100; ++x) lit += c.at(x, y) != 0 ? 1 : 0;
    }
    if (s.drawnArm == 0) {
        EXPECT_EQ(lit, 0);
        return;
    }
    // The horizontal arm runs from cx - arm up to, not including, cx + arm.
    EXPECT_EQ(c.at(s.cx + s.drawnArm - 1, s.cy), 0xFF0000u);
    // For the largest size the arm is held at 32, so x = 81 is lit and 82 is black. With the
    // centre at -20 the visible tip is at 11.
    EXPECT_EQ(c.at(s.cx + s.drawnArm, s.cy), 0u);
}

// Sizes come out between 4 and 32: -6 and 2 are raised to 4, 20 stays, 0x7fffffff drops to 32. The
// centres at the ends of the 32-bit range would overflow if the arm were simply added or
// subtracted in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    CursorOverlayTest, StoredStarSizes,
    ::testing::Values(StarCase{"Largest", 50, 50, 0x7fffffff, 32},
                      StarCase{"Smallest", 50, 50, INT32_MIN, 4},
                      StarCase{"Negative", 50, 50, -6, 4}, StarCase{"BelowThePage", 50, 50, 2, 4},
                      StarCase{"OnThePage", 50, 50, 20, 20},
                      StarCase{"CentreFarLeft", INT32_MIN, 50, 0x7fffffff, 0},
                      StarCase{"CentreFarRight", INT32_MAX, INT32_MAX, 0x7fffffff, 0},
                      StarCase{"CentreJustOutside", -20, 50, 0x7fffffff, 32}),
    [](const auto& info) { return info.param.label; });

TEST(CursorOverlayTest, CursorBlendsItsAlphaAndClipsAtTheCorner) {
    Canvas c(10, 10);
    CursorImage cursor;
    cursor.width = 4;
    cursor.height = 4;
    cursor.argb.assign(16, 0xFF00FF00);  // opaque green
    cursor.argb[5] = 0x80FFFFFF;         // half-transparent white at (1, 1)
    cursor.argb[6] = 0x00FFFFFF;         // transparent at (2, 1)
    FrameView v = c.view();
    // Frame pixel (0, 0) takes cursor pixel (2, 2) and (1, 1) takes (3, 3), both green; (2, 2)
    // lies past the cursor and stays black.
    CursorOverlay::drawCursor(v, cursor, -2, -2);  // only the bottom-right quarter is inside
    EXPECT_EQ(c.at(0, 0), 0x00FF00u);
    EXPECT_EQ(c.at(1, 1), 0x00FF00u);
    EXPECT_EQ(c.at(2, 2), 0u);
    // A second black canvas, so the green drawn above cannot mix into the blend.
    Canvas d(10, 10);
    FrameView w = d.view();
    CursorOverlay::drawCursor(w, cursor, 3, 3);
    // Cursor colours are straight, not multiplied by alpha: 255 * 128 / 255 = 128, or 0x80 in each
    // channel.
    EXPECT_EQ(d.at(4, 4), 0x808080u);  // white at alpha 128 over black
    EXPECT_EQ(d.at(5, 4), 0u);
    EXPECT_EQ(d.at(3, 3), 0x00FF00u);
}

// A 32-bit frame keeps its fourth byte at 255 wherever the cursor or a star is drawn, whatever
// the byte was before: the screen copy stores 255, and readers take the byte for alpha.
TEST(CursorOverlayTest, ThirtyTwoBitPixelsDrawnStayOpaque) {
    Canvas c(40, 40);
    std::fill(c.pixels.begin(), c.pixels.end(), uint8_t(0));
    CursorImage cursor;
    cursor.width = 2;
    cursor.height = 1;
    cursor.argb = {0xFF00FF00, 0x80FFFFFF};  // opaque and half-transparent
    FrameView v = c.view();
    CursorOverlay::drawCursor(v, cursor, 3, 4);
    CursorOverlay::drawStarburst(v, 20, 20, 6, 255);
    // Reads the raw byte, because at() returns colour only. Rows are counted from the bottom, so y
    // = 4 is stored row 35.
    const auto fourthByte = [&](int32_t x, int32_t y) {
        return c.pixels[size_t(40 - 1 - y) * c.format.rowBytes() + size_t(x) * 4 + 3];
    };
    // Covers each way of drawing: an opaque and a blended cursor pixel, then the star's centre,
    // the tip of an arm and the start of a diagonal.
    for (const auto& [x, y] : {std::pair{3, 4}, std::pair{4, 4}, std::pair{20, 20},
                               std::pair{14, 20}, std::pair{16, 16}}) {
        EXPECT_EQ(fourthByte(x, y), 255) << "at " << x << "," << y;
    }
    EXPECT_EQ(fourthByte(0, 0), 0) << "pixels not drawn on are left alone";
}

TEST(CursorOverlayTest, PaletteFramesTakeTheNearestColour) {
    Canvas c(4, 4, 8);
    c.palette.assign(256, PaletteEntry{});
    // The only entry that differs from the rest, and just 5 away from the pure red drawn below.
    // The palette is filled before the view is taken.
    c.palette[9] = PaletteEntry{0, 0, 250, 0};  // nearly pure red
    FrameView v = c.view();
    CursorOverlay::blendPixel(v, 1, 1, 255, 0, 0, 255);
    // The frame holds palette indexes, so the 9 expected is the entry's number. The byte position
    // is 2 * 4 + 1, which is also 9 but only by coincidence.
    EXPECT_EQ(c.pixels[size_t(4 - 1 - 1) * c.format.rowBytes() + 1], 9);
}

}  // namespace
