// What a recording sees of each compressor at 1920 x 1080: how long beginSequence takes, how
// long the first frame takes after it (the recorder gives up on a recording whose first frame
// is slower than ten capture ticks), the steady time per frame, and the processor time of the
// whole process (user + system, every thread) per steady frame, with frames handed over as
// fast as they go or at a capture rate. Figures only; nothing is asserted.
//
//   compressor_startup_bench [frames] [rate] [scene] [handler ...]
//     frames: steady frames per run (default 60); rate: frames per second to hand them over
//     at, 0 for as fast as they go (default 30); scene: "desktop" (a desktop with a window
//     being typed into) or "busy" (every pixel changes in every frame, as in a full-screen
//     video; the default); the first run of each codec in the process is printed apart from
//     the best of the others, since it also pays the libraries' own one-time set-up.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DesktopScene.h"
#include "compressor/LibavVideoCompressorService.h"
#include "compressor/MemoryCompressorSettingsStore.h"

using namespace zentrel;
using namespace zentrel::compressor;

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int DistinctFrames = 20;
constexpr int Quality = 7500;
constexpr int KeyFrameRate = 100;
constexpr int Runs = 4;

using Clock = std::chrono::steady_clock;

struct Usage {
    double cpuMs = 0;     // user + system
    double systemMs = 0;  // the kernel's part: page faults, futex hand-overs between threads
    double switches = 0;  // voluntary context switches: a thread going to sleep on a wait
};

Usage processUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return {ms(usage.ru_utime) + ms(usage.ru_stime), ms(usage.ru_stime),
            static_cast<double>(usage.ru_nvcsw)};
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Run {
    double beginMs = 0;
    double firstMs = 0;
    double steadyMs = 0;  // wall time per frame, median
    double cpuMs = 0;     // process CPU per steady frame
    double systemMs = 0;  // of which in the kernel
    double switches = 0;  // voluntary context switches per steady frame
    bool ok = false;
};

Run measure(LibavVideoCompressorService& service, FourCC handler, const BitmapInfo& format,
            const std::vector<std::vector<std::uint8_t>>& frames, int count, int rate) {
    Run run;
    auto compressor =
        service.open(FourCCVideoCompressor, handler, CompressorOpenMode::FastCompress);
    if (!compressor) return run;
    auto start = Clock::now();
    if (!compressor->beginSequence(format, Quality, KeyFrameRate)) return run;
    run.beginMs = msSince(start);
    start = Clock::now();
    if (!compressor->compressFrame(frames[0].data())) return run;
    run.firstMs = msSince(start);

    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(count));
    const auto tick =
        rate > 0 ? std::chrono::nanoseconds(1'000'000'000 / rate) : std::chrono::nanoseconds(0);
    auto due = Clock::now() + tick;
    const Usage before = processUsage();
    for (int i = 1; i <= count; ++i) {
        if (rate > 0) {
            std::this_thread::sleep_until(due);
            due += tick;
        }
        start = Clock::now();
        if (!compressor->compressFrame(frames[static_cast<std::size_t>(i) % frames.size()].data()))
            return run;
        times.push_back(msSince(start));
    }
    const Usage after = processUsage();
    run.cpuMs = (after.cpuMs - before.cpuMs) / count;
    run.systemMs = (after.systemMs - before.systemMs) / count;
    run.switches = (after.switches - before.switches) / count;
    compressor->endSequence();
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    run.steadyMs = times[times.size() / 2];
    run.ok = true;
    return run;
}

