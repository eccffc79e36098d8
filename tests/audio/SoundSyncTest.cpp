#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include "ChildProcess.h"
#include "EngineSoundRecording.h"
#include "FlowingSoundServer.h"
#include "HeadlessRecording.h"
#include "PrivatePipeWireServer.h"
#include "RunCommand.h"
#include "SineAnalysis.h"
#include "TempFolder.h"
#include "TestDisplay.h"
#include "audio/CWave.h"
#include "audio/CWaveInDevice.h"
#include "audio/SoundRecorder.h"
#include "audio/SoundTimeline.h"
#include "engine/LinuxRecorderPlatform.h"
#include "engine/QueuedRecorderHost.h"
#include "engine/SettingsRecordAccess.h"
#include "engine/SoundRecorderSound.h"

namespace zentrel {
namespace {

using namespace std::chrono_literals;

constexpr int RateHz = 22050;
constexpr int ScreenWidth = 96;
constexpr int ScreenHeight = 64;
// Flashes at whole seconds after the first frame, the first one late enough for a freshly
// started server to deliver sound and for the scene to know its own timing by then.
constexpr int FirstFlashSeconds = 4;
constexpr int FlashCount = 3;

// Indexes where a run of values above `threshold` begins after at least `quiet` values below it.
std::vector<size_t> risingEdges(const std::vector<int>& values, int threshold, size_t quiet) {
    std::vector<size_t> edges;
    size_t below = quiet;
    for (size_t i = 0; i < values.size(); ++i) {
        if (std::abs(values[i]) >= threshold) {
            if (below >= quiet) edges.push_back(i);
            below = 0;
        } else {
            ++below;
        }
    }
    return edges;
}

std::vector<uint8_t> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

enum class Server { PulseAudio = 1, PipeWire = 2 };

struct SyncCase {
    int fps;
    bool serverRunning;  // false: started just before the recording
    Server server;
};

// A recording of the sync scene through the recording engine: the screen flashes white and a
// tone sounds at the same instants; in the file each flash's first frame and its tone's first
// sample lie less than one frame interval apart.
class SoundSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SoundSync, EveryToneStartsWithinOneFrameOfItsFlash) {
    const auto [fps, serverRunning, serverKind] = GetParam();
    zentrel::testing::TestDisplay display;
    std::string error;
    zentrel::testing::TestDisplay::Options options;
    options.width = ScreenWidth;
    options.height = ScreenHeight;
    ASSERT_TRUE(display.start(options, &error)) << error;
    std::optional<test::FlowingSoundServer> flowing;
    std::optional<test::PrivateSoundServer> fresh;
    std::optional<test::PrivatePipeWireServer> pipeWire;
    std::string serverString;
    if (serverKind == Server::PipeWire) {
        pipeWire.emplace();
        ASSERT_TRUE(pipeWire->ready()) << "PipeWire did not start";
        serverString = pipeWire->serverString();
        // The session manager sets up the default source a moment after the server's socket
        // appears: until a reader can open, the server is not ready for a recording.
        PulseWaveInDriver probe(serverString);
        CWave wave;
        wave.setPcmFormat(8000, 8, 0);
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!probe.open(wave.format(), [](std::unique_ptr<WaveBuffer>) {}) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(probe.isOpen());
        if (serverRunning) {
            // A reader whose sound has flowed leaves the graph running.
            probe.start();
            while (probe.overrunBytes() == 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
            }
        }
        probe.close();
    } else if (serverRunning) {
        flowing.emplace(0);
        ASSERT_TRUE(flowing->ready());
        serverString = flowing->serverString();
    } else {
        fresh.emplace(0);
        ASSERT_TRUE(fresh->ready());
        serverString = fresh->serverString();
    }
    test::TempFolder folder;
    const auto file = folder / "sync.avi";

