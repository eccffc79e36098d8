#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "Tapmon2/Tapmon2.h"
#include "TestDisplay.h"
#include "hotkeys/TapmonHooks.h"
#include "queue/MessageQueue.h"

namespace zentrel {
namespace {

using testing::TestDisplay;

// The hook library on a private display: the queue stands for the main dialog's; input comes
// through XTest, so every event is one a real device would give.
class InputHook : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(display.start(TestDisplay::Options{}, &error)) << error;
        setenv("DISPLAY", display.name().c_str(), 1);
        window = hotkeys::dialogHookWindow(queue);
        queue.setDispatcher([this](const WindowMessage& m) -> intptr_t {
            if (busyMs > 0) {
                const int ms = busyMs;
                busyMs = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            }
            seen.push_back(m);
            return 0;
        });
    }
    void TearDown() override {
        ResetKeyHook();
        ResetMouseHook();
        queue.shutdown();
    }
    // Pumps the queue until `count` messages were dispatched (or the time is up).
    bool dispatchUntil(size_t count) {
        return TestDisplay::waitFor([&] {
            queue.dispatchPending();
            return seen.size() >= count;
        });
    }

    TestDisplay display;
    MessageQueue queue;
    tapmon::HookWindow window;
    std::vector<WindowMessage> seen;
    int busyMs = 0;
};

TEST_F(InputHook, ClicksAnywhereArriveAsPressAndReleaseAndInstallingTwiceIsHarmless) {
    EXPECT_EQ(InstalledHooks(), 0);
    ASSERT_EQ(SetMouseHook(&window), 1);
    ASSERT_EQ(SetMouseHook(&window), 1);
    EXPECT_EQ(InstalledHooks(), 2);
    display.warpPointer(100, 100);
    display.pressButton(1);
    display.releaseButton(1);
    display.pressButton(3);
    display.releaseButton(3);
    display.pressButton(2);  // not a click the recorder shows
    display.releaseButton(2);
    ASSERT_TRUE(dispatchUntil(4));
    std::vector<uintptr_t> clicks;
    for (const WindowMessage& m : seen) {
        EXPECT_EQ(m.message, msg::WM_HOOK_CLICK);
        clicks.push_back(m.wParam);
    }
    EXPECT_EQ(clicks, (std::vector<uintptr_t>{msg::WM_LBUTTONDOWN, msg::WM_LBUTTONUP,
                                              msg::WM_RBUTTONDOWN, msg::WM_RBUTTONUP}));
    EXPECT_EQ(ResetMouseHook(), 1);
    EXPECT_EQ(ResetMouseHook(), 1);
    EXPECT_EQ(InstalledHooks(), 0);
    // Removed: a click goes nowhere.
    display.pressButton(1);
    display.releaseButton(1);
    ASSERT_EQ(SetKeyHook(&window), 1);  // a round trip of the library's own after the click
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(InputHook, KeystrokesCarryTheKeyCodeAndDataAndABusyDialogNeverHoldsTheHook) {
    ASSERT_EQ(SetKeyHook(&window), 1);
    EXPECT_EQ(InstalledHooks(), 1);
    // The first message keeps the dialog busy far longer than the hook waits.
    busyMs = 3 * tapmon::KeyAnswerTimeoutMs;
    display.pressKey("F7");
    display.releaseKey("F7");
    display.pressKey("a");
    display.releaseKey("a");
    ASSERT_TRUE(dispatchUntil(4));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].message, msg::WM_HOOK_KEY);
    EXPECT_EQ(seen[0].wParam, 0x76u);  // F7
    EXPECT_EQ(seen[2].wParam, uintptr_t{'A'});
    const auto down = static_cast<uint32_t>(seen[2].lParam);
    const auto up = static_cast<uint32_t>(seen[3].lParam);
    EXPECT_EQ(down & 0xFFFFu, 1u);       // repeat count
    EXPECT_EQ(down >> 16 & 0xFFu, 30u);  // the A key's scan code
    EXPECT_EQ(down >> 31, 0u);
    EXPECT_EQ(up >> 30, 3u);  // released, was down
    EXPECT_EQ(ResetKeyHook(), 1);
    EXPECT_EQ(ResetKeyHook(), 1);
}

// A hook that cannot watch the desktop (here: no display to watch at all) says so once, on
// standard error, installs nothing, and every later try and every removal stays harmless.
TEST_F(InputHook, WithNothingToWatchItSaysSoOnceAndInstallsNothing) {
    setenv("DISPLAY", ":65000", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SetMouseHook(&window), 0);
    EXPECT_EQ(SetKeyHook(&window), 0);
    EXPECT_EQ(SetMouseHook(&window), 0);
    EXPECT_EQ(InstalledHooks(), 0);
    EXPECT_EQ(ResetMouseHook(), 1);
    EXPECT_EQ(ResetKeyHook(), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const auto first = said.find("Tapmon2: ");
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("Tapmon2: ", first + 1), std::string::npos) << said;
    EXPECT_NE(said.find("not seen"), std::string::npos) << said;
}

}  // namespace
}  // namespace zentrel
