// Records 1920x1080 uncompressed at 30 fps from a private virtual display with a moving scene
// through the recording engine, with 44100 Hz 16-bit sound from a private sound server and,
// in turn, the same recording without sound. Prints the rate reached (frames a decoder reads
// from each file per second of recording), drops, CPU per frame of this process (the engine
// with its sound input; the sound server is another process) and the ratios with/without.
//
//   audio_full_hd_sound_bench [seconds per run, default 20] [runs of each, default 1]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineSoundRecording.h"
#include "FlowingSoundServer.h"
#include "FullScreenRecording.h"
#include "MediaCheck.h"
#include "engine/LinuxRecorderPlatform.h"
#include "engine/SoundRecorderSound.h"

using namespace zentrel;
using namespace zentrel::bench;
namespace fs = std::filesystem;

namespace {

// These two size both the private display and the recorded area, so a run captures the whole
// screen.
constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Fps = 30;
constexpr int RateHz = 44100;

// getloadavg returns how many averages it filled in, so anything but 1 means failure; the result
// is then NAN, which the rows print as such instead of a believable 0.
double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : NAN;
}

// What one run measured. A run that ends early hands back the values set so far, so its row still
// prints, with the defaults for the rest.
struct SoundRun {
    RunFigures figures;
    double audioSeconds = 0;  // on the track at the stop
    bool interrupted = false;
    double loadAfter = 0;
};

// Both kinds of run build the same rig against the same display and sound server; they differ only
// in recSound and in the wave format prepared below, so the ratios show the cost of sound.
SoundRun record(const std::string& display, const std::string& serverString,
                const std::string& path, bool withSound, int seconds) {
    engine::StartSettings start =
        test::EngineSoundRecording::startSettings(path, Width, Height, Fps);
    start.recSound = withSound;
    test::DisplaySoundRecording rig(display, serverString, start);
    SoundRun run;
    if (!rig.ok()) {
        std::fprintf(stderr, "%s\n", rig.error().c_str());
        return run;
    }
    engine::HeadlessRecording& recording = rig.recording();
    if (withSound && !rig.sound().prepareWaveFormat(RateHz, 16)) return run;
    rusage before{}, after{};
    // The CPU readings enclose start and stop, while the seconds below leave both out: the work of
    // finishing the file counts towards CPU per frame but does not lower the rate.
    getrusage(RUSAGE_SELF, &before);
    if (!recording.start()) return run;
    const auto t0 = std::chrono::steady_clock::now();
    recording.runFor(std::chrono::seconds(seconds));
    // The recording's length: from the start to the stop command.
    run.figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const engine::RecordingResult result = recording.stop();
    getrusage(RUSAGE_SELF, &after);
    // Read before the probe, so that decoding the file does not add to the load shown.
    run.loadAfter = loadAverage();
    run.figures.cpuSeconds = cpuSeconds(after) - cpuSeconds(before);
    run.figures.userSeconds = userSeconds(after) - userSeconds(before);
    run.figures.drops = result.dropCount;
    if (result.aborted) std::printf("  (run aborted: the writer fell behind)\n");
    const auto probe = engine::test::probeVideo(path);
    if (probe) run.figures.decodedFrames = probe->frameCount;
    // Read after the stop, so it includes whatever the stop still put on the track. 882000 samples
    // at 44100 Hz give 20 s.
    run.audioSeconds = double(rig.sound().track().samplesWritten()) / RateHz;
    run.interrupted = rig.sound().soundInterrupted();
    return run;
}

