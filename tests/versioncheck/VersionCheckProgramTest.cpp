// The recorder as a user runs it, on a private display with a window manager, its version
// information served over https from this machine: the window losing the focus checks in the
// background, and taking it back shows the bar.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "LoopbackServers.h"
#include "PrivateDisplay.h"
#include "registry/RegistryStore.h"

namespace zentrel::versioncheck {
namespace {

using namespace std::chrono_literals;
using zentrel::test::PrivateDisplay;
namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <class Check>
bool waitFor(Check check, std::chrono::milliseconds timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (check()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return check();
}

class VersionCheckProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(servers.ok()) << servers.error();
        ASSERT_TRUE(display.ok());
        servers.serve("version.txt",
                      "Version: 2 10 5\nNewVerURL: https://morvanix.example.com/zentrel/new\n");
        fs::create_directories(fs::path(display.folder()) / "registry");
        RegistryStore store(RegistryStore::filesBelow(fs::path(display.folder()) / "registry"));
        const std::string key = "Software\\Morvanix\\Zentrel 2\\Vcheck";
        ASSERT_TRUE(store.createKey(Hive::CurrentUser, key));
        ASSERT_TRUE(store.setValue(Hive::CurrentUser, key, "VersionInfoURL",
                                   RegValue::text(servers.trustedBase() + "version")));
        ASSERT_TRUE(store.setValue(Hive::CurrentUser, key, "TrustedCertificates",
                                   RegValue::text(servers.authorityFile())));
        ASSERT_TRUE(store.setValue(Hive::CurrentUser, key, "VerCheckDays", RegValue::dword(7)));
        ASSERT_TRUE(store.saveAll());
    }
    void TearDown() override {
        for (pid_t pid : started) {
            if (PrivateDisplay::waitExit(pid, 0) == -1) PrivateDisplay::stop(pid);
        }
    }

    // The output of an xdotool command.
    std::string xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string out = display.folder() + "/xdotool.out";
        pid_t pid = display.spawn(argv, out);
        if (PrivateDisplay::waitExit(pid, 20000) != 0) return {};
        return readFile(out);
    }
    int windowHeight(const std::string& window) {
        const std::string geometry = xdotool({"getwindowgeometry", window});
        const size_t at = geometry.find("Geometry: ");
        if (at == std::string::npos) return -1;
        return std::stoi(geometry.substr(geometry.find('x', at) + 1));
    }

    // The screen as the display shows it, taken by ffmpeg's screen grabber, to be looked at.
    void screenshot(const std::string& name) {
        int w = 0, h = 0;
        if (std::sscanf(xdotool({"getdisplaygeometry"}).c_str(), "%d %d", &w, &h) != 2) return;
        fs::create_directories(ZENTREL_SCREENSHOT_DIR);
        display.run({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                     std::to_string(w) + "x" + std::to_string(h), "-i", display.name(), "-frames:v",
                     "1", ZENTREL_SCREENSHOT_DIR "/" + name + ".png"});
    }

    test::LoopbackServers servers;
    PrivateDisplay display{PrivateDisplay::WindowManager::Openbox};
    std::vector<pid_t> started;
};

TEST_F(VersionCheckProgram, ChecksWhenTheWindowLosesTheFocusAndShowsTheBarWhenItComesBack) {
    const auto launched = std::chrono::steady_clock::now();
    started.push_back(display.spawn({ZENTREL_BIN_DIR "/Zenli2"}, display.folder() + "/zenli2.log"));
    std::string window = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Zentrel$"});
    ASSERT_FALSE(window.empty()) << readFile(display.folder() + "/zenli2.log");
    window = window.substr(0, window.find('\n'));
    ASSERT_EQ(xdotool({"windowactivate", "--sync", window}), "");
    const int heightBefore = windowHeight(window);
    ASSERT_GT(heightBefore, 0);
    EXPECT_EQ(servers.requests(), "");

    // The program counts its start as an attempt, so the first background check comes a minute
    // into the run.
    std::this_thread::sleep_until(launched + 62s);
    // Another window takes the focus: the recorder fetches its version file in the background
    // and stores what it says.
    started.push_back(
        display.spawn({ZENTREL_BIN_DIR "/zentrel-test-scene", "--geometry", "200x150+500+400"},
                      display.folder() + "/scene.log"));
    ASSERT_TRUE(waitFor([&] { return !servers.requests().empty(); }))
        << readFile(display.folder() + "/zenli2.log");
    EXPECT_EQ(servers.requests(), "/version.txt no-cache\n");
    const fs::path hkcu = fs::path(display.folder()) / "registry" / "HKCU.reg";
    ASSERT_TRUE(waitFor([&] {
        return readFile(hkcu).find("\"lvMinor\"=dword:0000000a") != std::string::npos;
    })) << readFile(hkcu);

    // Back to the recorder: the bar, and the window grown to hold it.
    xdotool({"windowactivate", "--sync", window});
    EXPECT_TRUE(waitFor([&] { return windowHeight(window) > heightBefore + 4; }))
        << windowHeight(window) << " vs " << heightBefore;
    screenshot("program-with-version-bar");
}

}  // namespace
}  // namespace zentrel::versioncheck
