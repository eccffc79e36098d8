#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HeadlessRecording.h"
#include "TestDisplay.h"

namespace zentrel::bench {

// What one timed recording came to: its length, what a decoder finds in the file, the drops
// the recorder counted and the CPU time it cost.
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

// User and system time together, and user time alone, in seconds.
double cpuSeconds(const rusage& usage);
double userSeconds(const rusage& usage);

// The run in the middle by CPU per frame: one slow or fast run does not move it.
RunFigures median(std::vector<RunFigures> runs);

// A recording of `width` x `height` at (x, y) of the display, uncompressed (DIB) at `fps`, into
// `path`, for `seconds`, in this process through the engine. `prepare` adjusts the capture
// settings and the recording before it starts. The CPU time is this process's; `who` names the
// run in the line printed when the recording aborts.
struct UncompressedRun {
    int32_t width = 1920;
    int32_t height = 1080;
    int32_t x = 0;
    int32_t y = 0;
    double fps = 30;
    int seconds = 8;
    std::function<void(engine::CaptureSettings&)> capture;
    std::function<void(engine::HeadlessRecording&)> prepare;
};
RunFigures recordUncompressed(const std::string& display, const std::string& path,
                              const UncompressedRun& run, const char* who);

// Starts the private display at `width` x `height` with the moving test scene over the whole
// screen, so every frame differs from the last; false with the reason printed.
bool startDisplayWithScene(testing::TestDisplay& display, int32_t width, int32_t height);

// A fresh folder under the temporary folder for the runs' files.
std::string makeRunFolder();

}  // namespace zentrel::bench
