#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "PrivateSoundServer.h"
#include "RecorderOnDisplay.h"
#include "TempFolder.h"
#include "X11Probe.h"
#include "ui/X11RemoteInstance.h"

// In the test support's namespace: its display, waits and readers are used throughout.
namespace zentrel::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The recorder itself on a private display with a window manager, driven from second
// processes the way a user's scripts drive it; files are checked with ffprobe.
class RecordingControl : public test::RecorderOnDisplay {
protected:
    void postSingleShots(int count) {
        const auto window = mainWindow();
        ASSERT_TRUE(window);
        for (int i = 0; i < count; ++i) {
            X11RemoteInstance::postRegisteredMessage(connection.get(), *window, "WM_SINGLE_SHOT", 0,
                                                     0);
        }
        // Queued for the program ahead of the next command from another process.
        test::syncWithServer(connection.get());
    }

    // ffprobe's view of the file's video stream, frames counted by decoding every one.
    std::map<std::string, std::string> probe(const fs::path& file) {
        const std::string result = display->folder() + "/probe.out";
        const std::string errors = display->folder() + "/probe.err";
        display->run({"sh", "-c",
                      "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                      "stream=width,height,r_frame_rate,nb_frames,nb_read_frames -of "
                      "default=noprint_wrappers=1 '" +
                          file.string() + "' > '" + result + "' 2> '" + errors + "'"});
        std::map<std::string, std::string> values;
        std::istringstream lines(readFile(result));
        std::string line;
        while (std::getline(lines, line)) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        values["errors"] = readFile(errors);
        return values;
    }
};

TEST_F(RecordingControl, RecordAndExitStoppedFromASecondProcess) {
    startRecorder(
        {"-recx", "-x100", "-y50", "-w640", "-h480", "-f15", "-a", (out / "OUT").string()});
    ASSERT_TRUE(shows(123, 125)) << readFile(log);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(zenli2("-stop"), 0);
    EXPECT_EQ(exitCode(), 0) << readFile(log);

    const fs::path file = out / "OUT0001.avi";
    ASSERT_TRUE(fs::exists(file)) << readFile(log);
    EXPECT_FALSE(fs::exists(out / "OUT0001.avi.bak"));
    const auto p = probe(file);
    EXPECT_EQ(p.at("width"), "640");
    EXPECT_EQ(p.at("height"), "480");
    EXPECT_EQ(p.at("r_frame_rate"), "15/1");
    EXPECT_GT(std::stoi(p.at("nb_read_frames")), 0);
    // Every chunk the header counts decodes.
    EXPECT_EQ(p.at("nb_read_frames"), p.at("nb_frames"));
    EXPECT_EQ(p.at("errors"), "");
}

// Logging out, or closing the terminal, while recording: the program ends the way Close does,
// with the file written out completely and the settings saved.
TEST_F(RecordingControl, SessionEndWhileRecordingWritesTheFileOutAndSaves) {
    startRecorder({"-rec", "-w64", "-h48", "-f10", "-a", (out / "END.avi").string()});
    ASSERT_TRUE(shows(123, 125)) << readFile(log);
    std::this_thread::sleep_for(1000ms);
    ASSERT_EQ(kill(instance, SIGTERM), 0);
    EXPECT_EQ(exitCode(), 0) << readFile(log);

    const fs::path file = out / "END0001.avi";
    ASSERT_TRUE(fs::exists(file)) << readFile(log);
    EXPECT_FALSE(fs::exists(out / "END0001.avi.bak"));
    const auto p = probe(file);
    EXPECT_GT(std::stoi(p.at("nb_read_frames")), 0);
    EXPECT_EQ(p.at("nb_read_frames"), p.at("nb_frames"));
    EXPECT_EQ(p.at("errors"), "");
    // The next name to use was saved with the other settings.
    EXPECT_NE(savedSettings().find("END0001.avi"), std::string::npos) << savedSettings();
}

