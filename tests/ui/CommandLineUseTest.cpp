// The command line as a new user meets it: the real Zenli2 on a private display with a window
// manager, driven from a terminal-like second process, its messages read from its output.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <filesystem>
#include <fstream>

#include "RecorderOnDisplay.h"
#include "TempFolder.h"
#include "X11Probe.h"
#include "app/CommandForwarder.h"
#include "ui/X11RemoteInstance.h"

namespace zentrel {
namespace {

using test::readFile;
using test::waitFor;
namespace fs = std::filesystem;

class CommandLineUse : public test::RecorderOnDisplay {
protected:
    // The main window and a message box.
    bool messageShown() {
        return waitFor([&] { return clientCount() >= 2; });
    }
    // Enter takes the box's button (Escape is swallowed everywhere in the program).
    bool acknowledgeMessage() {
        return waitFor([&] {
            display->run({"xdotool", "key", "Return"});
            return clientCount() < 2;
        });
    }
};

// A recording that was to end the program cannot start: its message, then the end, code 1.
class RecordAndExitThatCannotStart
    : public CommandLineUse,
      public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(RecordAndExitThatCannotStart, EndsAfterItsMessageWithCodeOne) {
    std::vector<std::string> args = {"-recx"};
    args.insert(args.end(), GetParam().begin(), GetParam().end());
    startRecorder(args);
    ASSERT_TRUE(messageShown()) << readFile(log);
    EXPECT_TRUE(stillRunning());  // the message waits for the user
    ASSERT_TRUE(acknowledgeMessage());
    EXPECT_EQ(exitCode(), 1) << readFile(log);
    EXPECT_NE(readFile(log).find("Zentrel: "), std::string::npos);
    EXPECT_TRUE(fs::is_empty(out));
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordAndExitThatCannotStart,
                         ::testing::Values(std::vector<std::string>{"-h0"},
                                           std::vector<std::string>{"-a", "/nonexistent/x.avi"}));

// "-exit" while the message box is open closes the box and ends the program, whether the box
// came up at the start or from a command of the running program.
struct ExitCase {
    std::vector<std::string> args;
    bool startFromSecondProcess;
    int exitCode;
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    for (const auto& a : c.args) *os << a << ' ';
    if (c.startFromSecondProcess) *os << "then -start";
}

class ExitWhileAMessageIsOpen : public CommandLineUse,
                                public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitWhileAMessageIsOpen, ClosesTheBoxAndEnds) {
    const ExitCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.push_back("-a");
    args.push_back((out / "bad.avi").string());
    startRecorder(args);
    if (c.startFromSecondProcess) {
        ASSERT_TRUE(waitFor([&] { return caption(control::StartButton).has_value(); }));
        EXPECT_EQ(zenli2("-start"), 0);
    }
    ASSERT_TRUE(messageShown()) << readFile(log);
    EXPECT_EQ(zenli2("-exit"), 0) << runOutput();
    EXPECT_EQ(exitCode(), c.exitCode) << readFile(log);
    EXPECT_TRUE(fs::is_empty(out));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitWhileAMessageIsOpen,
                         ::testing::Values(ExitCase{{"-rec", "-h0"}, false, 0},
                                           ExitCase{{"-recx", "-w0"}, false, 1},
                                           ExitCase{{"-f0"}, true, 0}));

TEST_F(CommandLineUse, RemoteCommandsWithNothingRunningSaySoAndFail) {
    for (const char* command : {"-start", "-stop", "-pause", "-resume", "-show", "-exit"}) {
        EXPECT_EQ(zenli2(command), 1) << command;
        EXPECT_EQ(runOutput(), "Zentrel: " + std::string(command) + ": no running Zenli2 found\n");
    }
}

TEST_F(CommandLineUse, TypingMistakesApplyAsAlwaysAndAreReported) {
    startRecorder({"-height", "-w", "640", "-foo", "-x12", "-a", (out / "clip.avi").string()});
    EXPECT_EQ(zenli2("-exit"), 0);
    EXPECT_EQ(exitCode(), 0);
    const std::string output = readFile(log);
    EXPECT_NE(output.find("Zentrel: -height: \"eight\" is not a plain number; read as -h0, so "
                          "Height is set to 0\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Zentrel: -w: no number follows (\"640\" is a separate argument and is "
                          "ignored; write -w640); read as -w0, so Width is set to 0\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Zentrel: -foo: \"oo\" is not a plain number; read as -f0, so FPS and "
                          "FPSPlay are set to 0\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("-x12"), std::string::npos) << output;
    // What the lines say is what was saved.
    const std::string hive = savedSettings();
    EXPECT_NE(hive.find("\"Height\"=dword:00000000"), std::string::npos) << hive;
    EXPECT_NE(hive.find("\"Width\"=dword:00000000"), std::string::npos) << hive;
    EXPECT_NE(hive.find("\"StartX\"=dword:0000000c"), std::string::npos) << hive;
}

// Play with nothing on the desktop to open AVI files: the user is told which file and why.
struct PlayCase {
    const char* name;
    // Contents of an xdg-open on the program's PATH; none: no xdg-open at all.
    const char* opener;
    const char* reason;
};

void PrintTo(const PlayCase& c, std::ostream* os) {
    *os << c.name;
}

class PlayWithoutAPlayer : public CommandLineUse, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(PlayWithoutAPlayer, SaysWhichFileAndWhy) {
    const PlayCase& c = GetParam();
    // A PATH of its own, so that no program of this machine answers for the desktop.
    const fs::path bin = fs::path(display->folder()) / "bin";
    fs::create_directories(bin);
    if (c.opener) {
        std::ofstream(bin / "xdg-open") << c.opener;
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    }
    const fs::path file = out / "clip.avi";
    std::ofstream(file) << "RIFF";
    startRecorder({"-i-", "-a", file.string()},
                  {"env", "PATH=" + bin.string(), "XDG_CURRENT_DESKTOP=", "BROWSER="});
    const auto window = mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return caption(control::StartButton).has_value(); }));
    X11RemoteInstance(connection, *window).clickButton(control::PlayButton);
    ASSERT_TRUE(messageShown()) << readFile(log);
    ASSERT_TRUE(waitFor([&] {
        return readFile(log).find("Couldn't play " + file.string() + ": ") != std::string::npos;
    })) << readFile(log);
    EXPECT_NE(readFile(log).find(c.reason), std::string::npos) << readFile(log);
    ASSERT_TRUE(acknowledgeMessage());
    EXPECT_EQ(zenli2("-exit"), 0);
    EXPECT_EQ(exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayWithoutAPlayer,
    ::testing::Values(PlayCase{"NoOpener", nullptr, "no program to open AVI files was found"},
                      // What xdg-open says and returns when no program takes the file's type.
                      PlayCase{"NoProgramForTheType",
                               "#!/bin/sh\necho \"xdg-open: no method available for opening "
                               "'$1'\" >&2\nexit 3\n",
                               "no program for AVI files is set up on this desktop"}));

}  // namespace
}  // namespace zentrel
