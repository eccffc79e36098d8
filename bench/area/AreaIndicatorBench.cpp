// Records 1920x1080 uncompressed at 30 frames per second from a private virtual display with a
// moving scene, without an indicator, with the frame window round the area and with the
// flashing outline, runs of the three in turn. Prints the rate reached (frames a decoder reads
// from each file per second of recording), dropped frames, CPU seconds per frame of this
// process, and each indicator's ratios to the run without one.
//
// Usage: area_indicator_bench [seconds per run, default 6] [runs of each, default 3]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HeadlessRecording.h"
#include "MediaCheck.h"
#include "TestDisplay.h"
#include "area/x11/X11AreaIndicator.h"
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

double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct RunFigures {
    double seconds = 0;
    int64_t decodedFrames = 0;
    int64_t drops = 0;
    double cpuSeconds = 0;
    double fps() const { return seconds > 0 ? double(decodedFrames) / seconds : 0; }
    double cpuPerFrame() const {
        return decodedFrames > 0 ? cpuSeconds / double(decodedFrames) : 0;
    }
};

RunFigures run(const std::string& display, const std::string& path, Indicator which, int seconds) {
    XTestPlatform platform(display, [](const std::string& p) -> std::unique_ptr<RecordingOutput> {
        return std::make_unique<AviRecordingOutput>(p);
    });
    StartSettings start = defaultStartSettings();
    start.aviFileName = path;
    start.incFilename = false;
    start.width = Width;
    start.height = Height;
    start.fps = Fps;
    start.fpsPlay = Fps;
    start.compressor = FourCCDib;
    CaptureSettings capture = defaultCaptureSettings();
    capture.startX = AreaX;
    capture.startY = AreaY;
    capture.showRect = which != Indicator::None;
    capture.blinkRect = which == Indicator::Outline;
    OwnRecorderSettings settings(start, capture);
    area::X11AreaIndicator indicator(display);
    HeadlessRecording rec(platform, settings, true);
    rec.recorder().setAreaIndicator(&indicator);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    RunFigures f;
    if (!rec.start()) return f;
    const auto t0 = std::chrono::steady_clock::now();
    rec.runFor(std::chrono::seconds(seconds));
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const RecordingResult result = rec.stop();
    getrusage(RUSAGE_SELF, &after);
    f.cpuSeconds = cpuSeconds(after) - cpuSeconds(before);
    f.drops = result.dropCount;
    if (result.aborted) std::printf("  (%s run aborted: the writer fell behind)\n", label(which));
    const auto probe = probeVideo(path);
    if (probe) f.decodedFrames = probe->frameCount;
    return f;
}

RunFigures median(std::vector<RunFigures> runs) {
    std::sort(runs.begin(), runs.end(), [](const RunFigures& a, const RunFigures& b) {
        return a.cpuPerFrame() < b.cpuPerFrame();
    });
    return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    zentrel::testing::TestDisplay display;
    zentrel::testing::TestDisplay::Options options;
    options.width = ScreenWidth;
    options.height = ScreenHeight;
    std::string error;
    if (!display.start(options, &error)) {
        std::fprintf(stderr, "the private display did not start: %s\n", error.c_str());
        return 1;
    }
    // The moving scene over the whole screen, so every frame differs from the last.
    if (!display.startScene(0, 0, ScreenWidth, ScreenHeight, &error)) {
        std::fprintf(stderr, "the test scene did not start: %s\n", error.c_str());
        return 1;
    }
    std::string pattern = (fs::temp_directory_path() / "zentrel-bench-XXXXXX").string();
    const std::string dir = mkdtemp(pattern.data());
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
