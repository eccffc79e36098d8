// Copies of a 1920x1080 screen through X11ScreenCapture, with the moving test scene on it so
// the server really draws between copies. Prints copies per second, the CPU this process and
// the X server spend per copy, and the same figures for ffmpeg's x11grab on the same display.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestDisplay.h"
#include "x11/PixelRows.h"
#include "x11/X11PointerTracker.h"
#include "x11/X11ScreenCapture.h"

namespace {

using zentrel::ScreenCapture;
using zentrel::X11ScreenCapture;
using zentrel::testing::ChildProcess;
using zentrel::testing::TestDisplay;

TestDisplay* g_display = nullptr;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// User plus system time of another process, from /proc.
double cpuSecondsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void grabScreen(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0)), height = int32_t(state.range(1));
    const int32_t bitCount = int32_t(state.range(2));
    std::string error;
    auto capture = X11ScreenCapture::open(g_display->name().c_str(), &error);
    if (!capture) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<uint8_t> frame(ScreenCapture::rowBytes(width, bitCount) * size_t(height));
    capture->grab(0, 0, width, height, frame.data(), bitCount);  // sizes the shared segment
    const double ownBefore = processCpuSeconds();
    const double serverBefore = cpuSecondsOf(g_display->serverPid());
    for (auto _ : state) {
        if (!capture->grab(0, 0, width, height, frame.data(), bitCount)) {
            state.SkipWithError("grab failed");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    const double n = double(state.iterations());
    state.counters["grabs/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["own_cpu_ms/grab"] = (processCpuSeconds() - ownBefore) * 1000 / n;
    state.counters["xserver_cpu_ms/grab"] =
        (cpuSecondsOf(g_display->serverPid()) - serverBefore) * 1000 / n;
    state.counters["shm"] = capture->usesSharedMemory() ? 1 : 0;
}
BENCHMARK(grabScreen)
    ->ArgNames({"width", "height", "bits"})
    ->Args({1920, 1080, 32})
    ->Args({1920, 1080, 24})
    ->Args({640, 480, 32})
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

// The conversion of one 1920x1080 copy into a bottom-up frame on its own, without the server:
// the portable loops (what every copy ran before the vector versions) against what this
// processor dispatches to. Prints milliseconds per frame and the instruction set used.
void convertFrame(benchmark::State& state) {
    const int32_t width = 1920, height = 1080;
    const bool vector = state.range(0) != 0;
    const int32_t bitCount = int32_t(state.range(1));
    using Row = void (*)(const uint8_t*, uint8_t*, int32_t);
    Row row = nullptr;
    const char* isa = "portable";
    if (bitCount == 32) {
        row =
            vector ? zentrel::pixelrows::copyOpaque32 : zentrel::pixelrows::portable::copyOpaque32;
        if (vector) isa = zentrel::pixelrows::copyOpaque32Isa();
    } else {
        row =
            vector ? zentrel::pixelrows::pack24From32 : zentrel::pixelrows::portable::pack24From32;
        if (vector) isa = zentrel::pixelrows::pack24From32Isa();
    }
    const uint32_t srcStride = uint32_t(width) * 4;
    const uint32_t dstStride = ScreenCapture::rowBytes(width, bitCount);
    std::vector<uint8_t> src(size_t(srcStride) * height, 0x37);
    std::vector<uint8_t> frame(size_t(dstStride) * height);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const uint8_t* s = src.data();
        uint8_t* d = frame.data() + size_t(height - 1) * dstStride;
        for (int32_t r = 0; r < height; ++r, s += srcStride, d -= dstStride) row(s, d, width);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.SetLabel(isa);
    state.counters["ms/frame"] = ms / double(state.iterations());
}
BENCHMARK(convertFrame)
    ->ArgNames({"vector", "bits"})
    ->Args({0, 32})
    ->Args({1, 32})
    ->Args({0, 24})
    ->Args({1, 24})
    ->UseRealTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);

// What every capture tick asks besides the copy: the pointer and the cursor image.
void queryPointerAndCursor(benchmark::State& state) {
    std::string error;
    auto tracker = zentrel::X11PointerTracker::open(g_display->name().c_str(), &error);
    if (!tracker) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double ownBefore = processCpuSeconds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tracker->pointerState());
        benchmark::DoNotOptimize(tracker->currentCursor());
    }
    const double n = double(state.iterations());
    state.counters["queries/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["own_cpu_ms/query"] = (processCpuSeconds() - ownBefore) * 1000 / n;
}
BENCHMARK(queryPointerAndCursor)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The peer: ffmpeg's x11grab copying the same screen as fast as it can, into a null sink.
void measurePeer() {
    const int frames = 300;
    ChildProcess::Options options = g_display->childOptions();
    const auto start = std::chrono::steady_clock::now();
    const double serverBefore = cpuSecondsOf(g_display->serverPid());
    const int rc = ChildProcess::run(
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate", "1000",
         "-video_size", "1920x1080", "-i", g_display->name(), "-frames:v", std::to_string(frames),
         "-f", "null", "-"},
        options, std::chrono::seconds(120));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double serverCpu = cpuSecondsOf(g_display->serverPid()) - serverBefore;
    if (rc != 0) {
        std::printf("peer ffmpeg x11grab: did not run (exit %d)\n", rc);
        return;
    }
    // Includes ffmpeg's own start-up, so the peer's figure is a lower bound.
    std::printf(
        "peer ffmpeg x11grab 1920x1080: %.1f grabs/s (%d frames in %.2f s, start-up "
        "included), xserver %.3f ms CPU/grab\n",
        frames / seconds, frames, seconds, serverCpu * 1000 / frames);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TestDisplay display;
    TestDisplay::Options options;
    options.width = 1920;
    options.height = 1080;
    std::string error;
    if (!display.start(options, &error) || !display.startScene(0, 0, 1920, 1080, &error)) {
        std::fprintf(stderr, "cannot set up the display: %s\n", error.c_str());
        return 1;
    }
    g_display = &display;
    benchmark::RunSpecifiedBenchmarks();
    measurePeer();
    benchmark::Shutdown();
    g_display = nullptr;
    return 0;
}