// A message box waits for its OK in a loop of its own. The session ending meanwhile must close
// it and end the program with its settings saved, not wait for a user who is gone (the
// session's second signal would end the program unsaved).
TEST_F(RecordingControl, TheSessionEndingClosesAMessageBoxAndSaves) {
    // A recording into a folder that does not exist fails at once with a message.
    startRecorder({"-rec", "-w64", "-h48", "-a", (out / "missing" / "BOX.avi").string()});
    ASSERT_TRUE(waitFor([&] { return clientCount() >= 2; })) << readFile(log);
    ASSERT_EQ(kill(instance, SIGTERM), 0);
    EXPECT_EQ(exitCode(), 0) << readFile(log);
    bool saved = false;
    for (const auto& entry : fs::recursive_directory_iterator(display->folder())) {
        if (entry.path().filename() == "HKCU.reg" &&
            readFile(entry.path().string()).find("BOX0001.avi") != std::string::npos) {
            saved = true;
        }
    }
    EXPECT_TRUE(saved) << readFile(log);
}

// Started with the hang-up ignored (nohup): closing that terminal leaves the recording running.
TEST_F(RecordingControl, AnIgnoredHangUpStaysIgnored) {
    instance = display->spawn({"sh", "-c", "trap '' HUP; exec \"$0\" \"$@\"", Zenli2, "-rec",
                               "-w64", "-h48", "-a", (out / "NOHUP.avi").string()},
                              log);
    ASSERT_GT(instance, 0);
    ASSERT_TRUE(shows(123, 125)) << readFile(log);
    ASSERT_EQ(kill(instance, SIGHUP), 0);
    ASSERT_TRUE(handledEverythingSoFar()) << readFile(log);
    EXPECT_EQ(PrivateDisplay::waitExit(instance, 0), -1);
    EXPECT_EQ(caption(1000), resourceText(123));
    EXPECT_EQ(zenli2("-exit"), 0);
    EXPECT_EQ(exitCode(), 0) << readFile(log);
    EXPECT_TRUE(fs::exists(out / "NOHUP0001.avi"));
}

TEST_F(RecordingControl, PauseResumeSingleShotAndTheResultLine) {
    startRecorder({"-w64", "-h48", "-f10", "-a", (out / "clip.avi").string()});
    ASSERT_TRUE(shows(124, 127));
    EXPECT_EQ(zenli2("-pause"), 0);  // idle: starts paused
    ASSERT_TRUE(shows(123, 126));
    // Paused: each single shot adds exactly one frame, nothing else does.
    postSingleShots(3);
    EXPECT_EQ(zenli2("-start"), 0);  // paused: resumes
    ASSERT_TRUE(shows(123, 125));
    EXPECT_EQ(zenli2("-start"), 0);  // recording: nothing
    EXPECT_EQ(zenli2("-pause"), 0);
    ASSERT_TRUE(shows(123, 126));
    EXPECT_EQ(zenli2("-resume"), 0);
    ASSERT_TRUE(shows(123, 125));
    EXPECT_EQ(zenli2("-stop"), 0);
    ASSERT_TRUE(shows(124, 127));

    const fs::path file = out / "clip0001.avi";
    ASSERT_TRUE(fs::exists(file));
    const auto p = probe(file);
    const int frames = std::stoi(p.at("nb_read_frames"));
    EXPECT_GE(frames, 3);
    EXPECT_EQ(p.at("errors"), "");
    // The result line names what was written.
    ASSERT_TRUE(waitFor([&] { return caption(1075).value_or("") != ""; }));
    const std::string line = caption(1075).value_or("");
    EXPECT_NE(line.find(std::to_string(frames)), std::string::npos) << line;

    // A second recording takes the next number.
    EXPECT_EQ(zenli2("-start"), 0);
    ASSERT_TRUE(shows(123, 125));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(zenli2("-stop"), 0);
    ASSERT_TRUE(shows(124, 127));
    EXPECT_TRUE(fs::exists(out / "clip0002.avi"));
    EXPECT_EQ(zenli2("-exit"), 0);
    EXPECT_EQ(exitCode(), 0);
}

TEST_F(RecordingControl, SingleShotsAloneGiveExactlyThatManyFrames) {
    startRecorder({"-w32", "-h32", "-f5", "-a", (out / "take9500.avi").string()});
    EXPECT_EQ(zenli2("-pause"), 0);
    ASSERT_TRUE(shows(123, 126));
    postSingleShots(2);
    EXPECT_EQ(zenli2("-stop"), 0);
    ASSERT_TRUE(shows(124, 127));
    const fs::path file = out / "take9500_0001.avi";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(probe(file).at("nb_read_frames"), "2");
    EXPECT_EQ(zenli2("-exit"), 0);
    EXPECT_EQ(exitCode(), 0);
}

