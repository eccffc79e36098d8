// Zenli2 -pick and -pickwindow as a user runs them, on a private X server.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TempFolder.h"
#include "TestDisplay.h"

using zentrel::testing::ChildProcess;
using zentrel::testing::TestDisplay;
namespace fs = std::filesystem;

namespace {

// Gives each test its own X display and folder. A test starts the program, waits for the cover
// window's step before each click or key, and then calls exitCode(), which waits for the exit, so
// that output() and dumpedOptions() read finished files.
class PickCommandTest : public ::testing::Test {
protected:
    TestDisplay rig;
    zentrel::test::TempFolder dir;

    void SetUp() override {
        std::string error;
        // A fatal failure here makes gtest skip the test body, so no test runs without a display.
        ASSERT_TRUE(rig.start({}, &error)) << error;
    }

    // Starts Zenli2 with `command`; its standard output lands in dir/out.
    ChildProcess start(const std::string& command) {
        ChildProcess::Options options = rig.childOptions();
        options.environment["HOME"] = dir.path().string();
        options.environment["XDG_CONFIG_HOME"] = (dir.path() / "config").string();
        // dumpedOptions() reads this same folder; the two paths must stay equal.
        options.environment["ZENTREL_REGISTRY_ROOT"] = (dir.path() / "registry").string();
        const std::string program = std::string(ZENTREL_BIN_DIR) + "/Zenli2";
        ChildProcess child;
        std::string error;
        // exec replaces the shell, so the status that exitCode() reads is the program's own. The
        // redirection empties dir/out on every start; without that, a later search for "cancelled"
        // could match an earlier run's text. The check is EXPECT because gtest's ASSERT macros
        // need a function returning void.
        EXPECT_TRUE(
            child.start(std::vector<std::string>{"sh", "-c",
                                                 "exec '" + program + "' " + command + " > '" +
                                                     (dir.path() / "out").string() + "' 2>&1"},
                        options, &error))
            << error;
        return child;
    }
    std::string output() {
        std::ifstream in(dir.path() / "out");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The cover window says which step of the pick it is in.
    bool coverRuns(uint32_t step) { return rig.topLevelHasCardinal("_ZENTREL_COVER_STEP", step); }
    void clickAt(int x, int y) {
        rig.warpPointer(x, y);
        rig.pressButton(1);
        rig.releaseButton(1);
    }
    // Yields 0 to 255 for a normal exit. A negative wait result or an end by signal becomes -1,
    // which no exit code can equal.
    int exitCode(ChildProcess& child) {
        const int status = child.wait(std::chrono::seconds(20));
        return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The settings as the program stored them (its private registry files).
    std::string dumpedOptions() {
        std::string all;
        const fs::path root = dir.path() / "registry";
        // Without a registry folder the result is empty, which the tests read as nothing stored.
        if (!fs::exists(root)) return all;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path());
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }
};

// Both corners count as part of the area: 40 to 372 is 333 wide and 30 to 230 is 201 high, stored
// as 332 x 200.
TEST_F(PickCommandTest, PickStoresTheRoundedAreaAndPrintsIt) {
    rig.warpPointer(40, 30);
    ChildProcess pick = start("-pick");
    ASSERT_TRUE(TestDisplay::waitFor([&] { return coverRuns(2); }));
    clickAt(40, 30);
    ASSERT_TRUE(TestDisplay::waitFor([&] { return coverRuns(1); }));
    clickAt(372, 230);  // 333 x 201
    EXPECT_EQ(exitCode(pick), 0) << output();
    EXPECT_NE(output().find("332x200 at (40, 30)"), std::string::npos) << output();
    const std::string stored = dumpedOptions();
    // The stored numbers are hexadecimal: 0x28 is 40, 0x1e is 30, 0x14c is 332 and 0xc8 is 200.
    for (const char* value : {"\"StartX\"=dword:00000028", "\"StartY\"=dword:0000001e",
                              "\"Width\"=dword:0000014c", "\"Height\"=dword:000000c8"}) {
        EXPECT_NE(stored.find(value), std::string::npos) << value << "\n" << stored;
    }
}

// Three runs share one folder, each ending before the next starts. The folder begins empty, so the
// search for "Width" covers the first two runs together.
TEST_F(PickCommandTest, CancelledOrTooSmallLeavesTheAreaAndExitsWithOne) {
    ChildProcess cancelled = start("-pick");
    ASSERT_TRUE(TestDisplay::waitFor([&] { return coverRuns(2); }));
    rig.pressKey("Escape");
    rig.releaseKey("Escape");
    EXPECT_EQ(exitCode(cancelled), 1);
    EXPECT_NE(output().find("cancelled"), std::string::npos) << output();

    // The same point twice: 1 x 1, which rounds to nothing.
    ChildProcess tiny = start("-pick");
    ASSERT_TRUE(TestDisplay::waitFor([&] { return coverRuns(2); }));
    clickAt(100, 100);
    // The step changes from 2 to 1 once the first corner is taken; clicking earlier could lose the
    // second corner.
    ASSERT_TRUE(TestDisplay::waitFor([&] { return coverRuns(1); }));
    clickAt(100, 100);
    EXPECT_EQ(exitCode(tiny), 1);
    EXPECT_NE(output().find("too small"), std::string::npos) << output();
    // Nothing was stored.
    EXPECT_EQ(dumpedOptions().find("\"Width\""), std::string::npos) << dumpedOptions();

    // A window pick over the bare desktop finds no window.
    ChildProcess window = start("-pickwindow");
    // A window pick shows step 3 and takes a single click, unlike the two steps of an area pick.
    ASSERT_TRUE(TestDisplay::waitFor([&] { return coverRuns(3); }));
    clickAt(300, 300);
    EXPECT_EQ(exitCode(window), 1);
    EXPECT_NE(output().find("cancelled"), std::string::npos) << output();
}

}  // namespace
