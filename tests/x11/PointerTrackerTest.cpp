#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "TestDisplay.h"
#include "x11/X11PointerTracker.h"

namespace zentrel {
namespace {

using testing::TestDisplay;

class PointerTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_display.start({}, &error)) << error;
        m_tracker = X11PointerTracker::open(m_display.name().c_str(), &error);
        ASSERT_NE(m_tracker, nullptr) << error;
    }

    // Shows the pattern at (100, 100) with the test cursor of the given size and hot spot on it,
    // puts the pointer over it and waits for the tracker to give that cursor; null when it never
    // does.
    std::shared_ptr<const CursorImage> cursorOverPattern(int32_t width, int32_t height,
                                                         int32_t hotX, int32_t hotY) {
        m_window = m_display.showPattern(100, 100, 200, 200);
        m_display.setWindowCursor(m_window, width, height, hotX, hotY, "zentrel-test");
        m_display.warpPointer(150, 150);
        std::shared_ptr<const CursorImage> cursor;
        const bool seen = TestDisplay::waitFor([&] {
            cursor = m_tracker->currentCursor();
            return cursor && cursor->name == "zentrel-test";
        });
        return seen ? cursor : nullptr;
    }

    TestDisplay m_display;
    unsigned long m_window = 0;
    std::unique_ptr<X11PointerTracker> m_tracker;
};

TEST_F(PointerTrackerTest, ReportsThePositionAfterAWarp) {
    m_display.warpPointer(123, 45);
    PointerState state = m_tracker->pointerState();
    EXPECT_EQ(state.x, 123);
    EXPECT_EQ(state.y, 45);
    m_display.warpPointer(639, 479);
    state = m_tracker->pointerState();
    EXPECT_EQ(state.x, 639);
    EXPECT_EQ(state.y, 479);
    EXPECT_FALSE(state.leftButton);
    EXPECT_FALSE(state.rightButton);
    EXPECT_EQ(state.modifiers, 0u);
}

TEST_F(PointerTrackerTest, ReportsHeldButtons) {
    m_display.pressButton(1);
    PointerState state = m_tracker->pointerState();
    EXPECT_TRUE(state.leftButton);
    EXPECT_FALSE(state.rightButton);
    m_display.pressButton(3);
    state = m_tracker->pointerState();
    EXPECT_TRUE(state.leftButton);
    EXPECT_TRUE(state.rightButton);
    m_display.releaseButton(1);
    state = m_tracker->pointerState();
    EXPECT_FALSE(state.leftButton);
    EXPECT_TRUE(state.rightButton);
    m_display.releaseButton(3);
    state = m_tracker->pointerState();
    EXPECT_FALSE(state.rightButton);
    // The middle button is neither.
    m_display.pressButton(2);
    state = m_tracker->pointerState();
    EXPECT_FALSE(state.leftButton || state.rightButton);
    m_display.releaseButton(2);
}

struct ModifierCase {
    const char* name;
    std::vector<const char*> keys;
    uint32_t bits;
};

void PrintTo(const ModifierCase& c, std::ostream* os) {
    *os << c.name;
}

class PointerModifiers : public PointerTrackerTest,
                         public ::testing::WithParamInterface<ModifierCase> {};