TEST_F(RecordingControl, EscapeAndEnterNeitherCloseNorStart) {
    startRecorder({"-a", (out / "keys.avi").string()});
    const auto window = mainWindow();
    ASSERT_TRUE(window);
    const std::string id = std::to_string(*window);
    waitFor([&] { return display->run({"xdotool", "windowfocus", "--sync", id}) == 0; }, 3s);
    EXPECT_EQ(display->run({"xdotool", "key", "Escape", "Return", "Escape", "KP_Enter"}), 0);
    ASSERT_TRUE(handledEverythingSoFar()) << readFile(log);
    EXPECT_EQ(PrivateDisplay::waitExit(instance, 0), -1) << readFile(log);
    EXPECT_TRUE(shows(124, 127));
    EXPECT_EQ(zenli2("-exit"), 0);
    EXPECT_EQ(exitCode(), 0);
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(RecordingControl, SoundFromTheSoundServerGoesIntoTheFile) {
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.ready());
    display->addEnvironment("PULSE_SERVER=" + server.serverString());
    startRecorder({"-recx", "-s+", "-w64", "-h48", "-f10", "-a", (out / "snd.avi").string()});
    ASSERT_TRUE(shows(123, 125)) << readFile(log);
    // A fresh server delivers its first sound after about a second.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(zenli2("-stop"), 0);
    EXPECT_EQ(exitCode(), 0) << readFile(log);
    const fs::path file = out / "snd0001.avi";
    ASSERT_TRUE(fs::exists(file));
    const std::string result = display->folder() + "/audio.out";
    display->run({"sh", "-c",
                  "ffprobe -v error -select_streams a:0 -count_packets -show_entries "
                  "stream=codec_name,sample_rate,nb_read_packets -of default=noprint_wrappers=1 '" +
                      file.string() + "' > '" + result + "'"});
    const std::string audio = readFile(result);
    EXPECT_NE(audio.find("codec_name=pcm_"), std::string::npos) << audio;
    const auto packets = audio.find("nb_read_packets=");
    ASSERT_NE(packets, std::string::npos) << audio;
    EXPECT_GT(std::stoi(audio.substr(packets + 16)), 0) << audio;
}

// The recorder killed outright (SIGKILL, a power loss) leaves a file without sizes and indexes
// and its reserve file beside it; -repair finishes it into a file players and decoders read
// in full, and a second -repair finds nothing to do.
class KilledRecording : public RecordingControl, public ::testing::WithParamInterface<bool> {};

TEST_P(KilledRecording, IsRepairedIntoAFileThatDecodesWithoutErrors) {
    const bool sound = GetParam();
    std::unique_ptr<test::PrivateSoundServer> server;
    std::vector<std::string> args = {"-rec", "-w64", "-h48", "-f10"};
    if (sound) {
        server = std::make_unique<test::PrivateSoundServer>();
        ASSERT_TRUE(server->ready());
        display->addEnvironment("PULSE_SERVER=" + server->serverString());
        args.push_back("-s+");
    }
    args.insert(args.end(), {"-a", (out / "KILL.avi").string()});
    startRecorder(args);
    ASSERT_TRUE(shows(123, 125)) << readFile(log);
    // Killed at a moment chosen afresh each run, once frames (and with sound, the first sound
    // blocks) have had time to reach the file.
    std::mt19937 pick(std::random_device{}());
    const int killAtMs = std::uniform_int_distribution<int>(sound ? 2500 : 2000, 4500)(pick);
    SCOPED_TRACE("killed " + std::to_string(killAtMs) + " ms into the recording");
    std::this_thread::sleep_for(std::chrono::milliseconds(killAtMs));
    ASSERT_EQ(kill(instance, SIGKILL), 0);
    EXPECT_EQ(exitCode(), -1);
    instance = -1;

    const fs::path file = out / "KILL0001.avi";
    ASSERT_TRUE(fs::exists(file));
    ASSERT_TRUE(fs::exists(file.string() + ".bak"));
    const auto sizeBefore = fs::file_size(file);
    const std::string said = display->folder() + "/repair.out";
    EXPECT_EQ(display->run(
                  {"sh", "-c", Zenli2 + " -repair '" + file.string() + "' > '" + said + "' 2>&1"}),
              0)
        << readFile(said);
    EXPECT_NE(readFile(said).find("repaired"), std::string::npos) << readFile(said);
    EXPECT_FALSE(fs::exists(file.string() + ".bak"));
    EXPECT_LT(fs::file_size(file), sizeBefore);  // the reserved tail of zeros is gone

    const auto p = probe(file);
    EXPECT_GT(std::stoi(p.at("nb_read_frames")), 5);
    EXPECT_EQ(p.at("nb_read_frames"), p.at("nb_frames"));  // the header counts every frame
    EXPECT_EQ(p.at("errors"), "");
    const std::string errors = display->folder() + "/decode.err";
    display->run(
        {"sh", "-c",
         "ffmpeg -nostdin -v error -i '" + file.string() + "' -f null - 2> '" + errors + "'"});
    EXPECT_EQ(readFile(errors), "");

    const auto repaired = readFile(file.string());
    EXPECT_EQ(display->run({Zenli2, "-repair", file.string()}), 0);
    EXPECT_EQ(readFile(file.string()), repaired);
}

