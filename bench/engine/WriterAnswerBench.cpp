// How soon the UI thread answers while a recording's compressor takes 150 ms a frame: a second
// thread posts a message every 5 ms and the UI thread notes how late each one is dispatched.
// Prints the median, the 99th percentile and the largest delay, the frames written and how
// long the stop took. Fakes for the screen and the file, the real timer thread and UI queue.
//   engine_writer_answer_bench [seconds] [compressor ms per frame] [fps]

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "EngineFakes.h"
#include "HeadlessRecorderHost.h"
#include "engine/OneShotCaptureTimer.h"
#include "support/SlowCompressor.h"

using namespace zentrel;
using namespace zentrel::engine;
using namespace zentrel::engine::test;
using Clock = std::chrono::steady_clock;

namespace {

// Must differ from the messages the recorder handles, because the dispatcher tells pings apart by
// this number alone.
constexpr uint32_t PingMessage = msg::WM_USER + 90;

class BenchPlatform : public FakePlatform {
public:
    explicit BenchPlatform(std::chrono::milliseconds delay) : slow(delay) {}
    CaptureTimer& timer() override { return real; }
    compressor::VideoCompressorService* compressors() override { return &slow; }
    OneShotCaptureTimer real;
    SlowCompressorService slow;
};

// Both ends of a ping read this same steady clock, so its arbitrary starting point cancels out in
// the difference.
int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// Picks the value at a given share of the sorted list, working on a copy so the caller's order
// stays. Of 250 values, 0.5 takes index 125 and 0.99 takes 247; 1.0 would give 250, one past the
// end, and is held to 249, the largest.
double at(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // Zero is allowed here, for a compressor without delay, while seconds and fps are at least 1.
    const int delayMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 150;
    const int fps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    char folder[] = "/tmp/zentrel-answer-XXXXXX";
    if (!mkdtemp(folder)) return 1;

    MessageQueue queue;
    HeadlessRecorderHost host(queue, false);
    BenchPlatform platform{std::chrono::milliseconds(delayMs)};
    FakeSettings settings;
    settings.start.aviFileName = std::string(folder) + "/answer.avi";
    settings.start.incFilename = false;
    settings.start.width = 640;
    settings.start.height = 480;
    settings.start.fps = fps;
    settings.start.fpsPlay = fps;
    settings.start.compressor = SlowCompressorService::Handler;
    Recorder recorder(host, platform, settings);

    std::vector<double> lateMs;
    // A ping every 5 ms makes about 200 a second, so room for 400 keeps the vector from
    // reallocating in the middle of the measurement.
    lateMs.reserve(size_t(seconds) * 400);
    // Pings end here and never reach the recorder. One stamped at 1000000 us and dispatched at
    // 1002500 us is noted as 2.5 ms late. This runs on the UI thread, which is also the one that
    // reads the list later, so it needs no lock.
    queue.setDispatcher([&](const WindowMessage& m) -> intptr_t {
        if (m.message == PingMessage) {
            lateMs.push_back(double(nowUs() - m.lParam) / 1000.0);
            return 0;
        }
        QueuedRecorderHost::dispatchToRecorder(recorder, m);
        return 0;
    });
    if (!recorder.StartRecording(StartMode::Record)) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }
    // Atomic because this thread clears it while the pinger reads it. The thread starts once the
    // recording is running, so the failed start above has nothing to join.
    std::atomic<bool> pinging{true};
    std::thread pinger([&] {
        while (pinging.load()) {
            // Stamped right before the post, so the delay covers the whole time in the queue.
            queue.post(WindowMessage{WindowId::MainDialog, PingMessage, 0, intptr_t(nowUs())});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end && recorder.recordingState() != RecordingState::Idle) {
        queue.waitForMessage(10);
        queue.dispatchPending();
    }
    // The pinger is joined before the stop, so it posts nothing more while the stop is timed and
    // is done with the queue before that is destroyed.
    pinging = false;
    pinger.join();
    const auto stopStart = Clock::now();
    recorder.StopRecording();
    const double stopMs =
        std::chrono::duration<double, std::milli>(Clock::now() - stopStart).count();
    // Dispatches what is still queued, pings included, before the list and the host's result are
    // read.
    queue.dispatchPending();

    std::printf("UI answer during a %d ms/frame compressor, %d fps, 640x480, %d s\n", delayMs, fps,
                seconds);
    std::printf("%10s %10s %10s %8s %8s %8s %10s\n", "median ms", "p99 ms", "max ms", "pings",
                "frames", "drops", "stop ms");
    const RecordingResult result = host.result().value_or(RecordingResult{});
    std::printf("%10.2f %10.2f %10.2f %8zu %8d %8d %10.1f\n", at(lateMs, 0.5), at(lateMs, 0.99),
                at(lateMs, 1.0), lateMs.size(), result.frameCount, result.dropCount, stopMs);
    std::filesystem::remove_all(folder);
    return 0;
}
