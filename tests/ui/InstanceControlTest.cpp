#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "FolderResources.h"
#include "PrivateDisplay.h"
#include "TempFolder.h"
#include "X11Probe.h"
#include "ui/InstanceProtocol.h"
#include "ui/X11InstanceFinder.h"
#include "ui/X11RemoteInstance.h"

namespace zentrel {
namespace {

using test::PrivateDisplay;
using test::readFile;
using namespace std::chrono_literals;
using test::waitFor;

const std::string Host = ZENTREL_UI_HOST;

// A running instance on a private display, and a second process's view of it.
class InstanceControl : public ::testing::TestWithParam<PrivateDisplay::WindowManager> {
protected:
    void SetUp() override {
        display = std::make_unique<PrivateDisplay>(GetParam());
        ASSERT_TRUE(display->ok());
        setenv("DISPLAY", display->name().c_str(), 1);
        xcb_connection_t* c = xcb_connect(display->name().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        connection.reset(c, xcb_disconnect);
        unsetenv("DISPLAY");
    }
    void TearDown() override {
        if (instance > 0) PrivateDisplay::stop(instance);
        connection.reset();
        display.reset();
    }

    void startInstance(std::vector<std::string> args = {}) {
        args.insert(args.begin(), Host);
        output = display->folder() + "/instance.out";
        instance = display->spawn(args, output);
        ASSERT_GT(instance, 0);
        ASSERT_TRUE(waitFor([&] { return caption(1000).has_value(); })) << readFile(output);
    }

    std::optional<xcb_window_t> mainWindow() {
        return X11InstanceFinder(connection).findMainWindow();
    }
    std::optional<std::string> caption(int32_t id) {
        const auto window = mainWindow();
        if (!window) return std::nullopt;
        return X11RemoteInstance(connection, *window).caption(id);
    }
    int forward(const std::string& command) { return display->run({Host, command}); }

    bool captionsAre(int32_t start, int32_t pause) {
        return waitFor([&] {
            return caption(1000) == test::FolderResources::text(start) &&
                   caption(1001) == test::FolderResources::text(pause);
        });
    }
    bool mapped() {
        const auto window = mainWindow();
        return window && test::isViewable(connection.get(), *window);
    }
    // The ICCCM state the window manager gives the main window: 1 normal, 3 iconic, 0 none.
    uint32_t wmState() {
        const auto window = mainWindow();
        if (!window) return 0;
        xcb_connection_t* c = connection.get();
        const xcb_atom_t atom = X11InstanceFinder::internAtom(c, "WM_STATE", true);
        auto* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, *window, atom, atom, 0, 2), nullptr);
        uint32_t state = 0;
        if (reply && xcb_get_property_value_length(reply) >= 4) {
            state = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
        }
        free(reply);
        return state;
    }

    // What the server says of the main window, for a failure message.
    std::string describeWindow() {
        const auto window = mainWindow();
        if (!window) return "no main window";
        const std::string id = std::to_string(*window);
        const std::string file = display->folder() + "/describe.out";
        const pid_t pid =
            display->spawn({"sh", "-c",
                            "xwininfo -id " + id + " -tree -stats; xprop -id " + id +
                                "; xprop -root _NET_CLIENT_LIST _NET_CURRENT_DESKTOP"},
                           file);
        PrivateDisplay::waitExit(pid, 5000);
        return readFile(file);
    }
    std::string exitAndReadOutput() {
        EXPECT_EQ(forward("-exit"), 0);
        EXPECT_EQ(PrivateDisplay::waitExit(instance, 10000), 0);
        instance = -1;
        return readFile(output);
    }