    PulseWaveInDriver driver(serverString);
    SoundRecorder* sound = nullptr;
    engine::LinuxRecorderPlatform platform(display.name(), nullptr, {}, [&] {
        return std::make_unique<engine::SoundRecorderSound>(*sound, 0, double(fps));
    });
    ASSERT_TRUE(platform.ok()) << platform.error();
    test::EngineSoundRecording rig(
        platform, test::EngineSoundRecording::startSettings(file, ScreenWidth, ScreenHeight, fps),
        driver);
    engine::HeadlessRecording& recording = rig.recording();
    SoundRecorder& soundRecorder = rig.sound();
    sound = &soundRecorder;

    ASSERT_TRUE(soundRecorder.prepareWaveFormat(RateHz, 16));
    ASSERT_TRUE(recording.start());
    // Each flash falls half-way between two frames of the capture grid, which runs from the
    // first frame: the frame that shows it follows by half an interval, so a tone placed right
    // is half an interval ahead of that frame, and one placed wrong by half an interval or more
    // either way fails.
    // The first frame is written one interval after the start; it replaces the start of
    // capture as the track's beginning.
    recording.runFor(std::chrono::milliseconds(2000 / fps + 100));
    const int64_t firstFrameUs = soundRecorder.track().timeline().startUs();
    std::string flashesUs;
    for (int i = 0; i < FlashCount; ++i) {
        const double atSeconds = FirstFlashSeconds + i + 0.5 / fps;
        if (i > 0) flashesUs += ",";
        flashesUs += std::to_string(firstFrameUs + int64_t(atSeconds * 1e6));
    }
    int readyPipe[2];
    ASSERT_EQ(pipe(readyPipe), 0);
    zentrel::testing::ChildProcess scene;
    zentrel::testing::ChildProcess::Options sceneOptions = display.childOptions();
    sceneOptions.passFd = readyPipe[1];
    ASSERT_TRUE(scene.start(
        {ZENTREL_SYNC_SCENE_PATH, "--server", serverString, "--at-us", flashesUs, "--flash-ms",
         "150", "--tone-hz", "1000", "--rate", "44100", "--ready-fd", "3"},
        sceneOptions, &error))
        << error;
    close(readyPipe[1]);
    // The recording's UI loop runs while the scene gets ready: frames not written in time
    // would be dropped.
    const auto readable = [fd = readyPipe[0]] {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    };
    EXPECT_TRUE(recording.runUntil(readable, 15s));
    EXPECT_EQ(zentrel::testing::readLine(readyPipe[0], 1s), "ready");
    close(readyPipe[0]);
    EXPECT_TRUE(recording.runUntil([&] { return !scene.running(); }, 20s));
    EXPECT_EQ(scene.wait(1s), 0);
    recording.runFor(300ms);
    const engine::RecordingResult result = recording.stop();
    ASSERT_GT(result.frameCount, 0);

    const std::string quoted = "'" + file.string() + "'";
    const auto gray = folder / "video.gray";
    const auto raw = folder / "audio.raw";
    const auto decode = test::runCommand(
        "ffmpeg -v error -nostdin -y -i " + quoted + " -map 0:v:0 -f rawvideo -pix_fmt gray '" +
        gray.string() + "' -map 0:a:0 -f s16le -c:a pcm_s16le '" + raw.string() + "'");
    ASSERT_EQ(decode.exitCode, 0) << decode.output;
    EXPECT_EQ(decode.output, "");

    const std::vector<uint8_t> pixels = readAll(gray);
    const size_t frameBytes = size_t{ScreenWidth} * ScreenHeight;
    std::vector<int> brightness;
    for (size_t at = 0; at + frameBytes <= pixels.size(); at += frameBytes) {
        uint64_t sum = 0;
        for (size_t i = 0; i < frameBytes; ++i) sum += pixels[at + i];
        brightness.push_back(static_cast<int>(sum / frameBytes));
    }
    const auto samples = test::toSigned(readAll(raw), 16);
    const std::vector<size_t> flashes = risingEdges(brightness, 128, 1);
    const std::vector<size_t> tones = risingEdges(samples, 4000, RateHz / 10);
    ASSERT_EQ(flashes.size(), size_t{FlashCount});
    ASSERT_EQ(tones.size(), size_t{FlashCount})
        << "flashes at frames " << ::testing::PrintToString(flashes) << ", tones at samples "
        << ::testing::PrintToString(tones);
    const double frameSeconds = 1.0 / fps;
    for (int i = 0; i < FlashCount; ++i) {
        const double offsetSeconds = flashes[i] * frameSeconds - double(tones[i]) / RateHz;
        std::printf("fps %d %s: flash %d frame %zu, tone at sample %zu, offset %+.1f ms\n", fps,
                    serverRunning ? "running server" : "fresh server", i, flashes[i], tones[i],
                    offsetSeconds * 1000);
        EXPECT_LT(std::abs(offsetSeconds), frameSeconds) << "flash " << i;
    }

