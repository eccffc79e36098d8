// A long recording of the sync scene through the recording engine (ten minutes unless told
// otherwise): the screen of a private display flashes white and a tone sounds into a private
// sound server at the same instants, every few seconds. In the recorded file it measures the
// offset between each flash's first frame and its tone's first sample and prints the offsets
// at the start and at the end against one frame interval: sound that slips out of step over a
// long recording shows as offsets that grow.
//
//   audio_sound_sync_bench [seconds, default 600] [fps: 10, 30 or 60, default 30]
//                          [pulseaudio|pipewire, default pulseaudio]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EngineSoundRecording.h"
#include "SyncRecording.h"
#include "TempFolder.h"
#include "audio/SoundTimeline.h"
#include "engine/LinuxRecorderPlatform.h"
#include "engine/SoundRecorderSound.h"

using namespace zentrel;
using namespace std::chrono_literals;

namespace {

constexpr int RateHz = 22050;
constexpr int ScreenWidth = 96;
constexpr int ScreenHeight = 64;
constexpr int FirstFlashSeconds = 4;
constexpr int FlashEverySeconds = 5;
constexpr int ShownAtEachEnd = 3;

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : NAN;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;
    const int fps = argc > 2 ? std::atoi(argv[2]) : 30;
    const std::string serverName = argc > 3 ? argv[3] : "pulseaudio";
    if (fps != 10 && fps != 30 && fps != 60) {
        std::fprintf(stderr, "fps must be 10, 30 or 60\n");
        return 2;
    }
    if (serverName != "pulseaudio" && serverName != "pipewire") {
        std::fprintf(stderr, "the server is pulseaudio or pipewire\n");
        return 2;
    }
    const auto kind = serverName == "pipewire" ? test::SyncServerKind::PipeWire
                                               : test::SyncServerKind::PulseAudio;

    zentrel::testing::TestDisplay display;
    std::string error;
    zentrel::testing::TestDisplay::Options options;
    options.width = ScreenWidth;
    options.height = ScreenHeight;
    if (!display.start(options, &error)) {
        std::fprintf(stderr, "the private display did not start: %s\n", error.c_str());
        return 1;
    }
    test::SyncSoundServer server;
    if (!server.start(kind, false, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    test::TempFolder folder;
    const auto file = folder / "sync.avi";

    test::DisplaySoundRecording rig(
        display.name(), server.serverString(),
        test::EngineSoundRecording::startSettings(file, ScreenWidth, ScreenHeight, fps));
    if (!rig.ok()) {
        std::fprintf(stderr, "%s\n", rig.error().c_str());
        return 1;
    }
    engine::HeadlessRecording& recording = rig.recording();
    SoundRecorder& soundRecorder = rig.sound();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    if (!soundRecorder.prepareWaveFormat(RateHz, 16) || !recording.start()) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }
    // The first frame is written one interval after the start; it replaces the start of
    // capture as the track's beginning.
    recording.runFor(std::chrono::milliseconds(2000 / fps + 100));
    const int64_t firstFrameUs = soundRecorder.track().timeline().startUs();
    // The last flash leaves two seconds for its tone and frame to reach the file.
    const int flashCount = (seconds - 2 - FirstFlashSeconds) / FlashEverySeconds + 1;
    const auto flashesUs =
        test::flashInstantsUs(firstFrameUs, FirstFlashSeconds, flashCount, FlashEverySeconds, fps);
    zentrel::testing::ChildProcess scene;
    int readyFd = -1;
    if (!test::startSyncScene(scene, display, server.serverString(), flashesUs, &readyFd, &error,
                              true)) {
        std::fprintf(stderr, "the sync scene did not start: %s\n", error.c_str());
        return 1;
    }
    std::printf(
        "recording %d s at %d fps, %d Hz 16-bit sound from %s, %d flashes %d s apart "
        "(load average %.1f)\n",
        seconds, fps, RateHz, serverName.c_str(), flashCount, FlashEverySeconds, loadAverage());
    std::fflush(stdout);
    // The recording's UI loop runs while the scene gets ready and plays.
    const bool ready = recording.runUntil([&] { return test::readable(readyFd); }, 15s) &&
                       zentrel::testing::readLine(readyFd, 1s) == "ready";
    close(readyFd);
    if (!ready) {
        std::fprintf(stderr, "the sync scene did not get ready\n");
        return 1;
    }
    // The silence before the first sound (the server's start-up) is placed when that sound
    // comes; what is placed after it is silence for gaps.
    recording.runUntil([&] { return soundRecorder.track().samplesWritten() > 0; }, 10s);
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t gapAtReady = soundRecorder.track().gapSamplesWritten();
    int reported = 0;
    const bool sceneEnded = recording.runUntil(
        [&] {
            const int elapsed = int(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::steady_clock::now() - t0)
                                        .count());
            if (elapsed >= reported + 60) {
                reported = elapsed;
                std::printf("  %4d s recorded (load average %.1f)\n", elapsed, loadAverage());
                std::fflush(stdout);
            }
            return !scene.running();
        },
        std::chrono::seconds(seconds + 30));
    // The recording runs on to its full length from the first frame.
    const auto untilEnd = std::chrono::milliseconds(
        (firstFrameUs + int64_t{seconds} * 1000000 - SoundTimeline::nowUs()) / 1000);
    recording.runFor(std::max<std::chrono::milliseconds>(300ms, untilEnd));
    const uint64_t gapBeforeStop = soundRecorder.track().gapSamplesWritten();
    const engine::RecordingResult result = recording.stop();
    getrusage(RUSAGE_SELF, &after);
    const int sceneExit = scene.wait(1s);
    if (!sceneEnded || sceneExit != 0) {
        std::fprintf(stderr, "the sync scene failed (exit %d)\n", sceneExit);
        return 1;
    }

