#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "FlowingSoundServer.h"
#include "RecorderOnDisplay.h"
#include "SineAnalysis.h"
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
    // The frames of a recording that may still be growing (a decoder reads it without its index).
    int framesSoFar(const fs::path& file) {
        const std::string count = fs::exists(file) ? frames(file) : std::string();
        return !count.empty() && std::isdigit(static_cast<unsigned char>(count[0]))
                   ? std::stoi(count)
                   : 0;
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
    // Makes the recorder's main window the active one, so that keys typed go to it.
    bool activateRecorder() {
        const auto window = mainWindow();
        if (!window) return false;
        return waitFor([&] {
            display->run({"xdotool", "windowactivate", "--sync", std::to_string(*window)});
            auto* focus = xcb_get_input_focus_reply(connection.get(),
                                                    xcb_get_input_focus(connection.get()), nullptr);
            const bool ours = focus && (focus->focus == *window || isInside(focus->focus, *window));
            free(focus);
            return ours;
        });
    }
    bool isInside(xcb_window_t child, xcb_window_t ancestor) {
        while (child != XCB_NONE && child != root) {
            if (child == ancestor) return true;
            auto* tree = xcb_query_tree_reply(connection.get(),
                                              xcb_query_tree(connection.get(), child), nullptr);
            if (!tree) return false;
            child = tree->parent;
            free(tree);
        }
        return false;
    }
    // Runs the recorder once so that it saves its settings, then changes some of them there:
    // numbers by name, other lines by their whole text.
    void changeSavedSettings(const std::map<std::string, uint32_t>& values,
                             const std::map<std::string, std::string>& texts = {}) {
        startRecorder({"-w64", "-h48"});
        ASSERT_EQ(zenli2("-exit"), 0);
        ASSERT_EQ(exitCode(), 0) << readFile(log);
        fs::path hive;
        for (const auto& entry : fs::recursive_directory_iterator(display->folder())) {
            if (entry.path().filename() == "HKCU.reg") hive = entry.path();
        }
        ASSERT_FALSE(hive.empty());
        std::string text = readFile(hive.string());
        for (const auto& [from, to] : texts) {
            const auto at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from << "\n" << text;
            text.replace(at, from.size(), to);
        }
        for (const auto& [name, value] : values) {
            const std::string prefix = "\"" + name + "\"=dword:";
            const auto at = text.find(prefix);
            ASSERT_NE(at, std::string::npos) << name << "\n" << text;
            char digits[9];
            std::snprintf(digits, sizeof digits, "%08x", value);
            text.replace(at + prefix.size(), 8, digits);
        }
        std::ofstream(hive) << text;
    }
    // Clicks the test's own window, the one with the focus.
    void clickOtherWindow() {
        ASSERT_EQ(display->run({"xdotool", "mousemove", "400", "275", "click", "1"}), 0);
    }
    // The sound track of a recording as signed samples.
    std::vector<int> soundTrack(const fs::path& file) {
        const std::string raw = display->folder() + "/sound.raw";
        display->run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", file.string(), "-map",
                      "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le", raw});
        std::ifstream in(raw, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        return test::toSigned(bytes, 16);
    }
    // Where sharp sounds begin: the sine of the sound server changes slowly from sample to
    // sample, a click does not. Onsets closer than half a second belong to one click (its
    // press and release).
    static std::vector<size_t> clickOnsets(const std::vector<int>& samples, int rateHz) {
        std::vector<int> change(samples.size(), 0);
        for (size_t i = 2; i < samples.size(); ++i) {
            change[i] = std::abs(samples[i] - 2 * samples[i - 1] + samples[i - 2]);
        }
        // The sine alone sets the floor: clicks are a small part of the track.
        std::vector<int> sorted = change;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() * 99 / 100, sorted.end());
        const int floor = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
        std::vector<size_t> onsets;
        for (size_t i = 0; i < change.size(); ++i) {
            if (change[i] <= 4 * floor + 64) continue;
            // A click rings for a while; a single step (where the track begins) does not.
            const size_t end = std::min(change.size(), i + rateHz / 100);
            const auto loud = std::count_if(change.begin() + i, change.begin() + end,
                                            [&](int c) { return c > 4 * floor + 64; });
            if (loud < 8) continue;
            if (onsets.empty() || i - onsets.back() > static_cast<size_t>(rateHz / 2)) {
                onsets.push_back(i);
            }
        }
        return onsets;
    }
    // Whether a window of that name is among the root's children (the hooks name theirs).
    bool hasTopLevelNamed(const std::string& name) {
        xcb_connection_t* c = connection.get();
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (!tree) return false;
        bool found = false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64),
                nullptr);
            if (reply) {
                found = std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                                    xcb_get_property_value_length(reply)) == name;
            }
            free(reply);
        }
        free(tree);
        return found;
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
    ASSERT_TRUE(waitFor([&] { return framesSoFar(out / "keys0001.avi") > 0; })) << listing();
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