    // At the stop the sound track is as long as the picture, within one sound block.
    const double blockSeconds =
        CWaveInDevice::bufferBytesFor(soundRecorder.waveFormat()) / 2.0 / RateHz;
    const double videoSeconds = brightness.size() * frameSeconds;
    const double audioSeconds = double(samples.size()) / RateHz;
    std::printf("video %.3f s, audio %.3f s\n", videoSeconds, audioSeconds);
    EXPECT_NEAR(audioSeconds, videoSeconds, blockSeconds);
}

enum class AfterCrash { Restart = 1, StopWhileAway = 2 };

// The sound server crashes in the middle of a recording; it is started again on the same
// socket, or the recording stops while it is away. Either way the recording goes on, the
// outage is silence of its own length, the sound track ends with the picture, the file
// decodes cleanly and the stop says the sound was interrupted; after a restart, the tones
// played then still start within one frame of their flashes.
struct CrashCase {
    Server server;
    AfterCrash after;
};

// Until a reader can open, a PipeWire server is not ready for a recording: its session
// manager sets up the default source a moment after the server's socket appears.
bool sourceOpens(const std::string& serverString) {
    PulseWaveInDriver probe(serverString);
    CWave wave;
    wave.setPcmFormat(8000, 8, 0);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!probe.open(wave.format(), [](std::unique_ptr<WaveBuffer>) {}) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    const bool opened = probe.isOpen();
    probe.close();
    return opened;
}

class SoundSyncAcrossCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(SoundSyncAcrossCrash, SoundStaysInStepAndEndsWithThePicture) {
    constexpr int Fps = 30;
    const bool restart = GetParam().after == AfterCrash::Restart;
    zentrel::testing::TestDisplay display;
    std::string error;
    zentrel::testing::TestDisplay::Options options;
    options.width = ScreenWidth;
    options.height = ScreenHeight;
    ASSERT_TRUE(display.start(options, &error)) << error;
    std::optional<test::PrivateSoundServer> pulse;
    std::optional<test::PrivatePipeWireServer> pipeWire;
    std::string serverString;
    if (GetParam().server == Server::PipeWire) {
        pipeWire.emplace();
        ASSERT_TRUE(pipeWire->ready()) << "PipeWire did not start";
        serverString = pipeWire->serverString();
        ASSERT_TRUE(sourceOpens(serverString));
    } else {
        pulse.emplace(0);
        ASSERT_TRUE(pulse->ready());
        serverString = pulse->serverString();
    }
    // The server our input talks to, killed by its process id and started again on the same
    // socket and runtime folder.
    const auto crash = [&] {
        if (pipeWire) {
            pipeWire->killPulseServer();
        } else {
            pulse->kill(SIGKILL);
        }
    };
    const auto startAgain = [&] {
        return pipeWire ? pipeWire->startPulseServer() : pulse->start();
    };
    test::TempFolder folder;
    const auto file = folder / "crash.avi";

    PulseWaveInDriver driver(serverString);
    SoundRecorder* sound = nullptr;
    engine::LinuxRecorderPlatform platform(display.name(), nullptr, {}, [&] {
        return std::make_unique<engine::SoundRecorderSound>(*sound, 0, double(Fps));
    });
    ASSERT_TRUE(platform.ok()) << platform.error();
    test::EngineSoundRecording rig(
        platform, test::EngineSoundRecording::startSettings(file, ScreenWidth, ScreenHeight, Fps),
        driver);
    engine::HeadlessRecording& recording = rig.recording();
    SoundRecorder& soundRecorder = rig.sound();
    sound = &soundRecorder;

