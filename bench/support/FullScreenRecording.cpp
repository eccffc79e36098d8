/*
 * Records an X display to an uncompressed AVI file and measures what that costs the process. A
 * caller brings up a private display with a scene, makes a folder, records into it as often as it
 * likes and keeps the median run. CPU time comes from two getrusage() readings around the
 * recording, while the decoded frame count comes from probing the finished file.
 */
#include "FullScreenRecording.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "MediaCheck.h"
#include "engine/AviRecordingOutput.h"
#include "engine/SettingsRecordAccess.h"
#include "support/XTestPlatform.h"

namespace zentrel::bench {

using namespace zentrel::engine;
using namespace zentrel::engine::test;

double cpuSeconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double userSeconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
}

// Returns one whole run, so its figures belong together instead of being medians of separate
// columns. The list must not be empty. Five runs give the third by CPU per frame; four give the
// upper of the middle two.
RunFigures median(std::vector<RunFigures> runs) {
    std::sort(runs.begin(), runs.end(), [](const RunFigures& a, const RunFigures& b) {
        return a.cpuPerFrame() < b.cpuPerFrame();
    });
    return runs[runs.size() / 2];
}

RunFigures recordUncompressed(const std::string& display, const std::string& path,
                              const UncompressedRun& run, const char* who) {
    XTestPlatform platform(display, [](const std::string& p) -> std::unique_ptr<RecordingOutput> {
        return std::make_unique<AviRecordingOutput>(p);
    });
    StartSettings start = defaultStartSettings();
    start.aviFileName = path;
    start.incFilename = false;
    start.width = run.width;
    start.height = run.height;
    start.fps = run.fps;
    start.fpsPlay = run.fps;
    start.compressor = FourCCDib;
    CaptureSettings capture = defaultCaptureSettings();
    capture.startX = run.x;
    capture.startY = run.y;
    // Runs after the defaults and the start position are set, so the caller's hook can override
    // both.
    if (run.capture) run.capture(capture);
    OwnRecorderSettings settings(start, capture);
    HeadlessRecording rec(platform, settings, true);
    // Preparation comes before the first CPU reading and isn't charged to the run.
    if (run.prepare) run.prepare(rec);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    RunFigures f;
    if (!rec.start()) return f;
    const auto t0 = std::chrono::steady_clock::now();
    rec.runFor(std::chrono::seconds(run.seconds));
    // The recording's length: from the start to the stop command (the stop's drain and close
    // come after it and add no frames of their own).
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The second CPU reading follows the stop, so draining and closing count as CPU time although
    // the length above leaves them out.
    const RecordingResult result = rec.stop();
    getrusage(RUSAGE_SELF, &after);
    f.cpuSeconds = cpuSeconds(after) - cpuSeconds(before);
    f.userSeconds = userSeconds(after) - userSeconds(before);
    f.drops = result.dropCount;
    if (result.aborted) std::printf("  (%s run aborted: the writer fell behind)\n", who);
    // Probing comes after the last reading, so its decoding isn't measured. If it fails, the frame
    // count keeps its initial value.
    const auto probe = probeVideo(path);
    if (probe) f.decodedFrames = probe->frameCount;
    return f;
}

bool startDisplayWithScene(testing::TestDisplay& display, int32_t width, int32_t height) {
    testing::TestDisplay::Options options;
    options.width = width;
    options.height = height;
    std::string error;
    if (!display.start(options, &error)) {
        std::fprintf(stderr, "the private display did not start: %s\n", error.c_str());
        return false;
    }
    if (!display.startScene(0, 0, width, height, &error)) {
        std::fprintf(stderr, "the test scene did not start: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Returns an empty string on failure, which the caller has to check; removing the folder is also
// left to the caller.
std::string makeRunFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zentrel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

}  // namespace zentrel::bench