// The add-in's block as the add-in itself gives it: the test loads the same library that is
// preloaded into the recorder, and both map one file.
class CaptureAddInBlock {
public:
    static constexpr size_t SizeBytes = 256;
    explicit CaptureAddInBlock(const std::string& file) {
        std::vector<char> bytes(SizeBytes, static_cast<char>(0xEE));
        const uint32_t size = SizeBytes;
        std::memcpy(bytes.data(), &size, 4);
        std::ofstream(file, std::ios::binary).write(bytes.data(), SizeBytes);
        setenv("GFXPEEK_BLOCK", file.c_str(), 1);
        m_library = dlopen(GFXPEEK_LIBRARY, RTLD_NOW);
        if (!m_library) return;
        auto get = reinterpret_cast<void* (*)()>(dlsym(m_library, "GetPkData"));
        if (get) m_block = static_cast<const uint8_t*>(get());
    }
    ~CaptureAddInBlock() {
        if (m_library) dlclose(m_library);
    }
    bool ok() const { return m_block != nullptr; }
    uint32_t field(size_t offset) const {
        uint32_t value = 0;
        std::memcpy(&value, const_cast<const uint8_t*>(m_block) + offset, 4);
        return value;
    }
    // The seven fields the recorder writes: window, three keys, three modifier sets.
    std::vector<uint32_t> handedOver() const {
        std::vector<uint32_t> fields;
        for (size_t offset = 100; offset < 128; offset += 4) fields.push_back(field(offset));
        return fields;
    }
    // Everything else in the block belongs to the add-in and stays as it was.
    bool restUntouched() const {
        for (size_t offset = 4; offset < SizeBytes; ++offset) {
            if (offset >= 100 && offset < 128) continue;
            if (m_block[offset] != 0xEE) return false;
        }
        return field(0) == SizeBytes;
    }

private:
    void* m_library = nullptr;
    const volatile uint8_t* m_block = nullptr;
};

TEST_F(HotKeysOnTheDesktop, ThePreloadedCaptureAddInGetsTheWindowAndKeysWhileTheBoxIsTicked) {
    const std::string file = display->folder() + "/gfxpeek.block";
    CaptureAddInBlock block(file);
    ASSERT_TRUE(block.ok()) << dlerror();
    display->addEnvironment(std::string("LD_PRELOAD=") + GFXPEEK_LIBRARY);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer wants its runtime first among the libraries; the add-in does not touch
    // memory allocation, so it may come before it.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    display->addEnvironment(std::string("ASAN_OPTIONS=") +
                            (asanOptions ? std::string(asanOptions) + ":" : std::string()) +
                            "verify_asan_link_order=0");
#endif
    display->addEnvironment("GFXPEEK_BLOCK=" + file);
    // Without the first tab the Hot_Keys page is the one shown, and with it the box.
    startRecorder({"-t0", "-w64", "-h48"});
    const auto window = mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(activateRecorder());

    key("alt+a");
    const std::vector<uint32_t> ticked = {*window, 0x71, 0x72, 0x73, 0, 0, 0};
    EXPECT_TRUE(waitFor([&] { return block.handedOver() == ticked; }))
        << block.handedOver()[0] << " " << *window << readFile(log);
    EXPECT_TRUE(block.restUntouched());

    key("alt+a");
    EXPECT_TRUE(waitFor([&] { return block.handedOver() == std::vector<uint32_t>(7, 0); }))
        << readFile(log);
    EXPECT_TRUE(block.restUntouched());
    EXPECT_EQ(readFile(log).find(resourceText(180)), std::string::npos) << readFile(log);
}

TEST_F(HotKeysOnTheDesktop, WithoutTheCaptureAddInTheBoxIsHiddenAndSaysNothing) {
    startRecorder({"-t0", "-w64", "-h48"});
    ASSERT_TRUE(activateRecorder());
    // The box's key does nothing: the box is not there to be ticked.
    key("alt+a");
    ASSERT_TRUE(handledEverythingSoFar());
    EXPECT_EQ(readFile(log).find(resourceText(180)), std::string::npos) << readFile(log);
}

