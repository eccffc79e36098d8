#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PrivateDisplay.h"

namespace zentrel::test {

// The texts of the resource library's strings, as the program shows them.
std::string resourceText(int id);

// The real Zenli2 on a private display with a window manager, driven from second processes the
// way a user's scripts drive it and watched through the test's own connection to the display.
// Recordings go to `out`; the program's output to `log`.
class RecorderOnDisplay : public ::testing::Test {
protected:
    static const std::string Zenli2;

    void SetUp() override;
    void TearDown() override;

    // Starts the recorder (argv after the program, or a whole command line with `launcher`) and
    // waits for its main window to show the Start button's caption.
    void startRecorder(std::vector<std::string> args, std::vector<std::string> launcher = {});
    std::optional<xcb_window_t> mainWindow();
    std::optional<std::string> caption(int32_t id);
    // Waits for the Start and Pause buttons to read the given resource strings.
    bool shows(int32_t start, int32_t pause);
    // Top-level windows the window manager manages now.
    size_t clientCount();
    // Runs `Zenli2 command` as a second process; its exit code, its output in runOutput().
    int zenli2(const std::string& command);
    std::string runOutput() const;
    // The recorder's exit code once it has ended (and it is forgotten then); -1 while it runs.
    int exitCode(int timeoutMs = 15000);
    bool stillRunning() const;
    bool mainWindowViewable();
    // Hides the main window and restores it, waiting for each: the program has then handled
    // whatever reached it before (keys, signals, messages) and still runs.
    bool handledEverythingSoFar();
    // The saved user settings (HKCU.reg somewhere below the home folder); empty when none.
    std::string savedSettings() const;

    std::unique_ptr<PrivateDisplay> display;
    std::shared_ptr<xcb_connection_t> connection;
    xcb_window_t root = XCB_NONE;
    pid_t instance = -1;
    std::string log;
    std::filesystem::path out;
};

}  // namespace zentrel::test
