// The recording's writer thread against fakes: a hand-fired timer on the test thread (which
// plays the UI thread), a compressor the test delays or holds on the writer thread, an output
// that logs every chunk of both streams in the order they reached the file.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "AllocationCount.h"
#include "EngineFakes.h"
#include "TempFolder.h"
#include "engine/CompressionPool.h"

using namespace zentrel;
using namespace zentrel::engine;
using namespace zentrel::engine::test;
using namespace std::chrono_literals;

namespace {

// Holds the compression of chosen frames until the test lets them go, and tells the test when
// the writer has reached one.
class Gate {
public:
    void hold(int32_t frame) {
        std::lock_guard lock(m_mutex);
        m_held = frame;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_held = -1;
        }
        m_changed.notify_all();
    }
    // Writer thread.
    void pass(int32_t frame) {
        std::unique_lock lock(m_mutex);
        if (frame != m_held) return;
        m_waiting = frame;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_held != frame; });
        m_waiting = -1;
    }
    bool waitUntilHeld(int32_t frame) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 20s, [&] { return m_waiting == frame; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int32_t m_held = -1;
    int32_t m_waiting = -1;
};

// A sound track the test writes into as the UI thread's sound blocks would.
class FakeSound : public RecordingSound {
public:
    OutputStream* stream = nullptr;
    std::vector<int64_t>* placed = nullptr;
    void prepareStream(RecordingOutput& output) override {
        stream = &output.addAudioStream();
        stream->setFormat({1, 2, 3});
    }
    void start(bool) override {}
    void videoStarted(int64_t captureTimeUs) override { placed->push_back(captureTimeUs); }
    void pause() override {}
    void resume() override {}
    void stopAndDrain() override {}
    void writeSilenceFrame() override { block(0); }
    void block(uint8_t value) {
        std::array<uint8_t, 64> bytes;
        bytes.fill(value);
        stream->writeChunk(true, bytes.data(), uint32_t(bytes.size()), 16);
    }
};

class SoundPlatform : public FakePlatform {
public:
    FakeSound* sound = nullptr;
    std::vector<int64_t> placed;
    std::unique_ptr<RecordingSound> createSound() override {
        auto s = std::make_unique<FakeSound>();
        s->placed = &placed;
        sound = s.get();
        return s;
    }
};

class WriterThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.start.aviFileName = folder.text() + "/w.avi";
        settings.start.width = 64;
        settings.start.height = 48;
        settings.start.fps = 10;
        settings.start.fpsPlay = 10;
        settings.start.compressor = FourCCMsvc;
        settings.start.recSound = true;
        platform.service.available[FourCCMsvc] = true;
        platform.service.beforeFrame = [this](int32_t, int32_t frame) {
            if (delayFor) std::this_thread::sleep_for(delayFor(frame));
            gate.pass(frame);
        };
    }
    void TearDown() override {
        gate.release();
        if (recorder.recordingState() != RecordingState::Idle) recorder.StopRecording();
    }

    // The UI thread's queue: notices go to the recorder, which hands them over and returns,
    // then the writer's report, when one came.
    void dispatch() {
        handOver();
        if (host.writerReports.exchange(0) > 0) {
            recorder.onTimerMessage(uintptr_t(FrameNotice::WriterReport));
        }
    }
    void handOver() {
        while (!host.posted.empty()) {
            const uintptr_t w = host.posted.front();
            host.posted.pop_front();
            recorder.onTimerMessage(w);
        }
    }
    // How far a tick's notices get: the hand-fired ticks come as fast as the test fires them,
    // so a writer that is to keep pace is waited for.
    enum class Handled { Written = 1, Dispatched, Queued };
    // One tick whose copy shows the next generation.
    void tick(Handled handled = Handled::Written) {
        platform.screen->generation = uint32_t(++generation);
        ASSERT_TRUE(platform.timerSource.fire());
        if (handled == Handled::Queued) return;
        dispatch();
        if (handled == Handled::Written) recorder.waitForWriter();
    }
    // `frames` ticks with a sound block after every third from `firstSound` on; the writer
    // catches up before the ring of ten could fill, as at a real frame rate. Returns the order
    // the file's chunks must have: 'v' a frame, 'a' a sound block.
    std::string ticksWithSound(int frames, int firstSound) {
        std::string expected;
        for (int i = 0; i < frames; ++i) {
            tick(Handled::Dispatched);
            expected += 'v';
            if (i % 3 == firstSound) {
                platform.sound->block(uint8_t(i));
                expected += 'a';
            }
            if (i % 8 == 7) recorder.waitForWriter();
        }
        return expected;
    }
    // The generation a written frame shows (0 for an empty chunk).
    static int32_t generationOf(const Chunk& c) {
        if (c.data.empty()) return 0;
        uint32_t v;
        std::memcpy(&v, c.data.data(), 4);  // bottom row, x 0: (x * 7 + generation) & 0xFF
        return int32_t((v >> 16) & 0xFF) - 100 * 7 % 256;
    }
    std::vector<int32_t> writtenGenerations() const {
        std::vector<int32_t> g;
        for (const Chunk& c : platform.log->chunks) g.push_back(generationOf(c));
        return g;
    }
    // The stop reports the end once the file is complete and closed: whoever waits for the
    // idle window may read it. What the file held then goes into atEnd.
    void expectCompleteWhenEnded() {
        host.whenEnded = [this] {
            EXPECT_TRUE(platform.log->closed);
            atEnd = writtenGenerations();
        };
    }
    std::vector<int32_t> atEnd;

    zentrel::test::TempFolder folder;
    FakeHost host;
    SoundPlatform platform;
    FakeSettings settings;
    Recorder recorder{host, platform, settings};
    Gate gate;
    std::function<std::chrono::milliseconds(int32_t)> delayFor;
    int32_t generation = 0;
};