void printRow(const char* who, const SoundRun& run) {
    const RunFigures& f = run.figures;
    // Frames the clock called for, rounded to the nearest, less those decoded. At 30 fps, 20.01 s
    // gives 600.3, so 600; with 597 decoded, 3 are missing. A file with more frames than expected
    // shows 0.
    const long long missing = std::max(0LL, static_cast<long long>(Fps * f.seconds + 0.5) -
                                                static_cast<long long>(f.decodedFrames));
    std::printf(
        "  %-13s %6.2f fps reached  %5lld frames decoded  %4lld dropped  %4lld missing  "
        "%6.2f ms CPU/frame (%.2f ms user)",
        who, f.fps(), static_cast<long long>(f.decodedFrames), static_cast<long long>(f.drops),
        missing, f.cpuPerFrame() * 1000, f.userPerFrame() * 1000);
    if (run.audioSeconds > 0) {
        std::printf("  audio %.2f s for video %.2f s%s", run.audioSeconds,
                    double(f.decodedFrames) / Fps, run.interrupted ? " (interrupted)" : "");
    }
    std::printf("  [load %.1f]\n", run.loadAfter);
}

// Takes a copy, so sorting leaves the caller's runs in round order. Needs at least one run. With
// an even number it picks the upper of the middle two: of 2 runs, the one with more CPU per frame.
// The row is one real run, not a mix of medians.
SoundRun medianRun(std::vector<SoundRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const SoundRun& a, const SoundRun& b) {
        return a.figures.cpuPerFrame() < b.figures.cpuPerFrame();
    });
    return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, so such an argument ends up at the minimum.
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    zentrel::testing::TestDisplay display;
    if (!startDisplayWithScene(display, Width, Height)) return 1;
    test::FlowingSoundServer server;
    if (!server.ready()) {
        std::fprintf(stderr, "the private sound server did not start\n");
        return 1;
    }
    const std::string dir = makeRunFolder();
    if (dir.empty()) {
        std::fprintf(stderr, "no folder for the runs' files\n");
        return 1;
    }
    std::printf(
        "1920x1080 uncompressed (DIB) at %d fps, %d s per run, %d runs of each, sound "
        "%d Hz 16-bit; load average %.1f at the start\n",
        Fps, seconds, rounds, RateHz, loadAverage());
    std::vector<SoundRun> with, without;
    for (int round = 0; round < rounds; ++round) {
        const auto soundRun = [&] {
            with.push_back(
                record(display.name(), server.serverString(), dir + "/sound.avi", true, seconds));
            // Removed after each run, so the big files do not pile up. A run that made no file is
            // no error here: remove then just returns false.
            fs::remove(dir + "/sound.avi");
        };
        const auto silentRun = [&] {
            without.push_back(
                record(display.name(), server.serverString(), dir + "/silent.avi", false, seconds));
            fs::remove(dir + "/silent.avi");
        };
        // Who goes first takes turns: a run right after a big file was removed pays for some
        // of its page-cache clean-up.
        if (round % 2 == 0) {
            silentRun();
            soundRun();
        } else {
            soundRun();
            silentRun();
        }
    }
    // With a single round the median is that run, and its rows would only be printed twice.
    if (rounds > 1) {
        for (int round = 0; round < rounds; ++round) {
            std::printf("run %d:\n", round + 1);
            printRow("with sound", with[round]);
            printRow("without sound", without[round]);
        }
    }
    const SoundRun a = medianRun(with);
    const SoundRun b = medianRun(without);
    std::printf("median of %d runs by CPU per frame:\n", rounds);
    printRow("with sound", a);
    printRow("without sound", b);
    // Each ratio divides the median run with sound by the one without: 12 ms against 10 ms of CPU
    // per frame prints 1.20. A zero divisor, as when the silent run has no figures, prints 0
    // instead.
    std::printf(
        "  ratio with/without sound: rate %.3f, CPU per frame %.2f, user CPU per frame "
        "%.2f, drops %lld vs %lld\n",
        b.figures.fps() > 0 ? a.figures.fps() / b.figures.fps() : 0.0,
        b.figures.cpuPerFrame() > 0 ? a.figures.cpuPerFrame() / b.figures.cpuPerFrame() : 0.0,
        b.figures.userPerFrame() > 0 ? a.figures.userPerFrame() / b.figures.userPerFrame() : 0.0,
        static_cast<long long>(a.figures.drops), static_cast<long long>(b.figures.drops));
    fs::remove_all(dir);
    return 0;
}