    std::unique_ptr<PrivateDisplay> display;
    std::shared_ptr<xcb_connection_t> connection;
    pid_t instance = -1;
    std::string output;
};

TEST_P(InstanceControl, PublishesIdleCaptionsAndTitle) {
    startInstance();
    EXPECT_TRUE(captionsAre(124, 127));
    const auto window = mainWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(X11InstanceFinder::windowTitle(connection.get(), *window),
              test::FolderResources::text(148));
    EXPECT_NE(exitAndReadOutput().find("exit"), std::string::npos);
}

TEST_P(InstanceControl, ForwardedCommandsFollowTheButtons) {
    startInstance();
    EXPECT_EQ(forward("-stop"), 0);  // idle: nothing to stop
    EXPECT_EQ(forward("-start"), 0);
    ASSERT_TRUE(captionsAre(123, 125));
    EXPECT_EQ(forward("-start"), 0);   // already recording: nothing
    EXPECT_EQ(forward("-resume"), 0);  // not paused: nothing
    EXPECT_EQ(forward("-pause"), 0);
    ASSERT_TRUE(captionsAre(123, 126));
    EXPECT_EQ(forward("-start"), 0);  // paused: resumes
    ASSERT_TRUE(captionsAre(123, 125));
    EXPECT_EQ(forward("-pause"), 0);
    ASSERT_TRUE(captionsAre(123, 126));
    EXPECT_EQ(forward("-resume"), 0);
    ASSERT_TRUE(captionsAre(123, 125));
    EXPECT_EQ(forward("-stop"), 0);
    ASSERT_TRUE(captionsAre(124, 127));
    EXPECT_EQ(forward("-pause"), 0);  // idle: starts paused
    ASSERT_TRUE(captionsAre(123, 126));
    const std::string out = exitAndReadOutput();
    EXPECT_NE(out.find("start 1\npause\nresume\npause\nresume\nstop\nstart 2\nstop\n"),
              std::string::npos)
        << out;
}

TEST_P(InstanceControl, SingleShotFromAnotherProgramCapturesOnlyWhilePaused) {
    startInstance();
    EXPECT_EQ(display->run({Host, "--single-shot"}), 0);
    EXPECT_EQ(forward("-pause"), 0);
    ASSERT_TRUE(captionsAre(123, 126));
    EXPECT_EQ(display->run({Host, "--single-shot"}), 0);
    EXPECT_EQ(display->run({Host, "--single-shot"}), 0);
    EXPECT_EQ(forward("-stop"), 0);
    ASSERT_TRUE(captionsAre(124, 127));
    const std::string out = exitAndReadOutput();
    EXPECT_NE(out.find("start 2\nsingle-frame\nsingle-frame\nstop\n"), std::string::npos) << out;
    EXPECT_NE(out.find("status 2 frames recorded, 0 dropped"), std::string::npos) << out;
}

TEST_P(InstanceControl, HideShowAndAHiddenInstanceIsStillFound) {
    startInstance();
    ASSERT_TRUE(waitFor([&] { return mapped(); })) << describeWindow();
    EXPECT_EQ(forward("-hide"), 0);
    ASSERT_TRUE(waitFor([&] { return !mapped(); }));
    // Withdrawn, it is off the window manager's list; the tree still has it.
    EXPECT_EQ(forward("-start"), 0);
    ASSERT_TRUE(captionsAre(123, 125));
    EXPECT_EQ(forward("-show"), 0);
    ASSERT_TRUE(waitFor([&] { return mapped(); })) << describeWindow();
    exitAndReadOutput();
}

TEST_P(InstanceControl, MinimizeAndRestore) {
    if (GetParam() == PrivateDisplay::WindowManager::None) {
        GTEST_SKIP() << "minimising needs a window manager";
    }
    startInstance();
    ASSERT_TRUE(waitFor([&] { return mapped(); }));
    EXPECT_EQ(forward("-minimize"), 0);
    ASSERT_TRUE(waitFor([&] { return !mapped(); }));
    EXPECT_EQ(wmState(), 3u);  // IconicState: minimised, not withdrawn
    EXPECT_EQ(forward("-restore"), 0);
    ASSERT_TRUE(waitFor([&] { return mapped(); }));
    EXPECT_EQ(wmState(), 1u);  // NormalState
    exitAndReadOutput();
}

TEST_P(InstanceControl, HiddenStartRecordAndExitAfterTheStop) {
    startInstance({"-hidden", "-recx"});
    ASSERT_TRUE(captionsAre(123, 125));
    EXPECT_FALSE(mapped());
    EXPECT_EQ(forward("-stop"), 0);
    EXPECT_EQ(PrivateDisplay::waitExit(instance, 10000), 0);
    instance = -1;
    EXPECT_NE(readFile(output).find("start 1\nstop\n"), std::string::npos);
}

// Another window whose title begins the same way (another program's, or a message box of ours)
// is passed over for the window that carries the main dialog's mark.
TEST_P(InstanceControl, AWindowWithTheSameTitleIsNotTakenForTheMainWindow) {
    xcb_connection_t* c = connection.get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t decoy = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, decoy, screen->root, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const std::string title = "Zentrel 2 - decoy";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, decoy, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_map_window(c, decoy);
    xcb_flush(c);
    startInstance();
    const auto window = mainWindow();
    ASSERT_TRUE(window);
    EXPECT_NE(*window, decoy);
    EXPECT_EQ(forward("-start"), 0);
    ASSERT_TRUE(captionsAre(123, 125));
    const std::string out = exitAndReadOutput();
    EXPECT_NE(out.find("start 1\nstop\n"), std::string::npos) << out;
}

TEST_P(InstanceControl, NoRunningInstanceIsNotAnError) {
    for (const char* command : {"-start", "-stop", "-exit", "-hide"}) {
        EXPECT_EQ(forward(command), 0) << command;
    }
}

TEST_P(InstanceControl, EscapeDoesNotCloseTheMainWindow) {
    startInstance();
    ASSERT_TRUE(waitFor([&] { return mapped(); })) << describeWindow();
    const auto window = mainWindow();
    ASSERT_TRUE(window);
    const std::string id = std::to_string(*window);
    // Keys go to the focused window; give it the focus first (a window manager may refuse
    // until it has mapped the frame, so try a few times).
    waitFor([&] { return display->run({"xdotool", "windowfocus", "--sync", id}) == 0; }, 3s);
    EXPECT_EQ(display->run(
                  {"xdotool", "key", "Escape", "Return", "Tab", "Tab", "Tab", "Return", "Escape"}),
              0);
    // Hidden and shown again: the keys before have been handled.
    EXPECT_EQ(forward("-hide"), 0);
    ASSERT_TRUE(waitFor([&] { return !mapped(); })) << readFile(output);
    EXPECT_EQ(forward("-show"), 0);
    ASSERT_TRUE(waitFor([&] { return mapped(); })) << readFile(output);
    EXPECT_EQ(PrivateDisplay::waitExit(instance, 0), -1) << readFile(output);
    EXPECT_TRUE(mapped());
    exitAndReadOutput();
}

TEST_P(InstanceControl, WindowAreaOptionTakesAWindowsRectangle) {
    startInstance();
    ASSERT_TRUE(waitFor([&] { return mapped(); })) << describeWindow();
    const auto window = mainWindow();
    ASSERT_TRUE(window);
    setenv("DISPLAY", display->name().c_str(), 1);
    const auto rect = X11InstanceFinder::windowArea(*window);
    const auto none = X11InstanceFinder::windowArea(0x7FFFFFF0);
    unsetenv("DISPLAY");
    ASSERT_TRUE(rect);
    EXPECT_FALSE(none);
    auto* geometry = xcb_get_geometry_reply(connection.get(),
                                            xcb_get_geometry(connection.get(), *window), nullptr);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(rect->width, geometry->width);
    EXPECT_EQ(rect->height, geometry->height);
    free(geometry);
    exitAndReadOutput();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, InstanceControl,
                         ::testing::Values(PrivateDisplay::WindowManager::Openbox,
                                           PrivateDisplay::WindowManager::None),
                         [](const auto& info) {
                             return info.param == PrivateDisplay::WindowManager::Openbox
                                        ? "Openbox"
                                        : "NoWindowManager";
                         });

}  // namespace
}  // namespace zentrel