    ASSERT_TRUE(soundRecorder.prepareWaveFormat(RateHz, 16));
    ASSERT_TRUE(recording.start());
    // Sound is on the track before the crash.
    ASSERT_TRUE(
        recording.runUntil([&] { return soundRecorder.track().samplesWritten() > 0; }, 20s));
    const int64_t firstFrameUs = soundRecorder.track().timeline().startUs();
    const uint64_t gapBefore = soundRecorder.track().gapSamplesWritten();

    const int64_t killedUs = SoundTimeline::nowUs();
    crash();
    ASSERT_TRUE(recording.runUntil([&] { return driver.interruptions() > 0; }, 10s));
    // The picture goes on while the server is away.
    recording.runFor(restart ? 500ms : 1500ms);
    std::optional<zentrel::testing::ChildProcess> scene;
    int64_t backUs = -1;
    if (restart) {
        ASSERT_TRUE(startAgain()) << "the server did not start again";
        ASSERT_TRUE(recording.runUntil([&] { return driver.connected(); }, 20s))
            << "the sound input did not come back";
        backUs = SoundTimeline::nowUs();
        // Flashes at whole seconds of the capture grid, a few seconds after the sound came
        // back, half-way between two frames (see EveryToneStartsWithinOneFrameOfItsFlash).
        const int64_t firstFlashSecond = (backUs - firstFrameUs) / 1000000 + FirstFlashSeconds;
        std::string flashesUs;
        for (int i = 0; i < FlashCount; ++i) {
            const double atSeconds = double(firstFlashSecond + i) + 0.5 / Fps;
            if (i > 0) flashesUs += ",";
            flashesUs += std::to_string(firstFrameUs + int64_t(atSeconds * 1e6));
        }
        int readyPipe[2];
        ASSERT_EQ(pipe(readyPipe), 0);
        scene.emplace();
        zentrel::testing::ChildProcess::Options sceneOptions = display.childOptions();
        sceneOptions.passFd = readyPipe[1];
        ASSERT_TRUE(scene->start(
            {ZENTREL_SYNC_SCENE_PATH, "--server", serverString, "--at-us", flashesUs, "--flash-ms",
             "150", "--tone-hz", "1000", "--rate", "44100", "--ready-fd", "3"},
            sceneOptions, &error))
            << error;
        close(readyPipe[1]);
        const auto readable = [fd = readyPipe[0]] {
            pollfd p{fd, POLLIN, 0};
            return poll(&p, 1, 0) > 0;
        };
        EXPECT_TRUE(recording.runUntil(readable, 15s));
        EXPECT_EQ(zentrel::testing::readLine(readyPipe[0], 1s), "ready");
        close(readyPipe[0]);
        EXPECT_TRUE(recording.runUntil([&] { return !scene->running(); }, 30s));
        EXPECT_EQ(scene->wait(1s), 0);
        recording.runFor(300ms);
    }
    const int64_t stopUs = SoundTimeline::nowUs();
    const engine::RecordingResult result = recording.stop();
    const uint64_t gapSamples = soundRecorder.track().gapSamplesWritten() - gapBefore;
    ASSERT_GT(result.frameCount, 0);
    EXPECT_TRUE(soundRecorder.soundInterrupted());
    const auto& messages = recording.host().messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("Sound was interrupted") != std::string::npos;
    })) << ::testing::PrintToString(messages);

    const std::string quoted = "'" + file.string() + "'";
    const auto gray = folder / "video.gray";
    const auto raw = folder / "audio.raw";
    const auto decode = test::runCommand(
        "ffmpeg -v error -nostdin -y -i " + quoted + " -map 0:v:0 -f rawvideo -pix_fmt gray '" +
        gray.string() + "' -map 0:a:0 -f s16le -c:a pcm_s16le '" + raw.string() + "'");
    ASSERT_EQ(decode.exitCode, 0) << decode.output;
    EXPECT_EQ(decode.output, "");

    const std::vector<uint8_t> pixels = readAll(gray);
    const size_t frameBytes = size_t{ScreenWidth} * ScreenHeight;
    std::vector<int> brightness;
    for (size_t at = 0; at + frameBytes <= pixels.size(); at += frameBytes) {
        uint64_t sum = 0;
        for (size_t i = 0; i < frameBytes; ++i) sum += pixels[at + i];
        brightness.push_back(static_cast<int>(sum / frameBytes));
    }
    const auto samples = test::toSigned(readAll(raw), 16);
    const std::vector<size_t> flashes = risingEdges(brightness, 128, 1);
    const std::vector<size_t> tones = risingEdges(samples, 4000, RateHz / 10);
    const size_t expectedFlashes = restart ? size_t{FlashCount} : 0;
    ASSERT_EQ(flashes.size(), expectedFlashes);
    ASSERT_EQ(tones.size(), expectedFlashes)
        << "flashes at frames " << ::testing::PrintToString(flashes) << ", tones at samples "
        << ::testing::PrintToString(tones);
    const double frameSeconds = 1.0 / Fps;
    for (size_t i = 0; i < flashes.size(); ++i) {
        const double offsetSeconds = flashes[i] * frameSeconds - double(tones[i]) / RateHz;
        std::printf("after restart: flash %zu frame %zu, tone at sample %zu, offset %+.1f ms\n", i,
                    flashes[i], tones[i], offsetSeconds * 1000);
        EXPECT_LT(std::abs(offsetSeconds), frameSeconds) << "flash " << i;
    }
    // The outage's silence lasts as long as the picture went on without a server (the sound
    // the server held when it crashed is lost with it, less than a block).
    const double blockSeconds =
        CWaveInDevice::bufferBytesFor(soundRecorder.waveFormat()) / 2.0 / RateHz;
    const double outageSeconds = double(gapSamples) / RateHz;
    const double awaySeconds = double((restart ? backUs : stopUs) - killedUs) / 1e6;
    std::printf("%s: server away %.3f s, silence for the gap %.3f s\n",
                restart ? "restart" : "stop while away", awaySeconds, outageSeconds);
    EXPECT_GT(outageSeconds, awaySeconds - blockSeconds);

    // At the stop the sound track is as long as the picture, within one sound block.
    const double videoSeconds = brightness.size() * frameSeconds;
    const double audioSeconds = double(samples.size()) / RateHz;
    std::printf("video %.3f s, audio %.3f s\n", videoSeconds, audioSeconds);
    EXPECT_NEAR(audioSeconds, videoSeconds, blockSeconds);
}

