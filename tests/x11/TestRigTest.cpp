#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <vector>

#include "TestDisplay.h"
#include "x11/X11ScreenCapture.h"

namespace zentrel {
namespace {

using testing::TestDisplay;

// The scene must really move, or recordings made on it prove nothing.
TEST(TestRig, SceneMovesAndStopsByItsProcessId) {
    TestDisplay display;
    std::string error;
    ASSERT_TRUE(display.start({}, &error)) << error;
    ASSERT_TRUE(display.startScene(0, 0, 320, 240, &error)) << error;
    const pid_t scene = display.scenePid();
    auto capture = X11ScreenCapture::open(display.name().c_str(), &error);
    ASSERT_NE(capture, nullptr) << error;
    std::vector<uint8_t> first(320 * 240 * 4), later(320 * 240 * 4);
    ASSERT_TRUE(capture->grab(0, 0, 320, 240, first.data(), 32));
    EXPECT_TRUE(TestDisplay::waitFor(
        [&] { return capture->grab(0, 0, 320, 240, later.data(), 32) && later != first; }));
    display.stopScene();
    EXPECT_NE(kill(scene, 0), 0) << "the scene is gone";
}

// Demo scripts start the scene by hand on a display of their own: with no arguments it fills
// the screen with its bars.
TEST(TestRig, SceneRunsStandaloneOnDisplay) {
    TestDisplay display;
    std::string error;
    ASSERT_TRUE(display.start({}, &error)) << error;
    testing::ChildProcess scene;
    ASSERT_TRUE(scene.start({testing::testScenePath()}, display.childOptions(), &error)) << error;
    auto capture = X11ScreenCapture::open(display.name().c_str(), &error);
    ASSERT_NE(capture, nullptr) << error;
    // The sixth of eight bars is red; sample it near the bottom right of the 640x480 screen.
    const int32_t x = 640 * 5 / 8 + 10, y = 470;
    std::vector<uint8_t> pixel(4);
    EXPECT_TRUE(TestDisplay::waitFor([&] {
        return capture->grab(x, y, 1, 1, pixel.data(), 32) && pixel[2] == 255 && pixel[1] == 0 &&
               pixel[0] == 0;
    }));
    EXPECT_TRUE(scene.running());
    scene.stop();
    EXPECT_FALSE(scene.running());
}

// A child seen ended by running() has been reaped: its status must still come out of wait(),
// and its pid, free for reuse, must never be signalled.
TEST(TestRig, AChildSeenEndedKeepsItsExitStatus) {
    testing::ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.start({"sh", "-c", "exit 3"}, {}, &error)) << error;
    EXPECT_TRUE(TestDisplay::waitFor([&] { return !child.running(); }));
    EXPECT_EQ(child.pid(), -1);
    const int status = child.wait(std::chrono::seconds(1));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(child.stop(), -1) << "nothing left to stop";
}

TEST(TestRig, StartsAWindowManager) {
    TestDisplay display;
    TestDisplay::Options options;
    options.windowManager = true;
    std::string error;
    ASSERT_TRUE(display.start(options, &error)) << error;
    // With openbox managing it, the scene still comes up and shows its picture.
    ASSERT_TRUE(display.startScene(20, 20, 200, 150, &error)) << error;
}

TEST(TestRig, DisplaysOfParallelTestsAreDistinct) {
    TestDisplay a, b;
    std::string error;
    ASSERT_TRUE(a.start({}, &error)) << error;
    ASSERT_TRUE(b.start({}, &error)) << error;
    EXPECT_NE(a.name(), b.name());
    const pid_t server = a.serverPid();
    a.stop();
    EXPECT_NE(kill(server, 0), 0);
    EXPECT_NE(X11ScreenCapture::open(b.name().c_str(), &error), nullptr) << error;
}

}  // namespace
}  // namespace zentrel
