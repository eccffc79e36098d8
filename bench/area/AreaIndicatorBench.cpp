// Records 1920x1080 uncompressed at 30 frames per second from a private virtual display with a
// moving scene, without an indicator, with the frame window round the area and with the
// flashing outline, runs of the three in turn. Prints the rate reached (frames a decoder reads
// from each file per second of recording), dropped frames, CPU seconds per frame of this
// process, and each indicator's ratios to the run without one.
//
// Usage: area_indicator_bench [seconds per run, default 6] [runs of each, default 3]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FullScreenRecording.h"
#include "area/x11/X11AreaIndicator.h"

using namespace zentrel;
using namespace zentrel::bench;
namespace fs = std::filesystem;

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
// The screen is larger than the area, so the frame round it is on the screen.
constexpr int ScreenWidth = 2000;
constexpr int ScreenHeight = 1200;
constexpr int AreaX = 40;
constexpr int AreaY = 60;
constexpr double Fps = 30;

enum class Indicator { None, Frame, Outline };
const char* label(Indicator i) {
    switch (i) {
        case Indicator::None:
            return "no indicator";
        case Indicator::Frame:
            return "frame window";
        case Indicator::Outline:
            return "flashing outline";
    }
    return "";
}

RunFigures run(const std::string& display, const std::string& path, Indicator which, int seconds) {
    area::X11AreaIndicator indicator(display);
    UncompressedRun run;
    run.width = Width;
    run.height = Height;
    run.x = AreaX;
    run.y = AreaY;
    run.fps = Fps;
    run.seconds = seconds;
    run.capture = [&](engine::CaptureSettings& capture) {
        capture.showRect = which != Indicator::None;
        capture.blinkRect = which == Indicator::Outline;
    };
    run.prepare = [&](engine::HeadlessRecording& rec) {
        rec.recorder().setAreaIndicator(&indicator);
    };
    return recordUncompressed(display, path, run, label(which));
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    zentrel::testing::TestDisplay display;
    if (!startDisplayWithScene(display, ScreenWidth, ScreenHeight)) return 1;
    const std::string dir = makeRunFolder();
    if (dir.empty()) {
        std::fprintf(stderr, "no folder for the runs' files\n");
        return 1;
    }
    std::printf("%dx%d uncompressed at %.0f fps on a %dx%d screen, %d s per run, %d runs of each\n",
                Width, Height, Fps, ScreenWidth, ScreenHeight, seconds, rounds);
    const Indicator kinds[] = {Indicator::None, Indicator::Frame, Indicator::Outline};
    std::vector<RunFigures> runs[3];
    for (int round = 0; round < rounds; ++round) {
        // Who goes first takes turns, so that no kind always follows the removal of a big file.
        for (int k = 0; k < 3; ++k) {
            const int i = (k + round) % 3;
            runs[i].push_back(run(display.name(), dir + "/bench.avi", kinds[i], seconds));
            fs::remove(dir + "/bench.avi");
        }
    }
    const RunFigures base = median(runs[0]);
    std::printf("median run of each by CPU per frame:\n");
    for (int i = 0; i < 3; ++i) {
        const RunFigures f = median(runs[i]);
        const long long missing = std::max(0LL, static_cast<long long>(Fps * f.seconds + 0.5) -
                                                    static_cast<long long>(f.decodedFrames));
        std::printf(
            "  %-16s %6.2f fps reached  %5lld frames  %4lld dropped  %4lld missing  %6.2f ms "
            "CPU/frame",
            label(kinds[i]), f.fps(), static_cast<long long>(f.decodedFrames),
            static_cast<long long>(f.drops), missing, f.cpuPerFrame() * 1000);
        if (i > 0) {
            std::printf("  ratio to none: rate %.3f, CPU per frame %.3f",
                        base.fps() > 0 ? f.fps() / base.fps() : 0.0,
                        base.cpuPerFrame() > 0 ? f.cpuPerFrame() / base.cpuPerFrame() : 0.0);
        }
        std::printf("\n");
    }
    fs::remove_all(dir);
    return 0;
}