std::vector<int32_t> range(int32_t from, int32_t to) {
    std::vector<int32_t> v;
    for (int32_t i = from; i <= to; ++i) v.push_back(i);
    return v;
}

TEST_F(WriterThreadTest, TheUiThreadGoesOnWhileTheCompressorIsHeld) {
    settings.capture.startX = 100;
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    tick();
    recorder.waitForWriter();
    gate.hold(1);
    // The test thread plays the UI thread: it must come back from every notice while the
    // writer sits in the compressor, or this never returns.
    auto ui = std::async(std::launch::async, [&] {
        for (int i = 0; i < 5; ++i) tick(Handled::Dispatched);
        platform.sound->block(7);
        recorder.requestStop();
    });
    ASSERT_TRUE(gate.waitUntilHeld(1));
    ASSERT_EQ(ui.wait_for(20s), std::future_status::ready) << "the UI thread waited";
    EXPECT_EQ(recorder.recordingState(), RecordingState::Recording);
    gate.release();
    recorder.StopRecording();
    EXPECT_EQ(writtenGenerations(), range(1, 6));
    EXPECT_EQ(platform.log->order, "vvvvvva");  // the sound block after the frames before it
}

// The chunk order is the order the UI thread dispatched the notices and sound blocks in,
// whatever each frame's compression takes.
TEST_F(WriterThreadTest, FramesAndSoundKeepTheDispatchOrderWithRandomDelays) {
    settings.capture.startX = 100;
    std::mt19937 random(20);
    std::vector<std::chrono::milliseconds> delays;
    for (int i = 0; i < 40; ++i) delays.push_back(std::chrono::milliseconds(random() % 6));
    delayFor = [&](int32_t frame) { return delays[size_t(frame) % delays.size()]; };
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    const std::string expected = ticksWithSound(40, 1);
    recorder.StopRecording();
    EXPECT_EQ(recorder.dropCount(), 0);
    EXPECT_EQ(writtenGenerations(), range(1, 40));
    EXPECT_EQ(platform.log->order, expected);
    ASSERT_EQ(platform.log->audioChunks.size(), 13u);
    EXPECT_EQ(platform.log->audioChunks[12].data[0], 37);
    // The sound is placed against the first frame as the first frame notice is handed over.
    EXPECT_EQ(platform.placed.size(), 1u);
}

// The writer sits in one frame's compression while the ring fills behind it: the drops go in
// as empty chunks after the frames grabbed before them, and the file holds a chunk per count.
TEST_F(WriterThreadTest, DropsBehindASlowFrameBecomeEmptyChunksInTheirPlaces) {
    settings.capture.startX = 100;
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    for (int i = 0; i < 20; ++i) tick();
    recorder.waitForWriter();
    gate.hold(20);
    tick(Handled::Dispatched);  // 21: held in the compressor, its slot stays full
    ASSERT_TRUE(gate.waitUntilHeld(20));
    for (int i = 0; i < 9; ++i) tick(Handled::Dispatched);  // 22 to 30 fill the ring
    EXPECT_EQ(recorder.dropCount(), 0);
    tick(Handled::Dispatched);
    tick(Handled::Dispatched);  // 31 and 32 find the ring full
    EXPECT_EQ(recorder.dropCount(), 2);
    gate.release();
    recorder.waitForWriter();
    tick();
    recorder.StopRecording();
    std::vector<int32_t> expected = range(1, 30);
    expected.push_back(0);
    expected.push_back(0);
    expected.push_back(33);
    EXPECT_EQ(writtenGenerations(), expected);
    EXPECT_EQ(host.ended->frameCount, 33);
    EXPECT_EQ(host.ended->dropCount, 2);
}