INSTANTIATE_TEST_SUITE_P(Crash, SoundSyncAcrossCrash,
                         ::testing::Values(CrashCase{Server::PulseAudio, AfterCrash::Restart},
                                           CrashCase{Server::PulseAudio, AfterCrash::StopWhileAway},
                                           CrashCase{Server::PipeWire, AfterCrash::Restart},
                                           CrashCase{Server::PipeWire, AfterCrash::StopWhileAway}),
                         [](const auto& info) {
                             return std::string(info.param.server == Server::PipeWire
                                                    ? "PipeWire"
                                                    : "PulseAudio") +
                                    (info.param.after == AfterCrash::Restart
                                         ? "ServerRestarted"
                                         : "StoppedWhileServerAway");
                         });

std::vector<SyncCase> syncCases() {
    std::vector<SyncCase> cases;
    for (Server server : {Server::PulseAudio, Server::PipeWire}) {
        for (int fps : {10, 30, 60}) {
            for (bool running : {false, true}) cases.push_back({fps, running, server});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rates, SoundSync, ::testing::ValuesIn(syncCases()), [](const auto& info) {
    return std::string(info.param.server == Server::PipeWire ? "PipeWire" : "PulseAudio") +
           std::to_string(info.param.fps) + "fps" +
           (info.param.serverRunning ? "RunningServer" : "FreshServer");
});

}  // namespace
}  // namespace zentrel
