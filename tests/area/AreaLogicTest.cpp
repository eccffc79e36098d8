/*
 * Checks the arithmetic behind choosing and marking a recording area, without opening a window.
 * Rectangles leave out their right and bottom edges, while two dragged corners are both part of
 * the area, so many expected values differ by one. Outlines are lists of rectangles, which the two
 * helpers break down into pixels to find overlaps and gaps. CoverStep is driven by its event calls
 * alone: begin starts a step, events move its corners or end it, and the result can then be read.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "area/AreaGeometry.h"
#include "area/CoverStep.h"
#include "area/FrameGeometry.h"
#include "area/LabelFont.h"

using namespace zentrel::area;

namespace {

// Every pixel the bands cover, counted: XOR figures need each exactly once.
std::multiset<std::pair<int, int>> pixels(const std::vector<AreaRect>& bands) {
    // A multiset keeps repeated pixels, so an overlap between two bands stays visible in count()
    // and size().
    std::multiset<std::pair<int, int>> out;
    for (const AreaRect& r : bands) {
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) out.insert({x, y});
        }
    }
    return out;
}

// Dropping duplicates leaves the number unchanged only if no pixel occurred twice. Gaps go
// unnoticed, so callers also compare the number of pixels. No bands at all count as true.
bool eachOnce(const std::vector<AreaRect>& bands) {
    auto all = pixels(bands);
    std::set<std::pair<int, int>> unique(all.begin(), all.end());
    return unique.size() == all.size();
}

}  // namespace

struct OrderCase {
    AreaPoint a, b;
    AreaRect expected;
};
class OrderedRectTest : public ::testing::TestWithParam<OrderCase> {};
// Both corners are pixels of the area, so the far edges lie one past the larger coordinates: 10 to
// 109 gives 10 to 110, a width of 100. The corners may come in any order, and a single point gives
// a rectangle of one pixel.
TEST_P(OrderedRectTest, SpansBothCornersWithExclusiveEnd) {
    EXPECT_EQ(orderedRect(GetParam().a, GetParam().b), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Corners, OrderedRectTest,
                         ::testing::Values(OrderCase{{10, 20}, {109, 69}, {10, 20, 110, 70}},
                                           OrderCase{{109, 69}, {10, 20}, {10, 20, 110, 70}},
                                           OrderCase{{109, 20}, {10, 69}, {10, 20, 110, 70}},
                                           OrderCase{{5, 5}, {5, 5}, {5, 5, 6, 6}},
                                           OrderCase{{-300, -2}, {-1, 4}, {-300, -2, 0, 5}}));

struct RoundCase {
    int32_t in, out;
};
class SizeMult4Test : public ::testing::TestWithParam<RoundCase> {};
// Rounds to the nearest multiple of 4: 333 goes down to 332 and 203 up to 204. The halfway value 2
// goes to 0, so widths of 1 and 2 vanish.
TEST_P(SizeMult4Test, RoundsLikeTheSettings) {
    EXPECT_EQ(sizeMult4Rounded(GetParam().in), GetParam().out);
}
INSTANTIATE_TEST_SUITE_P(Values, SizeMult4Test,
                         ::testing::Values(RoundCase{1, 0}, RoundCase{2, 0}, RoundCase{3, 4},
                                           RoundCase{4, 4}, RoundCase{333, 332},
                                           RoundCase{201, 200}, RoundCase{203, 204},
                                           RoundCase{0, 0}));

// Position and size are treated apart: -7 stays although it is no multiple of 4, while 333 by 201
// becomes 332 by 200. A click without a drag is one pixel and rounds to an empty area, which users
// of the result must expect.
TEST(StoredAreaTest, RoundsOnlyTheSizeAndOnlyWhenAsked) {
    const AreaRect r{-7, 3, -7 + 333, 3 + 201};
    EXPECT_EQ(storedArea(r, true), (StoredArea{-7, 3, 332, 200}));
    EXPECT_EQ(storedArea(r, false), (StoredArea{-7, 3, 333, 201}));
    EXPECT_EQ(storedArea(orderedRect({9, 9}, {9, 9}), true), (StoredArea{9, 9, 0, 0}));
}

// Pixels of a 640 by 480 cover run from 0 to 639 and 0 to 479. A step past an edge is dropped and
// does not wrap round.
TEST(NudgeTest, ArrowsStopAtTheCoverEdges) {
    EXPECT_EQ(nudged({0, 0}, Nudge::Left, 640, 480), (AreaPoint{0, 0}));
    EXPECT_EQ(nudged({0, 0}, Nudge::Up, 640, 480), (AreaPoint{0, 0}));
    EXPECT_EQ(nudged({639, 479}, Nudge::Right, 640, 480), (AreaPoint{639, 479}));
    EXPECT_EQ(nudged({639, 479}, Nudge::Down, 640, 480), (AreaPoint{639, 479}));
    EXPECT_EQ(nudged({5, 5}, Nudge::Right, 640, 480), (AreaPoint{6, 5}));
    EXPECT_EQ(nudged({5, 5}, Nudge::Up, 640, 480), (AreaPoint{5, 4}));
}

TEST(LabelTest, TextCountsBothCorners) {
    // Each side counts both end pixels: 109 - 10 + 1 = 100 and 59 - 10 + 1 = 50.
    EXPECT_EQ(labelText({10, 10}, {109, 59}), "100x50");
    EXPECT_EQ(labelText({109, 59}, {10, 10}), "100x50");
    EXPECT_EQ(labelText({3, 3}, {3, 3}), "1x1");
}

struct LabelCase {
    const char* name;
    AreaPoint anchor, end;
    AreaRect expected;  // for a 40 x 11 label on a 640 x 480 cover
};
class LabelPlacementTest : public ::testing::TestWithParam<LabelCase> {};
TEST_P(LabelPlacementTest, Places) {
    const LabelCase& c = GetParam();
    EXPECT_EQ(labelRect(c.anchor, c.end, 40, 11, 640, 480), c.expected) << c.name;
}
// Centring adds the two corner coordinates, takes off the label's size and halves: (100 + 301 -
// 40) / 2 = 180 and (100 + 201 - 11) / 2 = 145. It applies if the rectangle is large enough in one
// direction, even when it is low in the other: (50 + 60 - 11) / 2 = 49. The narrow case gives (10
// + 20 - 40) / 2 = -5 across, which is clamped to 0. Outside placement starts at 100 - 40 = 60 and
// 100 - 11 = 89.
INSTANTIATE_TEST_SUITE_P(
    Rules, LabelPlacementTest,
    ::testing::Values(
        // Room to spare: centred, truncating toward zero.
        LabelCase{"centred", {100, 100}, {301, 201}, {180, 145, 220, 156}},
        // Too small both ways: left of and above the top-left corner.
        LabelCase{"outside", {100, 100}, {130, 120}, {60, 89, 100, 100}},
        LabelCase{"outside, dragged up-left", {130, 120}, {100, 100}, {60, 89, 100, 100}},
        // No room on the left: at the right edge; none above: at the bottom edge.
        LabelCase{"no room left", {10, 100}, {30, 110}, {30, 89, 70, 100}},
        LabelCase{"no room above", {100, 5}, {110, 15}, {60, 15, 100, 26}},
        LabelCase{"no room either", {2, 3}, {12, 8}, {12, 8, 52, 19}},
        // Clamped into the cover.
        LabelCase{"centred on a wide, low rectangle", {5, 50}, {630, 60}, {297, 49, 337, 60}},
        LabelCase{"centred on a narrow one, clamped", {10, 50}, {20, 400}, {0, 219, 40, 230}}));

TEST(OutlineTest, BandsCoverTheRingOnceEach) {
    const AreaRect outer{10, 20, 60, 50};
    for (int t : {1, 2, 3, 5}) {
        auto bands = outlineBands(outer, t);
        EXPECT_TRUE(eachOnce(bands)) << t;
        // The outer rectangle less its hole: for a line of 2 that is 50 * 30 - 46 * 26 = 304
        // pixels. Together with the check for repeats this shows that the corners are neither
        // drawn twice nor left out.
        EXPECT_EQ(pixels(bands).size(), size_t(50 * 30 - (50 - 2 * t) * (30 - 2 * t))) << t;
    }
    // Thinner than twice the line: one solid rectangle.
    EXPECT_EQ(outlineBands({0, 0, 4, 100}, 2), (std::vector<AreaRect>{{0, 0, 4, 100}}));
    // A rectangle without width yields no bands, not bands of zero or negative size.
    EXPECT_TRUE(outlineBands({0, 0, 0, 10}, 1).empty());
}

TEST(OutlineTest, RubberBandAndCrosshairTouchEachPixelOnce) {
    EXPECT_TRUE(eachOnce(rubberBand({30, 40}, {10, 10})));
    // In a rectangle one pixel wide or high the opposite sides fall together. Drawn separately
    // they would cancel each other under XOR, and the band would vanish.
    EXPECT_EQ(pixels(rubberBand({7, 7}, {7, 7})).size(), 1u);
    EXPECT_EQ(pixels(rubberBand({7, 7}, {7, 9})).size(), 3u);
    auto cross = crosshair({5, 6}, 20, 10);
    EXPECT_TRUE(eachOnce(cross));
    // The row and the column share the pixel where they cross, hence one less than their sum. The
    // corner positions below check that this holds when an arm has no length on one side.
    EXPECT_EQ(pixels(cross).size(), size_t(20 + 10 - 1));
    EXPECT_EQ(pixels(crosshair({0, 0}, 20, 10)).size(), size_t(20 + 10 - 1));
    EXPECT_EQ(pixels(crosshair({19, 9}, 20, 10)).size(), size_t(20 + 10 - 1));
}

// The line lies from 2 pixels outside the border to 2 inside it: 98 to 102 at the top left. At the
// other corner the window's last pixel is (199, 149), so the line ends at (201, 151).
TEST(OutlineTest, WindowOutlineIsFivePixelsCentredOnTheBorder) {
    const AreaRect w{100, 100, 200, 150};
    auto p = pixels(windowOutline(w));
    EXPECT_EQ(p.count({98, 98}), 1u);    // 2 outside
    EXPECT_EQ(p.count({102, 102}), 1u);  // 2 inside
    EXPECT_EQ(p.count({103, 103}), 0u);
    EXPECT_EQ(p.count({201, 151}), 1u);  // 2 outside the exclusive corner's last pixel
    EXPECT_EQ(p.count({202, 152}), 0u);
}

// The client rectangle is tested within the frame: a point in both is ClientArea, one in the frame
// alone is Frame, be it in the caption or the side border, and one outside both is None.
TEST(WindowPartTest, ClientAreaOrFrame) {
    const AreaRect frame{100, 80, 300, 300};
    const AreaRect client{105, 110, 295, 295};
    EXPECT_EQ(windowPartAt(frame, client, {150, 90}), WindowPart::Frame);
    EXPECT_EQ(windowPartAt(frame, client, {150, 150}), WindowPart::ClientArea);
    EXPECT_EQ(windowPartAt(frame, client, {101, 150}), WindowPart::Frame);
    EXPECT_EQ(windowPartAt(frame, client, {50, 50}), WindowPart::None);
}

TEST(LabelFontTest, SizeAndPixelsStayInside) {
    // The 17 pixels are the text's width, and 4 more give a margin of 2 on each side. The height
    // of 11 includes such margins too, as the loop below checks.
    EXPECT_EQ(LabelFont::labelSize("1x1"), (AreaPoint{4 + 17, 11}));
    const AreaPoint size = LabelFont::labelSize("640x480");
    for (const AreaRect& r : LabelFont::textPixels("640x480")) {
        EXPECT_GE(r.left, 2);
        EXPECT_LE(r.right, size.x - 2);
        EXPECT_GE(r.top, 2);
        EXPECT_LE(r.bottom, size.y - 2);
    }
    EXPECT_FALSE(LabelFont::textPixels("8").empty());
}

TEST(FrameGeometryTest, RingTwoPixelsOutsideTheArea) {
    const StoredArea a{100, 50, 320, 240};
    // Two pixels are added on each side: 100 - 2 = 98 on the left and 100 + 320 + 2 = 422 on the
    // right.
    EXPECT_EQ(frameWindowRect(a), (AreaRect{98, 48, 422, 292}));
    auto ring = pixels(frameRing(a));
    EXPECT_TRUE(eachOnce(frameRing(a)));
    EXPECT_EQ(ring.size(), size_t(324 * 244 - 320 * 240));
    // The ring is given in the window's own coordinates, not the screen's, so the area's first
    // pixel is always at (2, 2).
    EXPECT_EQ(ring.count({1, 1}), 1u);
    EXPECT_EQ(ring.count({2, 2}), 0u);  // the area's first pixel is in the hole
    EXPECT_EQ(framePaintRect(a), (AreaRect{1, 1, 323, 243}));
}

// Only a recording that flashes alternates: red at count 3 and white at count 4. Without flashing
// the count has no effect, and a paused recording stays black either way.
TEST(FrameGeometryTest, Colours) {
    EXPECT_EQ(frameColour(IndicatedState::Recording, false, 4), FrameColour::Red);
    EXPECT_EQ(frameColour(IndicatedState::Paused, false, 3), FrameColour::Black);
    EXPECT_EQ(frameColour(IndicatedState::Recording, true, 3), FrameColour::Red);
    EXPECT_EQ(frameColour(IndicatedState::Recording, true, 4), FrameColour::White);
    EXPECT_EQ(frameColour(IndicatedState::Paused, true, 4), FrameColour::Black);
}

TEST(FlashingOutlineTest, NeverInsideTheAreaThickOrThin) {
    const AreaRect screen{0, 0, 640, 480};
    const StoredArea a{100, 100, 50, 40};
    for (auto state : {IndicatedState::Recording, IndicatedState::Paused}) {
        auto bands = flashingOutline(a, state, screen);
        ASSERT_FALSE(bands.empty());
        EXPECT_TRUE(eachOnce(bands));
        for (auto [x, y] : pixels(bands)) {
            // An outline pixel inside the area would be captured into the recording, so both line
            // widths must keep wholly outside.
            EXPECT_FALSE(x >= 100 && x < 150 && y >= 100 && y < 140) << x << "," << y;
        }
    }
    auto thick = pixels(flashingOutline(a, IndicatedState::Recording, screen));
    // The recording outline is 3 pixels thick and touches the area: 97 to 99 on the left, 150 to
    // 152 on the right.
    EXPECT_EQ(thick.count({97, 120}), 1u);
    EXPECT_EQ(thick.count({99, 120}), 1u);
    EXPECT_EQ(thick.count({96, 120}), 0u);
    EXPECT_EQ(thick.count({152, 120}), 1u);
    auto thin = pixels(flashingOutline(a, IndicatedState::Paused, screen));
    // The paused outline is one pixel thick with a one-pixel gap to the area, so its outer size is
    // 50 + 4 by 40 + 4 and its hole 52 by 42.
    EXPECT_EQ(thin.size(), size_t(54 * 44 - 52 * 42));
    EXPECT_EQ(thin.count({98, 120}), 1u);
    EXPECT_EQ(thin.count({151, 120}), 1u);
}

TEST(FlashingOutlineTest, FullScreenSkippedEdgeKeepsOtherSides) {
    const AreaRect screen{0, 0, 640, 480};
    // An area that fills the screen has no side left to draw on, so callers must cope with an
    // empty list.
    EXPECT_TRUE(flashingOutline({0, 0, 640, 480}, IndicatedState::Recording, screen).empty());
    // Touching the left edge: the left side is off the screen, the others stay.
    auto bands = flashingOutline({0, 100, 200, 100}, IndicatedState::Recording, screen);
    auto p = pixels(bands);
    EXPECT_FALSE(p.empty());
    for (auto [x, y] : p) EXPECT_GE(x, 0);
    EXPECT_EQ(p.count({100, 97}), 1u);   // top
    EXPECT_EQ(p.count({100, 202}), 1u);  // bottom
    EXPECT_EQ(p.count({201, 150}), 1u);  // right
    // Touching top and left: right and bottom remain.
    auto corner = pixels(flashingOutline({0, 0, 200, 100}, IndicatedState::Paused, screen));
    EXPECT_EQ(corner.count({201, 50}), 1u);
    EXPECT_EQ(corner.count({50, 101}), 1u);
}

// The capture thread draws the outline on every tick: into a buffer it keeps, the bands of
// each tick land in the same memory, whatever the area and state.
TEST(FlashingOutlineTest, RefillsAKeptBufferWithoutGrowingIt) {
    const AreaRect screen{0, 0, 640, 480};
    std::vector<AreaRect> bands;
    // An outline has four sides, so room for four bands is enough for every call below, and the
    // address taken next stays valid as long as nothing reallocates.
    bands.reserve(4);
    const AreaRect* memory = bands.data();
    // The positions include an area touching the left edge and one touching the right (590 + 50 =
    // 640), where sides are dropped and the number of bands changes.
    for (int32_t x : {100, 0, 300, 590}) {
        for (auto state : {IndicatedState::Recording, IndicatedState::Paused}) {
            flashingOutline({x, 100, 50, 40}, state, screen, bands);
            // Equality with the returning form shows that the buffer is refilled, not added to:
            // bands left over from the tick before would make the two differ.
            EXPECT_EQ(bands, flashingOutline({x, 100, 50, 40}, state, screen));
            EXPECT_EQ(bands.data(), memory);
            EXPECT_EQ(bands.capacity(), 4u);
        }
    }
}

class CoverStepTest : public ::testing::Test {
protected:
    CoverStep step;
    // Starts each test in a rectangle step with both corners at (100, 100), on a cover the size
    // used by the label cases.
    void SetUp() override { step.begin(CoverMode::Rectangle, {100, 100}, 640, 480); }
};

TEST_F(CoverStepTest, ButtonsAcceptOnlyWithTheLeftOne) {
    step.buttonPressed(CoverLeftButton);
    EXPECT_TRUE(step.accepted());
    // The right button cancels once it is let go...
    step.begin(CoverMode::Rectangle, {1, 1}, 640, 480);
    step.buttonPressed(CoverRightButton);
    EXPECT_FALSE(step.done());
    step.rightButtonReleased(CoverRightButton);
    EXPECT_TRUE(step.done());
    EXPECT_FALSE(step.accepted());
    // ...unless the left one went down meanwhile: both buttons accept, in either order.
    step.begin(CoverMode::Rectangle, {1, 1}, 640, 480);
    step.buttonPressed(CoverRightButton);
    // The argument is the set of buttons held, not just the one that changed, so the second press
    // reports both.
    step.buttonPressed(CoverRightButton | CoverLeftButton);
    EXPECT_TRUE(step.accepted());
    step.begin(CoverMode::Rectangle, {1, 1}, 640, 480);
    step.buttonPressed(CoverLeftButton);
    // The left press has already accepted the step, and a right release after it can no longer
    // cancel.
    step.rightButtonReleased(CoverRightButton);
    EXPECT_TRUE(step.accepted());
    // Middle button and wheel do nothing; a right release without its press neither.
    step.begin(CoverMode::Rectangle, {1, 1}, 640, 480);
    // Passes a state without the left or right bit, which is how a press of any other button looks
    // to the step.
    step.buttonPressed(CoverShift);
    step.rightButtonReleased(CoverRightButton);
    EXPECT_FALSE(step.done());
}

TEST_F(CoverStepTest, KeysEndTheStep) {
    step.keyPressed(CoverKey::Escape);
    EXPECT_EQ(step.result(), CoverCancelled);
    step.begin(CoverMode::Rectangle, {1, 1}, 640, 480);
    step.keyPressed(CoverKey::Enter);
    EXPECT_EQ(step.result(), CoverAccepted);
    step.begin(CoverMode::Crosshair, {1, 1}, 640, 480);
    // Losing the focus cancels the crosshair step, whereas the window step below goes on.
    step.focusLost();
    EXPECT_EQ(step.result(), CoverCancelled);
    step.begin(CoverMode::Window, {1, 1}, 640, 480);
    step.focusLost();
    EXPECT_FALSE(step.done());
}

// Tab swaps the corners, so the end jumps from (150, 130) to (100, 100) and the pointer must be
// warped there, or its next move would drag the wrong corner. The arrow keys then move that end to
// (99, 99), and the ordered rectangle runs to 151 by 131 because its far corner is included.
TEST_F(CoverStepTest, TabMovesTheOtherCornerAndArrowsWarpThePointer) {
    step.pointerMoved({150, 130});
    CoverReaction r = step.keyPressed(CoverKey::Tab);
    EXPECT_TRUE(r.warpPointer);
    EXPECT_EQ(step.end(), (AreaPoint{100, 100}));
    EXPECT_EQ(step.anchor(), (AreaPoint{150, 130}));
    step.keyPressed(CoverKey::Left);
    step.keyPressed(CoverKey::Up);
    EXPECT_EQ(step.end(), (AreaPoint{99, 99}));
    EXPECT_EQ(step.orderedResult(), (AreaRect{99, 99, 151, 131}));
    // Tab does nothing in the crosshair step.
    step.begin(CoverMode::Crosshair, {3, 4}, 640, 480);
    step.pointerMoved({8, 9});
    step.keyPressed(CoverKey::Home);
    EXPECT_EQ(step.end(), (AreaPoint{8, 9}));
}

TEST_F(CoverStepTest, PlusAndMinusToggleCursorAndLabel) {
    EXPECT_TRUE(step.keyPressed(CoverKey::Plus).toggleCursor);
    EXPECT_FALSE(step.cursorShown());
    step.keyPressed(CoverKey::Minus);
    EXPECT_FALSE(step.showLabel());
    // They outlive the step, as the user set them.
    step.begin(CoverMode::Rectangle, {1, 1}, 640, 480);
    // begin resets the corners and the result but must leave these two choices alone.
    EXPECT_FALSE(step.showLabel());
    EXPECT_FALSE(step.cursorShown());
}

// The first result stands. Events still queued when the step ends must neither move the corners
// nor turn a cancelled step into an accepted one.
TEST_F(CoverStepTest, NothingChangesOnceDone) {
    step.keyPressed(CoverKey::Escape);
    step.pointerMoved({300, 300});
    step.buttonPressed(CoverLeftButton);
    EXPECT_EQ(step.result(), CoverCancelled);
    EXPECT_EQ(step.end(), (AreaPoint{100, 100}));
}