// A first frame slower than ten ticks: the eleventh finds the ring full and aborts, although
// the UI thread handled every notice at once. Nothing comes after the abort.
TEST_F(WriterThreadTest, AFirstFrameSlowerThanTenTicksAborts) {
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    gate.hold(0);
    for (int i = 0; i < 10; ++i) tick(Handled::Dispatched);
    ASSERT_TRUE(gate.waitUntilHeld(0));
    EXPECT_EQ(host.stopRequests, 0);
    tick(Handled::Dispatched);
    EXPECT_EQ(host.stopRequests, 1);
    EXPECT_EQ(recorder.frameCount(), RecordingStatus::AbortedFrameCount);
    gate.release();
    recorder.StopRecording();  // what the posted stop request does
    // The frame in the compressor at the abort is the only one in the file.
    EXPECT_LE(platform.log->chunks.size(), 1u);
    EXPECT_TRUE(host.ended->aborted);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_TRUE(host.messages.empty());
}

// The stop writes, after what was handed over, every frame still in the ring in grab order and
// then the drops whose notices never reached the writer, each frame slow to compress.
TEST_F(WriterThreadTest, TheStopDrainsInOrderBehindASlowCompressor) {
    settings.capture.startX = 100;
    delayFor = [](int32_t) { return 3ms; };
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    for (int i = 0; i < 12; ++i) tick();
    recorder.waitForWriter();
    for (int i = 0; i < 12; ++i) tick(Handled::Queued);  // ten fill the ring, two drop
    ASSERT_EQ(recorder.dropCount(), 2);
    recorder.requestStop();
    EXPECT_TRUE(platform.timerSource.fire());   // the tick armed before grabs nothing ...
    EXPECT_FALSE(platform.timerSource.fire());  // ... and arms no successor
    host.posted.clear();                        // the stop comes before the queued notices
    expectCompleteWhenEnded();
    recorder.StopRecording();
    std::vector<int32_t> expected = range(1, 22);
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(writtenGenerations(), expected);
    EXPECT_EQ(host.ended->frameCount, 24);
    EXPECT_EQ(atEnd, expected);
}

struct FailureCase {
    const char* name;
    bool soundFails;
    const char* message;
};

class WriterFailureTest : public WriterThreadTest,
                          public ::testing::WithParamInterface<FailureCase> {};