// Every pixel of every frame changes: diagonal colour waves that move by a few pixels a frame
// over a fine texture, which the codecs can still predict in part.
void paintBusyFrame(std::vector<std::uint8_t>& pixels, const BitmapInfo& format, int index) {
    const std::size_t stride = format.strideBytes();
    const int bytesPerPixel = format.header.bitCount / 8;
    for (int y = 0; y < Height; ++y) {
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < Width; ++x) {
            const unsigned texture = (static_cast<unsigned>(x) * 2654435761u ^
                                      static_cast<unsigned>(y + index) * 40503u) >>
                                     28;
            std::uint8_t* pixel = row + x * bytesPerPixel;
            pixel[0] = static_cast<std::uint8_t>((x + y + index * 5) + texture);
            pixel[1] = static_cast<std::uint8_t>((x - y + index * 3) / 2 + texture);
            pixel[2] = static_cast<std::uint8_t>(y / 4 + index * 7);
            if (bytesPerPixel == 4) pixel[3] = 0;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int frameCount = argc > 1 ? std::atoi(argv[1]) : 60;
    if (frameCount <= 0) frameCount = 60;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 30;
    const bool busy = argc <= 3 || std::string(argv[3]) != "desktop";
    std::vector<std::string> only;
    for (int i = 4; i < argc; ++i) only.emplace_back(argv[i]);

    LibavVideoCompressorService service(std::make_shared<MemoryCompressorSettingsStore>());
    std::printf(
        "%d x %d, %s scene, %d steady frames per run at %s, %u cores; first run, then best "
        "of %d\n",
        Width, Height, busy ? "busy" : "desktop", frameCount,
        rate > 0 ? (std::to_string(rate) + " fps").c_str() : "full speed",
        std::thread::hardware_concurrency(), Runs - 1);
    std::printf(
        "ms per frame except begin; cpu = user + sys of the process, sys its kernel part; csw ="
        " voluntary context switches per frame\n");
    std::printf("%-5s %4s | %8s %8s %8s %8s | %8s %8s %8s %8s %6s %6s\n", "codec", "bits", "begin",
                "first", "steady", "cpu", "begin", "first", "steady", "cpu", "sys", "csw");

    for (const auto& info : service.enumerate(FourCCVideoCompressor)) {
        const std::string name = fourCCText(info.handler);
        if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
        if (name == "MRLE") continue;  // needs an 8-bit screen
        const int bitCount = name == "MSVC" ? 24 : 32;
        // Cinepak needs seconds per full-HD frame; a few frames tell its figure.
        const int count = name == "cvid" ? std::min(frameCount, 3) : frameCount;
        const int runs = name == "cvid" ? 2 : Runs;
        testing::DesktopScene scene(Width, Height, bitCount);
        std::vector<std::vector<std::uint8_t>> frames;
        for (int i = 0; i < DistinctFrames; ++i) {
            frames.push_back(scene.frame(i));
            if (busy) paintBusyFrame(frames.back(), scene.format(), i);
        }

        Run first;
        Run best;
        for (int r = 0; r < runs; ++r) {
            const Run run = measure(service, info.handler, scene.format(), frames, count, rate);
            if (!run.ok) break;
            if (r == 0) {
                first = run;
                continue;
            }
            if (!best.ok || run.firstMs < best.firstMs) {
                best.firstMs = run.firstMs;
                best.beginMs = run.beginMs;
            }
            best.steadyMs = best.ok ? std::min(best.steadyMs, run.steadyMs) : run.steadyMs;
            if (!best.ok || run.cpuMs < best.cpuMs) {
                best.cpuMs = run.cpuMs;
                best.systemMs = run.systemMs;
                best.switches = run.switches;
            }
            best.ok = true;
        }
        if (!first.ok) {
            std::printf("%-5s %4d | failed\n", name.c_str(), bitCount);
            continue;
        }
        std::printf("%-5s %4d | %8.2f %8.2f %8.2f %8.2f | %8.2f %8.2f %8.2f %8.2f %6.2f %6.0f\n",
                    name.c_str(), bitCount, first.beginMs, first.firstMs, first.steadyMs,
                    first.cpuMs, best.beginMs, best.firstMs, best.steadyMs, best.cpuMs,
                    best.systemMs, best.switches);
        std::fflush(stdout);
    }
    return 0;
}
