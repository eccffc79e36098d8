// What the compression pool buys for codecs whose frames stand alone: the same recording of a
// changing 1920x1080 fake screen with the real codec, once with one compressor (the platform
// reports one core) and once with the pool the machine's cores give. Prints frames written,
// drops, CPU per frame and the ratio of written frames. The real timer thread and UI queue.
//   engine_pool_throughput_bench [seconds] [fps] [codec ...]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "EngineFakes.h"
#include "HeadlessRecorderHost.h"
#include "compressor/LibavVideoCompressorService.h"
#include "compressor/MemoryCompressorSettingsStore.h"
#include "engine/AviRecordingOutput.h"
#include "engine/CompressionPool.h"
#include "engine/OneShotCaptureTimer.h"

using namespace zentrel;
using namespace zentrel::engine;
using namespace zentrel::engine::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t Width = 1920;
constexpr int32_t Height = 1080;

// A screen whose every pixel changes with every grab, as the scene of the end-to-end runs.
class MovingScreen : public FakeScreen {
public:
    // Raises the inherited generation before it delegates, so the base class draws from a new
    // value at each grab and no two frames in a row share one.
    bool grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dest,
              int32_t bitCount) override {
        generation += 3;
        return FakeScreen::grab(x, y, width, height, dest, bitCount);
    }
};

class BenchPlatform : public FakePlatform {
public:
    BenchPlatform() : service(std::make_shared<compressor::MemoryCompressorSettingsStore>()) {
        screenTemplate.bounds = Rect{0, 0, Width, Height};
    }
    std::unique_ptr<ScreenCapture> openScreen() override {
        return std::make_unique<MovingScreen>();
    }
    CaptureTimer& timer() override { return real; }
    compressor::VideoCompressorService* compressors() override { return &service; }
    // The real file writer: what the writes cost is part of the figure.
    std::unique_ptr<RecordingOutput> createOutput(const std::string& path) override {
        return std::make_unique<AviRecordingOutput>(path);
    }
    // The platform owns the timer and the codec service and hands out a reference and a pointer to
    // them, so it has to outlive the recorder that uses them.
    OneShotCaptureTimer real;
    compressor::LibavVideoCompressorService service;
};

// User plus system time of the whole process, so the work of pool threads counts along with the UI
// thread's. A single reading means little; record() subtracts two.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Figures {
    int32_t frames = 0;
    int32_t drops = 0;
    double cpuMsPerFrame = 0;
    bool aborted = false;
};

// Makes one recording and pumps its messages on the calling thread. The queue, host, platform and
// settings are declared before the recorder because it refers to them and has to be destroyed
// first. A recording that doesn't start returns all zeros.
Figures record(uint32_t handler, unsigned cores, int seconds, int fps, const std::string& dir) {
    MessageQueue queue;
    HeadlessRecorderHost host(queue, false);
    BenchPlatform platform;
    platform.coreCount = cores;
    FakeSettings settings;
    settings.start.aviFileName = dir + "/pool.avi";
    settings.start.incFilename = false;
    settings.start.width = Width;
    settings.start.height = Height;
    settings.start.fps = fps;
    settings.start.fpsPlay = fps;
    settings.start.compressor = handler;
    settings.capture.startX = 0;
    settings.capture.startY = 0;
    Recorder recorder(host, platform, settings);
    // Installed before the start, so messages posted while the recording starts already have a
    // route to the recorder.
    queue.setDispatcher([&](const WindowMessage& m) -> intptr_t {
        QueuedRecorderHost::dispatchToRecorder(recorder, m);
        return 0;
    });
    // Read before the start and again after the stop, so the cost per frame also carries a share
    // of setting up and closing.
    const double cpu0 = cpuSeconds();
    Figures f;
    if (!recorder.StartRecording(StartMode::Record)) return f;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // The wait gives up after 10 ms so that the deadline is checked even when no message comes. A
    // recording that falls back to Idle by itself ends the loop early.
    while (Clock::now() < end && recorder.recordingState() != RecordingState::Idle) {
        queue.waitForMessage(10);
        queue.dispatchPending();
    }
    if (recorder.recordingState() != RecordingState::Idle) recorder.StopRecording();
    // Handles what the stop left in the queue before the host's result is read.
    queue.dispatchPending();
    const RecordingResult result = host.result().value_or(RecordingResult{});
    f.aborted = result.aborted;
    f.drops = result.dropCount;
    // The frame count includes drops: 240 frames with 30 drops are 210 written. An aborted run
    // counts as zero, which also zeroes its CPU figure below.
    f.frames = result.aborted ? 0 : result.frameCount - result.dropCount;
    f.cpuMsPerFrame = f.frames > 0 ? (cpuSeconds() - cpu0) * 1000 / f.frames : 0;
    std::filesystem::remove(dir + "/pool.avi");
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    const int fps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    std::vector<std::string> codecs;
    for (int i = 3; i < argc; ++i) codecs.emplace_back(argv[i]);
    if (codecs.empty()) codecs = {"MJPG", "HFYU"};
    char folder[] = "/tmp/zentrel-pool-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    // hardware_concurrency() may return 0 when the number is unknown; the pool is then sized for
    // one core.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Four bytes a pixel makes 1920 * 1080 * 4 = 8294400 bytes a frame.
    const int32_t poolSize = CompressionPool::sizeFor(cores, uint32_t(Width) * Height * 4);
    std::printf("%dx%d at %d fps, %d s, fake moving screen, AVI file; pool of %d on %u cores\n",
                Width, Height, fps, seconds, poolSize, cores);
    std::printf("%-6s %-6s %8s %8s %12s\n", "codec", "pool", "frames", "drops", "CPU ms/frame");
    for (const std::string& name : codecs) {
        // A name of another length is skipped without a message, since the code is built from
        // exactly four characters.
        if (name.size() != 4) continue;
        const uint32_t handler = makeFourCC(name[0], name[1], name[2], name[3]);
        // The two runs follow each other, so they don't compete for cores, and both write the same
        // file name, which record() removes at its end.
        const Figures one = record(handler, 1, seconds, fps, folder);
        const Figures pool = record(handler, cores, seconds, fps, folder);
        for (const auto& [label, f] : {std::pair{"one", one}, std::pair{"pool", pool}}) {
            std::printf("%-6s %-6s %8d %8d %12.1f%s\n", name.c_str(), label, f.frames, f.drops,
                        f.cpuMsPerFrame, f.aborted ? "  (aborted)" : "");
        }
        // With 210 frames from the pool and 84 from one compressor this prints 2.50; it prints
        // 0.00 when the single compressor wrote none.
        std::printf("%-6s ratio of frames written pool/one: %.2f\n", name.c_str(),
                    one.frames > 0 ? double(pool.frames) / one.frames : 0.0);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
