#include "RecorderOnDisplay.h"

#include <fstream>

#include "TempFolder.h"
#include "X11Probe.h"
#include "app/CommandForwarder.h"
#include "ui/X11InstanceFinder.h"
#include "ui/X11RemoteInstance.h"

namespace zentrel::test {

namespace fs = std::filesystem;

std::string resourceText(int id) {
    std::ifstream in(ZENTREL_SOURCE_DIR "/resources/strings/strings.txt");
    std::string line;
    const std::string prefix = std::to_string(id) + "\t";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    return {};
}

const std::string RecorderOnDisplay::Zenli2 = ZENTREL_BIN_DIR "/Zenli2";

void RecorderOnDisplay::SetUp() {
    display = std::make_unique<PrivateDisplay>(PrivateDisplay::WindowManager::Openbox);
    ASSERT_TRUE(display->ok());
    xcb_connection_t* c = xcb_connect(display->name().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    connection.reset(c, xcb_disconnect);
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    out = fs::path(display->folder()) / "videos";
    fs::create_directories(out);
    log = display->folder() + "/zenli2.out";
}

void RecorderOnDisplay::TearDown() {
    if (instance > 0) PrivateDisplay::stop(instance);
    connection.reset();
    display.reset();
}

void RecorderOnDisplay::startRecorder(std::vector<std::string> args,
                                      std::vector<std::string> launcher) {
    args.insert(args.begin(), Zenli2);
    args.insert(args.begin(), launcher.begin(), launcher.end());
    instance = display->spawn(args, log);
    ASSERT_GT(instance, 0);
    ASSERT_TRUE(waitFor([&] { return caption(control::StartButton).has_value(); }))
        << readFile(log);
}

std::optional<xcb_window_t> RecorderOnDisplay::mainWindow() {
    return X11InstanceFinder(connection).findMainWindow();
}

std::optional<std::string> RecorderOnDisplay::caption(int32_t id) {
    const auto window = mainWindow();
    if (!window) return std::nullopt;
    return X11RemoteInstance(connection, *window).caption(id);
}

bool RecorderOnDisplay::shows(int32_t start, int32_t pause) {
    return waitFor([&] {
        return caption(control::StartButton) == resourceText(start) &&
               caption(control::PauseButton) == resourceText(pause);
    });
}

size_t RecorderOnDisplay::clientCount() {
    xcb_connection_t* c = connection.get();
    const char* name = "_NET_CLIENT_LIST";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 16, name), nullptr);
    if (!atom) return 0;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    free(atom);
    const size_t count = reply ? xcb_get_property_value_length(reply) / 4 : 0;
    free(reply);
    return count;
}

int RecorderOnDisplay::zenli2(const std::string& command) {
    return display->run({Zenli2, command});
}

std::string RecorderOnDisplay::runOutput() const {
    return readFile(display->folder() + "/run.log");
}

int RecorderOnDisplay::exitCode(int timeoutMs) {
    const int code = PrivateDisplay::waitExit(instance, timeoutMs);
    if (code != -1) instance = -1;
    return code;
}

bool RecorderOnDisplay::stillRunning() const {
    return PrivateDisplay::waitExit(instance, 0) == -1;
}

bool RecorderOnDisplay::mainWindowViewable() {
    const auto window = mainWindow();
    return window && isViewable(connection.get(), *window);
}

bool RecorderOnDisplay::handledEverythingSoFar() {
    if (zenli2("-hide") != 0 || !waitFor([&] { return !mainWindowViewable(); })) return false;
    // -restore, not -show: a window the start minimised stays an icon when it is only shown,
    // and the start's minimising may come after the hide.
    return zenli2("-restore") == 0 && waitFor([&] { return mainWindowViewable(); });
}

std::string RecorderOnDisplay::savedSettings() const {
    for (const auto& entry : fs::recursive_directory_iterator(display->folder())) {
        if (entry.path().filename() == "HKCU.reg") return readFile(entry.path());
    }
    return {};
}

}  // namespace zentrel::test