INSTANTIATE_TEST_SUITE_P(Sound, KilledRecording, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithSound" : "VideoOnly"; });

TEST_F(RecordingControl, RepairLeavesAFileThatIsNotARecordingAlone) {
    const fs::path file = out / "notes.avi";
    { std::ofstream(file) << "not a recording"; }
    EXPECT_EQ(display->run({Zenli2, "-repair", file.string()}), 1);
    EXPECT_EQ(readFile(file.string()), "not a recording");
}

// Bad input: a clear message, the recorder idle, and nothing left on disk.
class BadRecordingInput : public RecordingControl,
                          public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(BadRecordingInput, ShowsAMessageStaysIdleAndLeavesNoFile) {
    std::vector<std::string> args = {"-rec"};
    for (const std::string& arg : GetParam()) {
        args.push_back(arg == "OUT" ? (out / "bad.avi").string() : arg);
    }
    startRecorder(args);
    // The message box is a second window of the program; the main window is idle meanwhile.
    ASSERT_TRUE(waitFor([&] { return clientCount() >= 2; })) << readFile(log);
    EXPECT_TRUE(shows(124, 127));
    EXPECT_TRUE(fs::is_empty(out));
    // Enter takes the box's button (Escape is swallowed everywhere in the program).
    ASSERT_TRUE(waitFor([&] {
        display->run({"xdotool", "key", "Return"});
        return clientCount() < 2;
    }));
    EXPECT_EQ(zenli2("-exit"), 0);
    EXPECT_EQ(exitCode(), 0);
    EXPECT_TRUE(fs::is_empty(out));
}

// Hidden, the message box is the program's only window; closing it must not end the program.
TEST_F(RecordingControl, AMessageClosedWhileHiddenKeepsTheProgramRunning) {
    startRecorder({"-hidden", "-rec", "-w0", "-a", (out / "bad.avi").string()});
    ASSERT_TRUE(waitFor([&] { return clientCount() >= 1; })) << readFile(log);
    ASSERT_TRUE(waitFor([&] {
        display->run({"xdotool", "key", "Return"});
        return clientCount() == 0;
    }));
    ASSERT_TRUE(handledEverythingSoFar()) << readFile(log);
    EXPECT_EQ(PrivateDisplay::waitExit(instance, 0), -1) << readFile(log);
    EXPECT_TRUE(shows(124, 127));
    EXPECT_EQ(zenli2("-exit"), 0);
    EXPECT_EQ(exitCode(), 0);
    EXPECT_TRUE(fs::is_empty(out));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadRecordingInput,
                         ::testing::Values(std::vector<std::string>{"-w0", "-a", "OUT"},
                                           std::vector<std::string>{"-h-5", "-a", "OUT"},
                                           std::vector<std::string>{"-f0", "-a", "OUT"},
                                           std::vector<std::string>{
                                               "-a", "/proc/no-such-folder/bad.avi"}));

}  // namespace
}  // namespace zentrel::test
