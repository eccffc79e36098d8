#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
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

// A process is gone once it no longer exists or has ended and waits to be reaped (its parent,
// the killed test, is gone, and whoever inherits it may reap it late).
bool processGone(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

// A test killed outright (a crash, a timeout) runs no destructor: the rig's servers must end
// by themselves and not be left running for the rest of the session.
TEST(TestRig, ServersEndWhenTheTestProcessIsKilled) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        close(report[0]);
        TestDisplay display;
        TestDisplay::Options options;
        options.windowManager = true;
        if (!display.start(options, nullptr)) _exit(1);
        const pid_t pids[2] = {display.serverPid(), display.windowManagerPid()};
        [[maybe_unused]] ssize_t written = write(report[1], pids, sizeof pids);
        for (;;) pause();  // killed here
    }
    close(report[1]);
    pid_t pids[2] = {-1, -1};
    const ssize_t got = read(report[0], pids, sizeof pids);
    close(report[0]);
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    ASSERT_EQ(got, ssize_t(sizeof pids));
    for (const pid_t pid : pids) {
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!processGone(pid) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(processGone(pid)) << "process " << pid << " outlived the test";
        if (!processGone(pid)) kill(pid, SIGKILL);
    }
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
