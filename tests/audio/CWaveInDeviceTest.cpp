/*
 * Runs sound capture against a fake driver and compares the bytes fed in with the bytes written
 * out. Fed bytes fill the queued buffers; a returned buffer reaches the device as a message, its
 * data becomes a block that the notify object posts, and the dispatcher hands that block to the
 * sound track, which writes it to a collecting output. The tests move data along by dispatching
 * the queue, or by stopCapture, which drains the sound itself. The last two tests call the notify
 * object directly, with no device.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "FakeWaveInDriver.h"
#include "audio/CWave.h"
#include "audio/CWaveInDevice.h"
#include "audio/CZtWaveNotifyObj.h"
#include "audio/SoundTrack.h"
#include "audio/SoundTrackOutput.h"

namespace zentrel {
namespace {

class CollectingOutput : public SoundTrackOutput {
public:
    void writeChunk(uint32_t, const void* data, uint32_t bytes, uint32_t samples) override {
        const auto* p = static_cast<const uint8_t*>(data);
        written.insert(written.end(), p, p + bytes);
        sampleCounts.push_back(samples);
    }
    std::vector<uint8_t> written;
    std::vector<uint32_t> sampleCounts;
};

// The UI thread of a recording with sound, with the fake source: the
// dispatcher routes device messages to the device and sound blocks to the
// sound track, like the main dialog does.
class WaveCapture : public testing::Test {
protected:
    WaveCapture() : device(driver, queue), notify(queue) {
        queue.setDispatcher([this](const WindowMessage& m) -> intptr_t {
            if (m.target == WindowId::WaveWnd) return device.handleMessage(m);
            if (CZtWaveNotifyObj::isBlockMessage(m)) {
                // Taking the block out of the message also takes over its ownership, which passes
                // straight on to the track.
                track.writeAudioBlock(CZtWaveNotifyObj::takePostedBlock(m), queue);
            }
            return 0;
        });
        track.setOutput(&output);
    }
    // A test that ends while capturing still owns the buffers queued on the driver: stop the
    // capture so that they come back and are freed, as a recording's stop would.
    ~WaveCapture() override {
        if (device.isOpen()) {
            wave.stopCapture();
            device.closeDevice();
        }
        while (queue.dispatchPending() > 0) {
        }
        wave.clearBlocks();
    }

    void startWith(int rateHz, int bits, bool startNow) {
        wave.clearBlocks();
        ASSERT_TRUE(wave.setPcmFormat(rateHz, bits, 0));
        track.setFormat(wave.format());
        // The format has to be set before this call, because the buffer size is worked out from
        // it.
        started = wave.startCapture(&device, CWaveInDevice::bufferBytesFor(wave.format()), &notify,
                                    startNow);
    }

    std::vector<uint8_t> pattern(std::size_t count) {
        std::vector<uint8_t> bytes(count);
        // The counter carries on from call to call, so consecutive feeds form one sequence. As 7
        // and 256 share no factor, 256 bytes in a row are all different.
        for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(m_next++ * 7);
        return bytes;
    }

    void feedAndPump(const std::vector<uint8_t>& bytes) {
        // Only the bytes the driver accepted count as fed. While capture is paused it accepts
        // none, so the expected output does not grow.
        fed.insert(fed.end(), bytes.begin(),
                   bytes.begin() + driver.feed(bytes.data(), bytes.size()));
        // Dispatching repeats until a pass handles nothing, because a device message can lead to a
        // new message that carries the sound block.
        while (queue.dispatchPending() > 0) {
        }
    }

    // The declaration order matters: device and notify are constructed from the queue and the
    // driver, so these must be built first and destroyed last.
    MessageQueue queue;
    test::FakeWaveInDriver driver;
    CWaveInDevice device;
    CZtWaveNotifyObj notify;
    CWave wave;
    SoundTrack track;
    CollectingOutput output;
    std::vector<uint8_t> fed;
    bool started = false;

private:
    unsigned m_next = 0;
};

TEST_F(WaveCapture, QueuesEightBuffersOfTheRequestedSize) {
    startWith(22050, 16, true);
    ASSERT_TRUE(started);
    ASSERT_EQ(driver.queued.size(), 8u);
    EXPECT_EQ(driver.queued.front()->lengthBytes, 16384u);
    EXPECT_EQ(driver.queued.front()->wave, &wave);
    EXPECT_TRUE(driver.capturing);
}

TEST_F(WaveCapture, EveryFedByteReachesTheTrackInOrder) {
    startWith(11025, 8, true);
    // With buffers of 4096 bytes, 50000 bytes fill 12 of them (49152 bytes) and leave 848 in the
    // next, which come out only when capture stops.
    for (int i = 0; i < 5; ++i) feedAndPump(pattern(10000));
    // Full buffers come back and are replaced, so eight stay queued.
    EXPECT_EQ(driver.queued.size(), 8u);
    wave.stopCapture();
    device.closeDevice();
    EXPECT_EQ(output.written, fed);
    EXPECT_EQ(fed.size(), 50000u);
    EXPECT_TRUE(wave.blocks().empty());
    EXPECT_FALSE(device.isOpen());
}

TEST_F(WaveCapture, SixteenBitBlocksCountTwoBytesPerSample) {
    startWith(8000, 16, true);
    feedAndPump(pattern(4096));
    // The pause hands back a buffer that is not yet full, and the loop below then delivers it as a
    // block.
    device.pause();
    while (queue.dispatchPending() > 0) {
    }
    ASSERT_EQ(output.sampleCounts.size(), 1u);
    EXPECT_EQ(output.sampleCounts[0], 2048u);
    EXPECT_EQ(output.written.size(), 4096u);
    EXPECT_EQ(track.samplesWritten(), 2048u);
}

TEST_F(WaveCapture, PauseHandsBackThePartlyFilledBufferAndResumeGoesOn) {
    startWith(11025, 8, true);
    feedAndPump(pattern(1000));
    // 1000 bytes do not fill a buffer of 4096, so nothing has come back yet.
    EXPECT_TRUE(output.written.empty());
    device.pause();
    while (queue.dispatchPending() > 0) {
    }
    EXPECT_EQ(output.written.size(), 1000u);
    EXPECT_EQ(driver.queued.size(), 8u);
    // Nothing is captured while paused.
    feedAndPump(pattern(500));
    EXPECT_EQ(fed.size(), 1000u);
    device.resume();
    // These 5000 bytes fill one buffer and leave 904 in another, which stopCapture must still
    // deliver after the 1000 written earlier.
    feedAndPump(pattern(5000));
    wave.stopCapture();
    EXPECT_EQ(output.written, fed);
}

TEST_F(WaveCapture, StopWhilePausedWritesEveryQueuedBlock) {
    startWith(22050, 16, true);
    feedAndPump(pattern(20000));
    // Of the 20000 bytes, 16384 filled the first buffer and are written. The pause returns the
    // other 3616, and as the queue is not dispatched here, stopCapture has to write them.
    device.pause();
    wave.stopCapture();
    device.closeDevice();
    EXPECT_EQ(output.written, fed);
    // Empty buffers produce no block and no chunk.
    for (uint32_t samples : output.sampleCounts) EXPECT_GT(samples, 0u);
    EXPECT_TRUE(driver.queued.empty());
}

TEST_F(WaveCapture, DrainWritesSoundButLeavesOtherMessagesQueuedInOrder) {
    startWith(11025, 8, true);
    feedAndPump(pattern(3000));
    // Sound blocks are also posted to the main dialog as WM_TIMER, so the drain cannot go by
    // target and message number alone. It must recognise this frame message as a different one and
    // leave it in the queue.
    queue.post({WindowId::MainDialog, msg::WM_TIMER, msg::TimerFrameReady, 0});
    queue.post({WindowId::MainDialog, msg::WM_HOTKEY, 1, 0});
    wave.stopCapture();
    EXPECT_EQ(output.written, fed);
    WindowMessage first, second;
    ASSERT_TRUE(queue.peek(first, {}, MessageQueue::Peek::Remove));
    ASSERT_TRUE(queue.peek(second, {}, MessageQueue::Peek::Remove));
    EXPECT_EQ(first.message, msg::WM_TIMER);
    EXPECT_EQ(second.message, msg::WM_HOTKEY);
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(WaveCapture, DrainDoesNotQueueReplacements) {
    startWith(11025, 8, true);
    feedAndPump(pattern(3000));
    const auto addedBefore = driver.added.size();
    wave.stopCapture();
    // During normal capture a returned buffer is replaced by a new one. While stopping, the
    // buffers must only come back.
    EXPECT_EQ(driver.added.size(), addedBefore);
    EXPECT_EQ(device.bufferLengthBytes(), 0);
}

TEST_F(WaveCapture, StartedPausedCapturesFromTheFirstResume) {
    startWith(11025, 8, false);
    ASSERT_TRUE(started);
    feedAndPump(pattern(100));
    EXPECT_TRUE(fed.empty());
    device.resume();
    feedAndPump(pattern(100));
    wave.stopCapture();
    EXPECT_EQ(output.written, fed);
    EXPECT_EQ(fed.size(), 100u);
}

TEST_F(WaveCapture, NoServerGivesNoSoundAndNoFailureBeyondTheResult) {
    driver.serverReachable = false;
    startWith(22050, 16, true);
    EXPECT_FALSE(started);
    // Every call a recording makes later must be harmless on a device that never opened, and
    // closing it still reports success.
    device.pause();
    device.resume();
    wave.stopCapture();
    EXPECT_TRUE(device.closeDevice());
    EXPECT_TRUE(output.written.empty());
}

TEST_F(WaveCapture, RefusedFormatGivesNoSound) {
    driver.refusedBits = 16;
    startWith(44100, 16, true);
    EXPECT_FALSE(started);
    EXPECT_FALSE(device.isOpen());
    wave.stopCapture();
    EXPECT_TRUE(output.written.empty());
}

TEST_F(WaveCapture, RefusedBufferFailsTheStartButKeepsWhatIsQueued) {
    driver.refuseBuffers = true;
    startWith(11025, 8, true);
    EXPECT_FALSE(started);
    // A failed start is still followed by stop and close, and the device must end up closed.
    wave.stopCapture();
    device.closeDevice();
    EXPECT_FALSE(device.isOpen());
}

TEST_F(WaveCapture, TheDeviceIsReusedByTheNextRecording) {
    startWith(11025, 8, true);
    feedAndPump(pattern(5000));
    wave.stopCapture();
    device.closeDevice();
    // The output is not cleared between recordings, so the second one is measured as growth beyond
    // this size.
    const auto firstSize = output.written.size();
    startWith(44100, 16, true);
    ASSERT_TRUE(started);
    EXPECT_EQ(driver.queued.front()->lengthBytes, 32768u);
    feedAndPump(pattern(40000));
    wave.stopCapture();
    device.closeDevice();
    EXPECT_EQ(driver.opens, 2);
    EXPECT_EQ(output.written.size() - firstSize, 40000u);
}

TEST(CZtWaveNotifyObj, TakesTheNotifiedBlockEvenWhenAnOlderOneLeads) {
    MessageQueue queue;
    CZtWaveNotifyObj notify(queue);
    CWave wave;
    ASSERT_TRUE(wave.setPcmFormat(11025, 8, 100));  // leaves an empty block at the head
    CWaveBlock* fresh =
        wave.blocks().append(std::make_unique<CWaveBlock>(CWaveBlock::allocateBuffer(10), 10, 10));
    notify.newData(&wave, fresh);
    // The block that remains is the empty one at the head. Taking the head instead of the notified
    // block would post the wrong sound.
    EXPECT_EQ(wave.blocks().size(), 1u);
    WindowMessage posted;
    ASSERT_TRUE(queue.peek(posted, {}, MessageQueue::Peek::Remove));
    auto block = CZtWaveNotifyObj::takePostedBlock(posted);
    EXPECT_EQ(block.get(), fresh);
    EXPECT_EQ(posted.target, WindowId::MainDialog);
    EXPECT_EQ(posted.message, msg::WM_TIMER);
}

TEST(CZtWaveNotifyObj, DeletesEmptyBlocksWithoutPosting) {
    MessageQueue queue;
    CZtWaveNotifyObj notify(queue);
    CWave wave;
    CWaveBlock* empty =
        wave.blocks().append(std::make_unique<CWaveBlock>(CWaveBlock::allocateBuffer(10), 10, 0));
    // The block is deleted in this call, so the pointer must not be used afterwards.
    notify.newData(&wave, empty);
    EXPECT_TRUE(wave.blocks().empty());
    EXPECT_EQ(queue.pendingCount(), 0u);
}

}  // namespace
}  // namespace zentrel
