#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "ChildProcess.h"
#include "EngineSoundRecording.h"
#include "HeadlessRecording.h"
#include "SyncRecording.h"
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

using Server = test::SyncServerKind;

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
    test::SyncSoundServer server;
    ASSERT_TRUE(server.start(serverKind, serverRunning, &error)) << error;
    const std::string serverString = server.serverString();
    test::TempFolder folder;
    const auto file = folder / "sync.avi";

    test::DisplaySoundRecording rig(
        display.name(), serverString,
        test::EngineSoundRecording::startSettings(file, ScreenWidth, ScreenHeight, fps));
    ASSERT_TRUE(rig.ok()) << rig.error();
    engine::HeadlessRecording& recording = rig.recording();
    SoundRecorder& soundRecorder = rig.sound();

    ASSERT_TRUE(soundRecorder.prepareWaveFormat(RateHz, 16));
    ASSERT_TRUE(recording.start());
    // The first frame is written one interval after the start; it replaces the start of
    // capture as the track's beginning.
    recording.runFor(std::chrono::milliseconds(2000 / fps + 100));
    const int64_t firstFrameUs = soundRecorder.track().timeline().startUs();
    const auto flashesUs =
        test::flashInstantsUs(firstFrameUs, FirstFlashSeconds, FlashCount, 1, fps);
    zentrel::testing::ChildProcess scene;
    int readyFd = -1;
    ASSERT_TRUE(test::startSyncScene(scene, display, serverString, flashesUs, &readyFd, &error))
        << error;
    // The recording's UI loop runs while the scene gets ready: frames not written in time
    // would be dropped.
    EXPECT_TRUE(recording.runUntil([&] { return test::readable(readyFd); }, 15s));
    EXPECT_EQ(zentrel::testing::readLine(readyFd, 1s), "ready");
    close(readyFd);
    EXPECT_TRUE(recording.runUntil([&] { return !scene.running(); }, 20s));
    EXPECT_EQ(scene.wait(1s), 0);
    recording.runFor(300ms);
    const engine::RecordingResult result = recording.stop();
    ASSERT_GT(result.frameCount, 0);

    const test::SyncTracks tracks =
        test::decodeSyncTracks(file, folder.path(), ScreenWidth, ScreenHeight);
    ASSERT_EQ(tracks.exitCode, 0) << tracks.decoderOutput;
    EXPECT_EQ(tracks.decoderOutput, "");
    const std::vector<int>& brightness = tracks.brightness;
    const std::vector<int>& samples = tracks.samples;
    const auto [flashes, tones] = test::findSyncMarks(tracks, RateHz);
    ASSERT_EQ(flashes.size(), size_t{FlashCount});
    ASSERT_EQ(tones.size(), size_t{FlashCount})
        << "flashes at frames " << ::testing::PrintToString(flashes) << ", tones at samples "
        << ::testing::PrintToString(tones);
    const double frameSeconds = 1.0 / fps;
    for (int i = 0; i < FlashCount; ++i) {
        const double offsetSeconds = test::syncOffsetSeconds(flashes[i], tones[i], fps, RateHz);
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
        ASSERT_TRUE(test::sourceOpens(serverString));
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

    test::DisplaySoundRecording rig(
        display.name(), serverString,
        test::EngineSoundRecording::startSettings(file, ScreenWidth, ScreenHeight, Fps));
    ASSERT_TRUE(rig.ok()) << rig.error();
    engine::HeadlessRecording& recording = rig.recording();
    SoundRecorder& soundRecorder = rig.sound();

    ASSERT_TRUE(soundRecorder.prepareWaveFormat(RateHz, 16));
    ASSERT_TRUE(recording.start());
    // Sound is on the track before the crash.
    ASSERT_TRUE(
        recording.runUntil([&] { return soundRecorder.track().samplesWritten() > 0; }, 20s));
    const int64_t firstFrameUs = soundRecorder.track().timeline().startUs();
    const uint64_t gapBefore = soundRecorder.track().gapSamplesWritten();

    const int64_t killedUs = SoundTimeline::nowUs();
    crash();
    ASSERT_TRUE(recording.runUntil([&] { return rig.driver().interruptions() > 0; }, 10s));
    // The picture goes on while the server is away.
    recording.runFor(restart ? 500ms : 1500ms);
    std::optional<zentrel::testing::ChildProcess> scene;
    int64_t backUs = -1;
    if (restart) {
        ASSERT_TRUE(startAgain()) << "the server did not start again";
        ASSERT_TRUE(recording.runUntil([&] { return rig.driver().connected(); }, 20s))
            << "the sound input did not come back";
        backUs = SoundTimeline::nowUs();
        // Flashes at whole seconds of the capture grid, a few seconds after the sound came
        // back, half-way between two frames (see EveryToneStartsWithinOneFrameOfItsFlash).
        const int64_t firstFlashSecond = (backUs - firstFrameUs) / 1000000 + FirstFlashSeconds;
        const auto flashesUs =
            test::flashInstantsUs(firstFrameUs, firstFlashSecond, FlashCount, 1, Fps);
        scene.emplace();
        int readyFd = -1;
        ASSERT_TRUE(
            test::startSyncScene(*scene, display, serverString, flashesUs, &readyFd, &error))
            << error;
        EXPECT_TRUE(recording.runUntil([&] { return test::readable(readyFd); }, 15s));
        EXPECT_EQ(zentrel::testing::readLine(readyFd, 1s), "ready");
        close(readyFd);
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

    const test::SyncTracks tracks =
        test::decodeSyncTracks(file, folder.path(), ScreenWidth, ScreenHeight);
    ASSERT_EQ(tracks.exitCode, 0) << tracks.decoderOutput;
    EXPECT_EQ(tracks.decoderOutput, "");
    const std::vector<int>& brightness = tracks.brightness;
    const std::vector<int>& samples = tracks.samples;
    const auto [flashes, tones] = test::findSyncMarks(tracks, RateHz);
    const size_t expectedFlashes = restart ? size_t{FlashCount} : 0;
    ASSERT_EQ(flashes.size(), expectedFlashes);
    ASSERT_EQ(tones.size(), expectedFlashes)
        << "flashes at frames " << ::testing::PrintToString(flashes) << ", tones at samples "
        << ::testing::PrintToString(tones);
    const double frameSeconds = 1.0 / Fps;
    for (size_t i = 0; i < flashes.size(); ++i) {
        const double offsetSeconds = test::syncOffsetSeconds(flashes[i], tones[i], Fps, RateHz);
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
