#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <vector>

#include "PrivateSoundServer.h"
#include "SineAnalysis.h"
#include "audio/CWave.h"
#include "audio/CWaveInDevice.h"
#include "audio/CZtWaveNotifyObj.h"
#include "audio/SoundTrack.h"
#include "audio/SoundTrackOutput.h"
#include "pulse/PulseWaveInDriver.h"

namespace zentrel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class CollectingOutput : public SoundTrackOutput {
public:
    void writeChunk(uint32_t, const void* data, uint32_t bytes, uint32_t samples) override {
        const auto* p = static_cast<const uint8_t*>(data);
        written.insert(written.end(), p, p + bytes);
        totalSamples += samples;
        ++chunks;
    }
    std::vector<uint8_t> written;
    uint64_t totalSamples = 0;
    int chunks = 0;
};

// The UI thread of a recording against a private sound server.
class PulseCapture : public testing::Test {
protected:
    PulseCapture() : driver(server.serverString()), device(driver, queue), notify(queue) {
        queue.setDispatcher([this](const WindowMessage& m) -> intptr_t {
            if (m.target == WindowId::WaveWnd) return device.handleMessage(m);
            if (CZtWaveNotifyObj::isBlockMessage(m)) {
                track.writeAudioBlock(CZtWaveNotifyObj::takePostedBlock(m), queue);
            }
            return 0;
        });
        track.setOutput(&output);
    }

    void SetUp() override { ASSERT_TRUE(server.ready()) << "private sound server did not start"; }

    bool start(int rateHz, int bits, bool startNow = true) {
        wave.clearBlocks();
        wave.setPcmFormat(rateHz, bits, 0);
        track.setFormat(wave.format());
        return wave.startCapture(&device, CWaveInDevice::bufferBytesFor(wave.format()), &notify,
                                 startNow);
    }

    // Runs the UI loop for a while, or until done() holds.
    void pump(std::chrono::milliseconds duration, const std::function<bool()>& done = {}) {
        const auto end = Clock::now() + duration;
        while (Clock::now() < end) {
            if (done && done()) return;
            queue.waitForMessage(10);
            queue.dispatchPending();
        }
    }

    // As the recorder resumes: the track learns when, so a late first sound
    // after it would show as a gap.
    void resume() {
        track.timeline().resumeAt(SoundTimeline::nowUs());
        device.resume();
    }

    void stop() {
        wave.stopCapture();
        device.closeDevice();
    }

    test::PrivateSoundServer server;
    MessageQueue queue;
    PulseWaveInDriver driver;
    CWaveInDevice device;
    CZtWaveNotifyObj notify;
    CWave wave;
    SoundTrack track;
    CollectingOutput output;
};

struct Format {
    int rateHz;
    int bits;
};

class PulseCaptureFormats : public PulseCapture, public testing::WithParamInterface<Format> {};