// A write that fails on the writer thread stops the recording with its message: the ticks grab
// nothing more from then on, and the UI thread stops as soon as it takes the report.
TEST_P(WriterFailureTest, AFailedWriteStopsTheRecordingWithItsMessage) {
    host.strings[StringId::SoundWriteFailed] = "the sound track failed";
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    for (int i = 0; i < 3; ++i) tick();
    recorder.waitForWriter();
    if (GetParam().soundFails) {
        platform.log->failAudio = true;
        platform.sound->block(1);
    } else {
        platform.log->failAfterChunks = 3;
        tick(Handled::Queued);
        handOver();  // the report is left in the queue for now
    }
    recorder.waitForWriter();
    ASSERT_GE(host.writerReports.load(), 1);
    const int32_t grabs = platform.screen->grabs;
    platform.timerSource.fire();  // the tick armed before the failure grabs nothing
    EXPECT_EQ(platform.screen->grabs, grabs);
    dispatch();
    EXPECT_EQ(recorder.recordingState(), RecordingState::Idle);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], GetParam().message);
    EXPECT_EQ(platform.log->chunks.size(), 3u);
    EXPECT_TRUE(platform.log->closed);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterFailureTest,
                         ::testing::Values(FailureCase{"frame", false, "disk full"},
                                           FailureCase{"sound", true, "the sound track failed"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A single frame while paused goes through the writer thread with its one frame of silence
// behind it, and the pause discards frames grabbed before it that were not written yet.
TEST_F(WriterThreadTest, PauseDiscardsAndASingleFrameWritesOneFrameAndItsSilence) {
    settings.capture.startX = 100;
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    tick();
    tick(Handled::Queued);  // grabbed, its notice still queued when the pause comes
    recorder.pauseRecording();
    dispatch();
    platform.screen->generation = 50;
    recorder.CaptureOneFrame();
    recorder.StopRecording();
    EXPECT_EQ(platform.log->order, "vva");
    EXPECT_EQ(writtenGenerations(), (std::vector<int32_t>{1, 50}));
}

// Frames large enough for a pool of three on eight cores, compressed by MJPG.
class CompressionPoolTest : public WriterThreadTest {
protected:
    void SetUp() override {
        WriterThreadTest::SetUp();
        settings.start.width = 640;
        settings.start.height = 480;
        settings.start.compressor = makeFourCC("MJPG");
        settings.capture.startX = 100;
        platform.service.available[makeFourCC("MJPG")] = true;
    }
};

TEST_F(CompressionPoolTest, WorkersCompressAtOnceAndTheFramesGoInInCaptureOrder) {
    std::mt19937 random(7);
    std::vector<std::chrono::milliseconds> delays;
    for (int i = 0; i < 64; ++i) delays.push_back(std::chrono::milliseconds(random() % 9));
    std::mutex mutex;
    std::condition_variable changed;
    int32_t inside = 0;
    bool together = false;
    std::atomic<size_t> calls{0};
    platform.service.beforeFrame = [&](int32_t, int32_t) {
        std::unique_lock lock(mutex);
        // The first three frames wait for each other: only a pool gets them all in at once.
        if (++inside == 3) together = true;
        changed.notify_all();
        changed.wait_for(lock, 20s, [&] { return together; });
        lock.unlock();
        std::this_thread::sleep_for(delays[calls++ % delays.size()]);
        lock.lock();
        --inside;
    };
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    EXPECT_EQ(platform.service.opened, 3);
    const std::string expected = ticksWithSound(60, 2);
    recorder.StopRecording();
    EXPECT_TRUE(together);
    EXPECT_EQ(recorder.dropCount(), 0);
    EXPECT_EQ(writtenGenerations(), range(1, 60));
    EXPECT_EQ(platform.log->order, expected);
    EXPECT_EQ(platform.placed.size(), 1u);
}

TEST_F(CompressionPoolTest, TheStopDrainsTheRingInOrderThroughThePool) {
    delayFor = [](int32_t frame) { return std::chrono::milliseconds(frame % 3 * 2); };
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    for (int i = 0; i < 12; ++i) tick();
    for (int i = 0; i < 12; ++i) tick(Handled::Queued);  // ten fill the ring, two drop
    ASSERT_EQ(recorder.dropCount(), 2);
    host.posted.clear();
    expectCompleteWhenEnded();
    recorder.StopRecording();
    std::vector<int32_t> expected = range(1, 22);
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(writtenGenerations(), expected);
    EXPECT_EQ(host.ended->frameCount, 24);
    EXPECT_EQ(atEnd, expected);
}

// Compressors whose stream formats (extra data) differ cannot share a stream: one does it all.
TEST_F(CompressionPoolTest, UnlikeStreamFormatsKeepToOneCompressor) {
    platform.service.laterFormatsDiffer = true;
    std::mutex mutex;
    std::set<int32_t> used;
    platform.service.beforeFrame = [&](int32_t instance, int32_t) {
        std::lock_guard lock(mutex);
        used.insert(instance);
    };
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    for (int i = 0; i < 12; ++i) tick(i % 4 == 3 ? Handled::Written : Handled::Dispatched);
    recorder.StopRecording();
    EXPECT_EQ(used, (std::set<int32_t>{0}));
    EXPECT_EQ(writtenGenerations(), range(1, 12));
    EXPECT_EQ(platform.log->formats.front()[16], 'T');
}

struct PoolCase {
    const char* name;
    const char* handler;
    int32_t keyFrames;
    int32_t bits;
    int32_t opened;  // compressors the start opens
};

class PoolChoiceTest : public CompressionPoolTest,
                       public ::testing::WithParamInterface<PoolCase> {};

// Frames that depend on no other frame get a pool; others, and palette screens, one
// compressor.
TEST_P(PoolChoiceTest, OnlyFramesThatStandAloneShareOutTheWork) {
    const char* h = GetParam().handler;
    const uint32_t handler = makeFourCC(h[0], h[1], h[2], h[3]);
    settings.start.compressor = handler;
    settings.start.keyFrames = GetParam().keyFrames;
    platform.screenTemplate.bits = GetParam().bits;
    platform.service.available[handler] = true;
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    EXPECT_EQ(platform.service.opened, GetParam().opened);
    for (int i = 0; i < 4; ++i) tick();
    recorder.StopRecording();
    EXPECT_EQ(platform.log->chunks.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoolChoiceTest,
    ::testing::Values(PoolCase{"mjpg", "MJPG", 15, 32, 3}, PoolCase{"hfyuLower", "hfyu", 0, 32, 3},
                      PoolCase{"msvcAllKeys", "MSVC", 1, 32, 2},  // 24-bit: under 1 MiB
                      PoolCase{"msvcDeltas", "MSVC", 15, 32, 1},
                      PoolCase{"mjpgPalette", "MJPG", 1, 8, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// An output that keeps nothing, so that what a recording allocates shows alone.
class CountingOutput : public RecordingOutput, public OutputStream {
public:
    explicit CountingOutput(std::atomic<int64_t>& chunks) : m_chunks(chunks) {}
    OutputStream& addVideoStream() override { return *this; }
    OutputStream& addAudioStream() override { return *this; }
    void openOutput() override {}
    void closeOutput() override {}
    void setFormat(const std::vector<uint8_t>&) override {}
    void setHeader(const StreamHeader&) override {}
    void writeChunk(bool, const void*, uint32_t, uint32_t) override { ++m_chunks; }

private:
    std::atomic<int64_t>& m_chunks;  // outlives the output, which the stop lets go
};

class CountingPlatform : public SoundPlatform {
public:
    std::atomic<int64_t> chunks{0};
    std::unique_ptr<RecordingOutput> createOutput(const std::string& path) override {
        FakePlatform::createOutput(path);  // the file, as the real writer makes it
        return std::make_unique<CountingOutput>(chunks);
    }
};

struct SteadyCase {
    const char* name;
    const char* handler;
    int32_t width, height;
};

class WriterSteadyState : public ::testing::TestWithParam<SteadyCase> {};

// Frames, drops' empty chunks and sound chunks through the writer thread (and the pool, for
// MJPG) take nothing from the heap once the recording runs.
TEST_P(WriterSteadyState, FramesDropsAndSoundAllocateNothing) {
    zentrel::test::TempFolder folder;
    FakeHost host;
    CountingPlatform platform;
    FakeSettings settings;
    const char* h = GetParam().handler;
    const uint32_t handler = makeFourCC(h[0], h[1], h[2], h[3]);
    settings.start.aviFileName = folder.text() + "/s.avi";
    settings.start.width = GetParam().width;
    settings.start.height = GetParam().height;
    settings.start.compressor = handler;
    settings.start.recSound = true;
    platform.service.available[handler] = true;
    // The tick's notices go into a queue that does not grow, as the UI queue's ring.
    host.posted.resize(64);
    host.posted.clear();
    Recorder recorder{host, platform, settings};
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    platform.timerSource.delays.reserve(4096);
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(platform.timerSource.fire());
            // Now and then the UI thread is late: the ring fills and two ticks drop.
            for (int late = 0; i % 50 == 49 && late < 11; ++late) {
                ASSERT_TRUE(platform.timerSource.fire());
            }
            while (!host.posted.empty()) {
                recorder.onTimerMessage(host.posted.front());
                host.posted.pop_front();
            }
            if (i % 3 == 0) platform.sound->block(uint8_t(i));
            recorder.waitForWriter();
            if (host.writerReports.exchange(0) > 0) {
                recorder.onTimerMessage(uintptr_t(FrameNotice::WriterReport));
            }
        }
    };
    run(30);
    constexpr int SteadyFrames = 300;
    const long before = zentrel::test::allocationCount();
    run(SteadyFrames);
    const long allocations = zentrel::test::allocationCount() - before;
    std::printf("allocations per frame in steady state: %.3f\n",
                double(allocations) / SteadyFrames);
    // What little there is comes from this test's own notice queue (a deque taking a block
    // now and then); the recorder's side takes none.
    EXPECT_LT(allocations, SteadyFrames / 20);
    EXPECT_EQ(recorder.dropCount(), 2 * SteadyFrames / 50);
    recorder.StopRecording();
    // Every tick's chunk (frame or empty) and every sound block reached the file.
    EXPECT_EQ(platform.chunks.load(), host.ended->frameCount + 110);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterSteadyState,
                         ::testing::Values(SteadyCase{"alone", "MSVC", 64, 48},
                                           SteadyCase{"pool", "MJPG", 640, 480}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    unsigned cores;
    uint32_t frameBytes;
    int32_t workers;
};

TEST(CompressionPoolSize, FollowsTheCoresAndTheFrameSize) {
    const SizeCase cases[] = {
        {1, 8294400, 1},  {2, 8294400, 1},  {3, 8294400, 2}, {4, 8294400, 3},
        {16, 8294400, 4}, {16, 1228800, 3}, {16, 307200, 2}, {16, 100000, 1},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(CompressionPool::sizeFor(c.cores, c.frameBytes), c.workers)
            << c.cores << " cores, " << c.frameBytes << " bytes";
    }
}

}  // namespace
