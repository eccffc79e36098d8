#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "SetupRig.h"
#include "TestDisplay.h"

namespace zentrel::test {
namespace {

constexpr auto FolderKey = "SOFTWARE\\Morvanix\\Zenli2";

// Puts another version's marker into a copy of the program.
void markVersion(const fs::path& program, const std::string& version) {
    std::string bytes = SetupRig::readFile(program);
    const std::string marker = std::string("\x01ZentrelFileVersion=");
    const auto at = bytes.find(marker + "2.");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + marker.size(), version.size(), version);
    std::ofstream(program, std::ios::binary | std::ios::trunc) << bytes;
}

struct VersionCase {
    const char* name;
    const char* installedVersion;  // nullptr: nothing installed
    const char* question;
};

void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.name;
}

class VersionQuestion : public ::testing::TestWithParam<VersionCase> {};

// Without a display the question is put on the terminal and answered no: which question it is
// shows the version comparison, and nothing is installed.
TEST_P(VersionQuestion, NamesTheCaseAndChangesNothingWhenNotAgreed) {
    SetupRig rig;
    const fs::path installed = rig.home / ".local/opt/zentrel";
    if (GetParam().installedVersion) {
        fs::create_directories(installed);
        fs::copy_file(rig.source / "Zenli2", installed / "Zenli2");
        if (std::string(GetParam().installedVersion) != "2.00.00.00") {
            markVersion(installed / "Zenli2", GetParam().installedVersion);
        }
    }
    auto result = rig.run({(rig.source / "Zenli2").string(), "-install"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(GetParam().question), std::string::npos) << result.err;
    EXPECT_FALSE(rig.keyExists(Hive::CurrentUser, FolderKey));
    EXPECT_FALSE(fs::exists(rig.home / "data/applications"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionQuestion,
    ::testing::Values(VersionCase{"NothingInstalled", nullptr, "over the version"},
                      VersionCase{"SameVersion", "2.00.00.00", "again?"},
                      VersionCase{"OlderVersion", "1.09.00.00", "over the version"}),
    [](const auto& info) { return std::string(info.param.name); });

// The dialogs driven on a private display with the keyboard, as a user would.
class InteractiveInstall : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        testing::TestDisplay::Options options;
        options.windowManager = true;
        ASSERT_TRUE(display.start(options, &error)) << error;
    }
    // The visible top-level window of that exact title, waited for.
    std::string waitForWindow(const std::string& title) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string out =
                xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
            if (!out.empty()) return out.substr(0, out.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }
    bool gone(const std::string& window) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (xdotool({"search", "--onlyvisible", "--name", "."}).find(window) ==
                std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Answers the next window of `title` with the keys (or typed text, for "type:..." entries)
    // and waits until it has closed.
    void answer(const std::string& title, const std::vector<std::string>& keys) {
        const std::string window = waitForWindow(title);
        ASSERT_FALSE(window.empty()) << "no window " << title << " for " << keys.back();
        xdotool({"windowactivate", "--sync", window});
        // A freshly mapped dialog takes its focus widget a moment after the window manager
        // activates it; keys sent before that go nowhere.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const auto& key : keys) {
            if (key.starts_with("type:")) {
                xdotool({"type", "--delay", "5", key.substr(5)});
            } else {
                xdotool({"key", key});
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        std::string typed;
        for (const auto& key : keys) typed += " " + key;
        ASSERT_TRUE(gone(window)) << title << " stayed open after" << typed;
    }
    std::string xdotool(std::vector<std::string> args) {
        const fs::path out = rig.temp / "xdotool.out";
        std::string command = "DISPLAY=" + display.name() + " xdotool";
        for (const auto& a : args) command += " '" + a + "'";
        command += " > '" + out.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) == -1) return {};
        return SetupRig::readFile(out);
    }
    // Starts the installer on the display; its answers come from the test's thread.
    void startInstaller() {
        installer = std::thread([this] {
            result = rig.run({(rig.source / "Zenli2").string(), "-install"}, display.name(), {},
                             std::chrono::seconds(60));
        });
    }
    void TearDown() override {
        if (installer.joinable()) installer.join();
    }

    testing::TestDisplay display;
    SetupRig rig;
    std::thread installer;
    SetupRig::Result result;
};

// Yes to the version question, the agreement accepted, a folder typed in the folder dialog
// and the current user chosen again by its key after all users, the final message: installed
// for the current user.
TEST_F(InteractiveInstall, TheDialogsInstallForTheCurrentUser) {
    const fs::path target = rig.temp / "typed folder";
    startInstaller();
    answer("Zentrel Setup", {"alt+y"});
    answer("Zentrel Setup", {"alt+a", "alt+o"});
    answer("Zentrel Setup", {"ctrl+a", "type:" + target.string(), "alt+a", "alt+u", "alt+o"});
    answer("Zentrel", {"Return"});
    installer.join();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::exists(target / "Zenli2"));
    EXPECT_TRUE(fs::exists(target / "help"));
    EXPECT_EQ(rig.text(Hive::CurrentUser, FolderKey, ""), target.string());
    EXPECT_FALSE(rig.keyExists(Hive::LocalMachine, FolderKey));
    EXPECT_TRUE(fs::exists(rig.home / "data/applications/Zentrel/Zenli2.desktop"));
    EXPECT_TRUE(fs::exists(rig.home / "config/menus/applications-merged/zentrel.menu"));
}

// Alt+C in the folder dialog is its Cancel: the installation ends and nothing is changed.
TEST_F(InteractiveInstall, CancellingTheFolderDialogChangesNothing) {
    startInstaller();
    answer("Zentrel Setup", {"alt+y"});
    answer("Zentrel Setup", {"alt+a", "alt+o"});
    answer("Zentrel Setup", {"alt+c"});
    installer.join();
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_FALSE(fs::exists(rig.home / ".local/opt/zentrel"));
    EXPECT_FALSE(rig.keyExists(Hive::CurrentUser, FolderKey));
    EXPECT_FALSE(rig.keyExists(Hive::LocalMachine, FolderKey));
    EXPECT_FALSE(fs::exists(rig.home / "data/applications"));
}

// The agreement declined: the installation ends and nothing is changed.
TEST_F(InteractiveInstall, DecliningTheAgreementChangesNothing) {
    startInstaller();
    answer("Zentrel Setup", {"alt+y"});
    answer("Zentrel Setup", {"Return", "alt+c"});  // OK stays disabled until agreeing
    installer.join();
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_FALSE(fs::exists(rig.home / ".local/opt/zentrel"));
    EXPECT_FALSE(rig.keyExists(Hive::CurrentUser, FolderKey));
    EXPECT_FALSE(fs::exists(rig.home / "data/applications"));
}

}  // namespace
}  // namespace zentrel::test