    const test::SyncTracks tracks =
        test::decodeSyncTracks(file, folder.path(), ScreenWidth, ScreenHeight);
    if (tracks.exitCode != 0 || !tracks.decoderOutput.empty()) {
        std::printf("the decoder said: %s\n", tracks.decoderOutput.c_str());
    }
    const test::SyncMarks marks = test::findSyncMarks(tracks, RateHz);
    const double frameMs = 1000.0 / fps;
    std::printf(
        "file: %d frames written, %d dropped; video %.3f s, audio %.3f s; "
        "%zu flashes and %zu tones found of %d\n",
        result.frameCount, result.dropCount, double(tracks.brightness.size()) / fps,
        double(tracks.samples.size()) / RateHz, marks.flashes.size(), marks.tones.size(),
        flashCount);
    const size_t pairs = std::min(marks.flashes.size(), marks.tones.size());
    if (marks.flashes.size() != marks.tones.size()) {
        std::printf("(flashes and tones differ in number: the pairs below may be mismatched)\n");
    }
    std::vector<double> offsetsMs;
    for (size_t i = 0; i < pairs; ++i) {
        offsetsMs.push_back(test::syncOffsetSeconds(marks.flashes[i], marks.tones[i], fps, RateHz) *
                            1000);
    }
    std::printf("%6s %8s %8s %10s %12s\n", "flash", "at s", "frame", "tone at", "offset ms");
    for (size_t i = 0; i < pairs; ++i) {
        if (i == size_t(ShownAtEachEnd) && pairs > 2 * ShownAtEachEnd) {
            std::printf("%6s\n", "...");
            i = pairs - ShownAtEachEnd;
        }
        std::printf("%6zu %8.2f %8zu %10zu %+12.1f\n", i, double(marks.flashes[i]) / fps,
                    marks.flashes[i], marks.tones[i], offsetsMs[i]);
    }
    // How the offset moves over the run: one flash a minute.
    std::printf("offset ms once a minute:");
    for (size_t i = 0; i < pairs; i += 60 / FlashEverySeconds) {
        std::printf(" %.0fs:%+.1f", double(marks.flashes[i]) / fps, offsetsMs[i]);
    }
    std::printf("\n");
    // A flash lies half a frame before the frame that shows it, so a tone in step is half a
    // frame ahead of that frame: the offset the recording should show is +half an interval.
    double maxAbs = 0, firstSum = 0, lastSum = 0;
    const size_t ends = std::min(pairs, size_t(ShownAtEachEnd));
    for (size_t i = 0; i < pairs; ++i) maxAbs = std::max(maxAbs, std::abs(offsetsMs[i]));
    for (size_t i = 0; i < ends; ++i) {
        firstSum += offsetsMs[i];
        lastSum += offsetsMs[pairs - 1 - i];
    }
    const double cpuSeconds = double(after.ru_utime.tv_sec - before.ru_utime.tv_sec +
                                     after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                              double(after.ru_utime.tv_usec - before.ru_utime.tv_usec +
                                     after.ru_stime.tv_usec - before.ru_stime.tv_usec) /
                                  1e6;
    if (pairs > 0) {
        std::printf(
            "offset (flash frame - tone) at the start %+.1f ms, at the end %+.1f ms "
            "(mean of %zu), change %+.1f ms\n",
            firstSum / ends, lastSum / ends, ends, (lastSum - firstSum) / ends);
        std::printf(
            "max |offset| %.1f ms against one frame interval of %.1f ms: ratio %.2f "
            "(in step: +%.1f ms, half an interval)\n",
            maxAbs, frameMs, maxAbs / frameMs, frameMs / 2);
    }
    // Silence the track placed for gaps in the server's timing during the flashes, and sound
    // the server lost before the reader took it: either moves every later tone.
    std::printf(
        "silence placed for gaps during the flashes: %.1f ms (in all, with the start and "
        "the stop: %.1f ms); lost to overrun: %.1f ms\n",
        double(gapBeforeStop - gapAtReady) * 1000 / RateHz,
        double(soundRecorder.track().gapSamplesWritten()) * 1000 / RateHz,
        double(rig.driver().overrunBytes()) / 2 * 1000 / RateHz);
    std::printf(
        "CPU %.1f s for %d frames (%.2f ms per frame); sound interrupted: %s; "
        "load average %.1f\n",
        cpuSeconds, result.frameCount,
        result.frameCount > 0 ? cpuSeconds * 1000 / result.frameCount : 0.0,
        soundRecorder.soundInterrupted() ? "yes" : "no", loadAverage());
    return 0;
}