TEST_P(PulseCaptureFormats, RecordsTheSineAtItsFrequency) {
    const auto [rateHz, bits] = GetParam();
    ASSERT_TRUE(start(rateHz, bits));
    // A fresh server takes a moment before its first sound arrives.
    pump(5s, [&] { return output.chunks > 0; });
    ASSERT_GT(output.chunks, 0) << "no sound from the server";
    const uint64_t before = output.totalSamples;
    const auto from = Clock::now();
    pump(1500ms);
    stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();

    const auto samples = test::toSigned(output.written, bits);
    EXPECT_EQ(samples.size(), output.totalSamples);
    EXPECT_NEAR(test::estimateFrequencyHz(samples, rateHz), 440.0, 440.0 * 0.01);
    EXPECT_GT(test::peakAmplitude(samples), 1000);
    // The stream carries what the time allowed, within one buffer.
    const double bufferSamples = CWaveInDevice::bufferBytesFor(wave.format()) / (bits / 8);
    EXPECT_NEAR(static_cast<double>(output.totalSamples - before), seconds * rateHz, bufferSamples);
    EXPECT_EQ(driver.overrunBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(RatesAndWidths, PulseCaptureFormats,
                         testing::Values(Format{8000, 8}, Format{11025, 8}, Format{22050, 16},
                                         Format{44100, 16}),
                         [](const auto& info) {
                             return std::to_string(info.param.bits) + "bit" +
                                    std::to_string(info.param.rateHz);
                         });

TEST_F(PulseCapture, PauseAndResumeLeaveNoGap) {
    ASSERT_TRUE(start(22050, 16));
    pump(5s, [&] { return output.chunks > 0; });
    ASSERT_GT(output.chunks, 0);
    pump(800ms);
    device.pause();
    // The pause hands back the partly filled buffer at once.
    while (queue.dispatchPending() > 0) {
    }
    const uint64_t atPause = output.totalSamples;
    EXPECT_NE(atPause % 8192, 0u);
    pump(1000ms);
    // Nothing arrives while paused beyond the partly filled buffer.
    EXPECT_EQ(output.totalSamples, atPause);
    resume();
    const auto resumed = Clock::now();
    pump(800ms);
    stop();
    const double afterResume = std::chrono::duration<double>(Clock::now() - resumed).count();
    EXPECT_NEAR(static_cast<double>(output.totalSamples - atPause), afterResume * 22050, 8192);

    const auto samples = test::toSigned(output.written, 16);
    // A 440 Hz sine is below a tenth of its peak for well under 2 ms at a time;
    // a gap of silence in the track would be far longer.
    const int threshold = test::peakAmplitude(samples) / 10;
    EXPECT_LT(test::longestQuietRun(samples, threshold), 22050u / 500);
}

TEST_F(PulseCapture, StopWhilePausedWritesEveryQueuedBlock) {
    ASSERT_TRUE(start(11025, 8));
    pump(5s, [&] { return output.chunks > 0; });
    const uint64_t before = output.totalSamples;
    const auto from = Clock::now();
    pump(700ms);
    device.pause();
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    // The partly filled buffer the pause handed back is still waiting in the
    // queue; the stop's drain must write it with everything else.
    stop();
    EXPECT_GT(output.totalSamples % 4096, 0u);
    EXPECT_TRUE(wave.blocks().empty());
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_EQ(driver.overrunBytes(), 0u);
    EXPECT_NEAR(static_cast<double>(output.totalSamples - before), seconds * 11025, 11025 * 0.15);
    EXPECT_EQ(output.written.size(), output.totalSamples);
}

TEST_F(PulseCapture, StopWhileRecordingWritesThePartlyFilledBuffer) {
    ASSERT_TRUE(start(44100, 16));
    pump(5s, [&] { return output.chunks > 0; });
    const auto from = Clock::now();
    const uint64_t before = output.totalSamples;
    pump(600ms);
    stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    // Full buffers only would leave up to 16384 samples (370 ms) unwritten;
    // the drain writes the partly filled one too.
    EXPECT_NEAR(static_cast<double>(output.totalSamples - before), seconds * 44100, 44100 * 0.15);
}

TEST_F(PulseCapture, StartedPausedWaitsForTheFirstResume) {
    ASSERT_TRUE(start(22050, 16, false));
    pump(1200ms);
    EXPECT_EQ(output.chunks, 0);
    resume();
    pump(5s, [&] { return output.chunks > 0; });
    stop();
    EXPECT_GT(output.chunks, 0);
}

TEST_F(PulseCapture, TheServerGoingAwayEndsTheSoundNotTheRecording) {
    ASSERT_TRUE(start(22050, 16));
    pump(5s, [&] { return output.chunks > 0; });
    server.stop();
    pump(500ms);
    device.pause();
    resume();
    stop();
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(output.written.size(), output.totalSamples * 2);
}

// A recording paused while its server is away stays paused when the server comes back: the
// new stream starts corked and delivers nothing until the resume, after which the sine flows
// again. The sound captured before the crash stayed on the track.
TEST_F(PulseCapture, APauseDuringAnOutageHoldsWhenTheServerComesBack) {
    ASSERT_TRUE(start(22050, 16));
    pump(5s, [&] { return output.chunks > 0; });
    ASSERT_GT(output.chunks, 0);
    server.kill(SIGKILL);
    pump(5s, [&] { return driver.interruptions() > 0; });
    ASSERT_EQ(driver.interruptions(), 1);
    EXPECT_TRUE(device.isOpen());
    device.pause();
    while (queue.dispatchPending() > 0) {
    }
    const uint64_t atPause = output.totalSamples;
    ASSERT_TRUE(server.start());
    pump(20s, [&] { return driver.connected(); });
    ASSERT_TRUE(driver.connected());
    // Sound that flowed now would come back within the fresh sink's first block (2 s).
    pump(2500ms);
    EXPECT_EQ(output.totalSamples, atPause);
    EXPECT_EQ(driver.overrunBytes(), 0u);
    resume();
    pump(10s, [&] { return output.totalSamples > atPause + 22050; });
    stop();
    EXPECT_GT(output.totalSamples, atPause + 22050);
    const auto samples = test::toSigned(output.written, 16);
    const std::vector<int> after(samples.begin() + static_cast<std::ptrdiff_t>(atPause),
                                 samples.end());
    EXPECT_GT(test::peakAmplitude(after), 1000);
}

TEST(PulseCaptureWithoutServer, RecordingGoesOnWithoutSound) {
    test::TempFolder folder;
    MessageQueue queue;
    PulseWaveInDriver driver("unix:" + (folder / "no-such-socket").string());
    CWaveInDevice device(driver, queue);
    CWave wave;
    CZtWaveNotifyObj notify(queue);
    wave.setPcmFormat(22050, 16, 0);
    const auto from = Clock::now();
    EXPECT_FALSE(wave.startCapture(&device, 16384, &notify, true));
    EXPECT_LT(Clock::now() - from, 5s);
    device.pause();
    device.resume();
    wave.stopCapture();
    EXPECT_TRUE(device.closeDevice());
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(PulseCaptureWithoutServer, AServerThatNeverAnswersDoesNotHangTheStart) {
    test::TempFolder folder;
    const std::string path = (folder / "mute").string();
    // A socket that takes connections into its backlog and never speaks.
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);

    PulseWaveInDriver driver("unix:" + path, 700ms);
    CWave wave;
    wave.setPcmFormat(11025, 8, 0);
    const auto from = Clock::now();
    EXPECT_FALSE(driver.open(wave.format(), [](std::unique_ptr<WaveBuffer>) {}));
    EXPECT_LT(Clock::now() - from, 3s);
    EXPECT_FALSE(driver.isOpen());
    close(listener);
}

}  // namespace
}  // namespace zentrel