TEST_P(PointerModifiers, MapToShiftCtrlAltBits) {
    for (const char* key : GetParam().keys) m_display.pressKey(key);
    EXPECT_EQ(m_tracker->pointerState().modifiers, GetParam().bits);
    for (const char* key : GetParam().keys) m_display.releaseKey(key);
    EXPECT_EQ(m_tracker->pointerState().modifiers, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PointerModifiers,
    ::testing::Values(ModifierCase{"Shift", {"Shift_L"}, ModShift},
                      ModifierCase{"Ctrl", {"Control_L"}, ModCtrl},
                      ModifierCase{"Alt", {"Alt_L"}, ModAlt},
                      ModifierCase{"CtrlShift", {"Control_R", "Shift_R"}, ModCtrl | ModShift},
                      ModifierCase{"All", {"Shift_L", "Control_L", "Alt_L"}, 7u}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PointerTrackerTest, GivesTheCursorImageAndHotSpot) {
    const auto cursor = cursorOverPattern(16, 12, 3, 5);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->width, 16);
    EXPECT_EQ(cursor->height, 12);
    EXPECT_EQ(cursor->hotX, 3);
    EXPECT_EQ(cursor->hotY, 5);
    ASSERT_EQ(cursor->argb.size(), 16u * 12u);
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            const uint32_t want = !TestDisplay::cursorMasked(x, y)      ? 0u
                                  : TestDisplay::cursorForeground(x, y) ? 0xffff0000u
                                                                        : 0xff0000ffu;
            ASSERT_EQ(cursor->argb[size_t(y) * 16 + size_t(x)], want) << "at " << x << "," << y;
        }
    }
}

// Leaving the window shows the root's cursor; coming back must give the cached image again,
// not a new copy.
TEST_F(PointerTrackerTest, CachesImagesItHasSeen) {
    const auto inside = cursorOverPattern(16, 16, 8, 8);
    ASSERT_TRUE(inside);
    EXPECT_EQ(m_tracker->currentCursor(), inside) << "same cursor, same object";

    m_display.warpPointer(10, 10);
    std::shared_ptr<const CursorImage> outside;
    ASSERT_TRUE(TestDisplay::waitFor([&] {
        outside = m_tracker->currentCursor();
        return outside && outside != inside;
    }));
    EXPECT_NE(outside->serial, inside->serial);

    m_display.warpPointer(160, 160);
    ASSERT_TRUE(TestDisplay::waitFor([&] { return m_tracker->currentCursor() == inside; }));
}

// A cursor just set can be reported as a single pixel for a moment; the frame keeps the
// shape it had rather than showing a dot.
TEST_F(PointerTrackerTest, ASinglePixelImageKeepsThePreviousShape) {
    const auto shape = cursorOverPattern(16, 16, 2, 2);
    ASSERT_TRUE(shape);
    // The new cursor is in effect once the server has answered the test's own connection; the
    // tracker asks after that, so it is shown the dot.
    m_display.setWindowCursor(m_window, 1, 1, 0, 0, "zentrel-dot");
    EXPECT_EQ(m_tracker->currentCursor(), shape);
}

TEST_F(PointerTrackerTest, ATransparentCursorCountsAsHidden) {
    const unsigned long window = m_display.showPattern(100, 100, 200, 200);
    m_display.setWindowCursor(window, 16, 16, 0, 0, "", false);
    m_display.warpPointer(150, 150);
    EXPECT_TRUE(TestDisplay::waitFor([&] { return m_tracker->currentCursor() == nullptr; }));
    m_display.warpPointer(10, 10);  // the root's own cursor is visible again
    EXPECT_TRUE(TestDisplay::waitFor([&] { return m_tracker->currentCursor() != nullptr; }));
}

// The capture tick and the UI thread query at the same time (a single frame while ticks run).
TEST_F(PointerTrackerTest, QueriesFromTwoThreadsAtOnce) {
    const unsigned long window = m_display.showPattern(0, 0, 320, 480);
    m_display.setWindowCursor(window, 16, 16, 4, 4, "zentrel-test");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    auto query = [&] {
        while (!stop) {
            const PointerState state = m_tracker->pointerState();
            const auto cursor = m_tracker->currentCursor();
            if (state.y != 240 || !cursor ||
                cursor->argb.size() != size_t(cursor->width) * size_t(cursor->height)) {
                ++bad;
            }
        }
    };
    m_display.warpPointer(100, 240);
    std::thread a(query), b(query);
    for (int i = 0; i < 50; ++i) m_display.warpPointer(i % 2 ? 100 : 500, 240);
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(bad, 0);
}

TEST(PointerTrackerOpen, ReportsADisplayThatCannotBeOpened) {
    std::string error;
    EXPECT_EQ(X11PointerTracker::open(":65001", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zentrel