// A click on another window while recording with sound is heard where it happened: each click
// lies in the track within one sound block of the moment it was made.
TEST_F(HotKeysOnTheDesktop, AClickOnAnotherWindowIsHeardWhereItHappened) {
    test::FlowingSoundServer server;
    ASSERT_TRUE(server.ready());
    display->addEnvironment("PULSE_SERVER=" + server.serverString());
    changeSavedSettings({{"ClickVolume", 100}, {"AddStarburst", 0}});
    startRecorder({"-w64", "-h48", "-f10", "-s+", "-a", (out / "clicks.avi").string()});
    ASSERT_TRUE(waitFor([&] { return hasTopLevelNamed("Tapmon2 mouse hook"); }));
    focusOtherWindow();
    ASSERT_EQ(zenli2("-start"), 0);
    ASSERT_TRUE(shows(123, 125)) << readFile(log);
    const auto started = std::chrono::steady_clock::now();
    auto secondsSinceStart = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    std::vector<double> clickedAt;
    for (int i = 0; i < 2; ++i) {
        clickedAt.push_back(secondsSinceStart());
        clickOtherWindow();
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    }
    ASSERT_EQ(zenli2("-stop"), 0);
    ASSERT_TRUE(shows(124, 127)) << readFile(log);
    const fs::path file = out / "clicks0001.avi";
    ASSERT_TRUE(waitFor([&] { return fs::exists(file); })) << listing();

    const int rateHz = 11025;
    const double blockSeconds = 4096.0 / rateHz;
    const std::vector<int> samples = soundTrack(file);
    ASSERT_GT(samples.size(), static_cast<size_t>(3 * rateHz));
    const std::vector<size_t> onsets = clickOnsets(samples, rateHz);
    std::ostringstream found;
    for (size_t onset : onsets) found << double(onset) / rateHz << " s ";
    ASSERT_EQ(onsets.size(), clickedAt.size()) << found.str();
    for (size_t i = 0; i < onsets.size(); ++i) {
        EXPECT_NEAR(double(onsets[i]) / rateHz, clickedAt[i], blockSeconds)
            << found.str() << " clicked at " << clickedAt[i];
    }
}

TEST_F(HotKeysOnTheDesktop, NeitherStarburstNorClickSoundsInstallsNoMouseHook) {
    changeSavedSettings({{"ClickVolume", 0}, {"AddStarburst", 0}});
    startRecorder({"-w64", "-h48"});
    // The hooks are settled before the window takes commands.
    ASSERT_TRUE(handledEverythingSoFar());
    EXPECT_FALSE(hasTopLevelNamed("Tapmon2 mouse hook"));
    EXPECT_FALSE(hasTopLevelNamed("Tapmon2 key hook"));
}

// A stored hot key whose key this keyboard does not have: the user is told which one, the
// others work, and the stored key survives the run.
TEST_F(HotKeysOnTheDesktop, AStoredKeyThisKeyboardLacksIsReportedAndTheOthersWork) {
    ASSERT_TRUE(keycode("F24").empty()) << "the test keyboard has F24";
    changeSavedSettings({{"Start Key", 0x87}},
                        {{"\"Start Desc\"=\"F2\"", "\"Start Desc\"=\"F24\""}});
    startRecorder({"-w64", "-h48", "-f5", "-a", (out / "keys.avi").string()});
    ASSERT_TRUE(waitFor([&] {
        return readFile(log).find("F24\nThis key cannot be used") != std::string::npos;
    })) << readFile(log);
    // The message box goes with Enter; F3 then starts paused.
    ASSERT_TRUE(waitFor([&] { return clientCount() >= 2; }));
    ASSERT_TRUE(waitFor([&] {
        display->run({"xdotool", "key", "Return"});
        return clientCount() < 2;
    }));
    focusOtherWindow();
    key("F3");
    ASSERT_TRUE(shows(123, 126)) << readFile(log);
    ASSERT_EQ(zenli2("-stop"), 0);
    ASSERT_TRUE(shows(124, 127));
    ASSERT_EQ(zenli2("-exit"), 0);
    EXPECT_EQ(exitCode(), 0) << readFile(log);
    EXPECT_NE(savedSettings().find("\"Start Key\"=dword:00000087"), std::string::npos);
    EXPECT_NE(savedSettings().find("\"Start Desc\"=\"F24\""), std::string::npos);
}

}  // namespace
}  // namespace zentrel
