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

#include "FullScreenRecording.h"
#include "MediaCheck.h"
#include "TestDisplay.h"

using namespace zentrel;
using namespace zentrel::bench;
using namespace zentrel::engine::test;
namespace fs = std::filesystem;

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;

RunFigures runEngine(const std::string& display, const std::string& path, double fps, int seconds) {
    UncompressedRun run;
    run.width = Width;
    run.height = Height;
    run.fps = fps;
    run.seconds = seconds;
    return recordUncompressed(display, path, run, "engine");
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
    f.userSeconds = userSeconds(usage);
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
    if (!startDisplayWithScene(display, Width, Height)) return 1;
    const std::string name = display.name();
    const std::string dir = makeRunFolder();
    if (dir.empty()) {
        std::fprintf(stderr, "no folder for the runs' files\n");
        return 1;
    }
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
