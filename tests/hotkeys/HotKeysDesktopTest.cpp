#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <filesystem>
#include <thread>

#include "RecorderOnDisplay.h"
#include "TempFolder.h"
#include "X11Probe.h"

namespace zentrel {
namespace {

using test::readFile;
using test::resourceText;
using test::waitFor;
namespace fs = std::filesystem;

// The recorder on a private display with a window manager while ANOTHER window has the focus:
// its hot keys must still drive it. Keys are typed through XTest (xdotool).
class HotKeysOnTheDesktop : public test::RecorderOnDisplay {
protected:
    // A window of the test's own that takes the focus away from the recorder.
    void focusOtherWindow() {
        xcb_connection_t* c = connection.get();
        other = xcb_generate_id(c);
        const uint32_t values[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, other, root, 300, 200, 200, 150, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          values);
        xcb_map_window(c, other);
        test::syncWithServer(c);
        ASSERT_TRUE(waitFor([&] { return test::isViewable(c, other); }));
        ASSERT_TRUE(waitFor([&] {
            display->run({"xdotool", "windowfocus", std::to_string(other)});
            auto* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
            const bool ours = focus && focus->focus == other;
            free(focus);
            return ours;
        }));
    }
    void key(const std::string& keys) {
        ASSERT_EQ(display->run({"xdotool", "key", "--clearmodifiers", keys}), 0);
    }
    std::string frames(const fs::path& file) {
        const std::string result = display->folder() + "/probe.out";
        display->run({"sh", "-c",
                      "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                      "stream=nb_read_frames -of default=noprint_wrappers=1:nokey=1 '" +
                          file.string() + "' > '" + result + "'"});
        std::string text = readFile(result);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
    // Grabs a key on the root from the test's own connection, as another program would.
    bool grabElsewhere(const char* keysymName) {
        const std::string code = keycode(keysymName);
        if (code.empty()) return false;
        xcb_connection_t* c = connection.get();
        auto cookie =
            xcb_grab_key_checked(c, 1, root, 0, static_cast<xcb_keycode_t>(std::stoi(code)),
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(c, cookie);
        free(error);
        return error == nullptr;
    }
    std::string keycode(const char* keysymName) {
        const std::string result = display->folder() + "/keycode.out";
        display->run({"sh", "-c",
                      std::string("xmodmap -pke | awk '$4 == \"") + keysymName +
                          "\" {print $2; exit}' > '" + result + "'"});
        std::string text = readFile(result);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    std::string listing() {
        std::string names;
        for (const auto& entry : fs::directory_iterator(out)) names += entry.path().string() + " ";
        return names;
    }

    xcb_window_t other = 0;
};

TEST_F(HotKeysOnTheDesktop, StartStopPauseSingleFramesAndPanLockFromAnotherWindow) {
    startRecorder({"-w64", "-h48", "-f5", "-a", (out / "keys.avi").string()});
    focusOtherWindow();

    // F2 while idle starts; F2 while recording stops.
    key("F2");
    ASSERT_TRUE(shows(123, 125)) << readFile(log);
    // A recording with no frame leaves no file: let the first frames be written.
    ASSERT_TRUE(waitFor([&] { return fs::exists(out / "keys0001.avi"); })) << listing();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    key("F2");
    ASSERT_TRUE(shows(124, 127)) << readFile(log);
    ASSERT_TRUE(waitFor([&] { return fs::exists(out / "keys0001.avi"); }))
        << listing() << readFile(log);

    // F4 while idle is nobody's key: it does nothing.
    key("F4");
    ASSERT_TRUE(handledEverythingSoFar());
    EXPECT_EQ(caption(1000), resourceText(124));
    focusOtherWindow();

    // F3 while idle starts paused; each F4 then adds exactly one frame; F2 while paused stops.
    key("F3");
    ASSERT_TRUE(shows(123, 126)) << readFile(log);
    key("F4");
    key("F4");
    key("F4");
    key("F2");
    ASSERT_TRUE(shows(124, 127)) << readFile(log);
    EXPECT_EQ(frames(out / "keys0002.avi"), "3");

    // Shift+F3 toggles Pan Locked (saved with the settings at exit).
    key("shift+F3");
    ASSERT_TRUE(handledEverythingSoFar());
    EXPECT_EQ(caption(1000), resourceText(124));
    ASSERT_EQ(zenli2("-exit"), 0);
    EXPECT_EQ(exitCode(), 0) << readFile(log);
    const std::string saved = savedSettings();
    EXPECT_NE(saved.find("\"Pan Locked\"=dword:00000001"), std::string::npos) << saved;
}

TEST_F(HotKeysOnTheDesktop, AKeyHeldElsewhereIsReportedAndTheLaterKeysStayFree) {
    ASSERT_TRUE(grabElsewhere("F2"));
    startRecorder({"-w64", "-h48"});
    // The message names the hot key and says it is in use; the recorder goes on without it.
    ASSERT_TRUE(waitFor([&] { return readFile(log).find(resourceText(116)) != std::string::npos; }))
        << readFile(log);
    EXPECT_NE(readFile(log).find("F2\n" + resourceText(116)), std::string::npos) << readFile(log);
    // F3 and Shift+F3 were not taken: another program can grab them.
    EXPECT_TRUE(grabElsewhere("F3"));
}

TEST_F(HotKeysOnTheDesktop, SilentWhenHiddenOnRequestAndTheOtherKeysWork) {
    ASSERT_TRUE(grabElsewhere("F2"));
    startRecorder({"-hidden", "-w64", "-h48", "-f5", "-a", (out / "hidden.avi").string()});
    focusOtherWindow();
    // The next hot key was registered all the same: F3 starts paused.
    key("F3");
    ASSERT_TRUE(shows(123, 126)) << readFile(log);
    EXPECT_EQ(readFile(log).find(resourceText(116)), std::string::npos) << readFile(log);
    ASSERT_EQ(zenli2("-stop"), 0);
    ASSERT_TRUE(shows(124, 127));
}

}  // namespace
}  // namespace zentrel
