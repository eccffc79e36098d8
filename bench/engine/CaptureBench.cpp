// Records 1920x1080 uncompressed at 30 and 60 frames per second from a private virtual display
// with a moving scene, with the recorder's engine and, in the same run and on the same display,
// with ffmpeg's x11grab. Prints the rate reached (frames a decoder reads from each file per
// second of recording), dropped frames, CPU seconds per frame, and the ratios.
//
// Usage: engine_capture_bench [seconds per run, default 8] [runs of each, default 3]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessRecording.h"
#include "MediaCheck.h"
#include "TestDisplay.h"
#include "engine/AviRecordingOutput.h"
#include "engine/SettingsRecordAccess.h"
#include "support/XTestPlatform.h"

using namespace zentrel;
using namespace zentrel::engine;
using namespace zentrel::engine::test;
namespace fs = std::filesystem;

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;

double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct RunFigures {
    double seconds = 0;
    double userSeconds = 0;
    int64_t decodedFrames = 0;
    int64_t drops = 0;
    double cpuSeconds = 0;
    double fps() const { return seconds > 0 ? double(decodedFrames) / seconds : 0; }
    double cpuPerFrame() const {
        return decodedFrames > 0 ? cpuSeconds / double(decodedFrames) : 0;
    }
    double userPerFrame() const {
        return decodedFrames > 0 ? userSeconds / double(decodedFrames) : 0;
    }
};

RunFigures runEngine(const std::string& display, const std::string& path, double fps, int seconds) {
    XTestPlatform platform(display, [](const std::string& p) -> std::unique_ptr<RecordingOutput> {
        return std::make_unique<AviRecordingOutput>(p);
    });
    StartSettings start = defaultStartSettings();
    start.aviFileName = path;
    start.incFilename = false;
    start.width = Width;
    start.height = Height;
    start.fps = fps;
    start.fpsPlay = fps;
    start.compressor = FourCCDib;
    CaptureSettings capture = defaultCaptureSettings();
    capture.startX = 0;
    capture.startY = 0;
    OwnRecorderSettings settings(start, capture);
    HeadlessRecording rec(platform, settings, true);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    RunFigures f;
    if (!rec.start()) return f;
    const auto t0 = std::chrono::steady_clock::now();
    rec.runFor(std::chrono::seconds(seconds));
    // The recording's length: from the start to the stop command (the stop's drain and close
    // come after it and add no frames of their own).
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const RecordingResult result = rec.stop();
    getrusage(RUSAGE_SELF, &after);
    f.cpuSeconds = cpuSeconds(after) - cpuSeconds(before);
    f.userSeconds = double(after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                    double(after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6;
    f.drops = result.dropCount;
    if (result.aborted) std::printf("  (engine run aborted: the writer fell behind)\n");
    const auto probe = probeVideo(path);
    if (probe) f.decodedFrames = probe->frameCount;
    return f;
}

RunFigures runFfmpeg(const std::string& display, const std::string& path, double fps, int seconds) {
    const std::string log = path + ".log";
    const std::string command =
        "exec ffmpeg -nostdin -y -loglevel info -f x11grab -draw_mouse 1 -framerate " +
        std::to_string(int(fps)) + " -video_size " + std::to_string(Width) + "x" +
        std::to_string(Height) + " -i " + display + "+0,0 -t " + std::to_string(seconds) +
        " -fps_mode passthrough -c:v rawvideo -pix_fmt bgr0 " + shellQuote(path) + " 2>" +
        shellQuote(log);
    RunFigures f;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.cpuSeconds = cpuSeconds(usage);
    f.userSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    // Its output covers exactly -t seconds of grab timestamps; passthrough keeps it from
    // duplicating frames to fill the rate, so the frames in the file are the frames grabbed.
    f.seconds = std::min(f.seconds, double(seconds));
    const auto probe = probeVideo(path);
    if (probe) f.decodedFrames = probe->frameCount;
    // ffmpeg reports the frames it dropped to hold the rate as "drop=N" on its last status.
    const auto text =
        runCommand("tr '\\r' '\\n' < " + shellQuote(log) + " | grep -o 'drop=[0-9]*' | tail -1");
    if (text && text->size() > 5) f.drops = std::atoll(text->c_str() + 5);
    return f;
}

RunFigures median(std::vector<RunFigures> runs) {
    std::sort(runs.begin(), runs.end(), [](const RunFigures& a, const RunFigures& b) {
        return a.cpuPerFrame() < b.cpuPerFrame();
    });
    return runs[runs.size() / 2];
}

void printRow(const char* who, double fps, const RunFigures& f) {
    // Frames the schedule asked for that no decoder finds in the file.
    const long long missing = std::max(0LL, static_cast<long long>(fps * f.seconds + 0.5) -
                                                static_cast<long long>(f.decodedFrames));
    std::printf(
        "  %-14s %7.2f fps reached  %5lld frames decoded  %4lld dropped  %4lld missing  "
        "%7.2f ms CPU/frame (%.2f ms user)\n",
        who, f.fps(), static_cast<long long>(f.decodedFrames), static_cast<long long>(f.drops),
        missing, f.cpuPerFrame() * 1000, f.userPerFrame() * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 8;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    zentrel::testing::TestDisplay display;
    zentrel::testing::TestDisplay::Options options;
    options.width = Width;
    options.height = Height;
    std::string error;
    if (!display.start(options, &error)) {
        std::fprintf(stderr, "the private display did not start: %s\n", error.c_str());
        return 1;
    }
    // The moving test scene over the whole screen, so every frame differs from the last.
    if (!display.startScene(0, 0, Width, Height, &error)) {
        std::fprintf(stderr, "the test scene did not start: %s\n", error.c_str());
        return 1;
    }
    const std::string name = display.name();
    std::string pattern = (fs::temp_directory_path() / "zentrel-bench-XXXXXX").string();
    const std::string dir = mkdtemp(pattern.data());
    std::printf("1920x1080 uncompressed, %d s per run, %d runs of each, display %s\n", seconds,
                rounds, name.c_str());
    for (double fps : {30.0, 60.0}) {
        std::vector<RunFigures> ours, peers;
        // Runs of the two in turn, so that the page cache and the rest of the machine treat
        // both alike; the median run of each is compared.
        for (int round = 0; round < rounds; ++round) {
            auto engineRun = [&] {
                ours.push_back(runEngine(name, dir + "/engine.avi", fps, seconds));
                fs::remove(dir + "/engine.avi");
            };
            auto peerRun = [&] {
                peers.push_back(runFfmpeg(name, dir + "/x11grab.avi", fps, seconds));
                fs::remove(dir + "/x11grab.avi");
            };
            // Who goes first takes turns: a run right after a big file was removed pays for
            // some of its page-cache clean-up.
            if (round % 2 == 0) {
                engineRun();
                peerRun();
            } else {
                peerRun();
                engineRun();
            }
        }
        const RunFigures our = median(ours);
        const RunFigures peer = median(peers);
        std::printf("%.0f fps (median of %d runs by CPU per frame):\n", fps, rounds);
        printRow("engine", fps, our);
        printRow("ffmpeg x11grab", fps, peer);
        std::printf(
            "  ratio engine/x11grab: rate %.2f, CPU per frame %.2f, user CPU per frame %.2f\n",
            peer.fps() > 0 ? our.fps() / peer.fps() : 0.0,
            peer.cpuPerFrame() > 0 ? our.cpuPerFrame() / peer.cpuPerFrame() : 0.0,
            peer.userPerFrame() > 0 ? our.userPerFrame() / peer.userPerFrame() : 0.0);
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return 0;
}
