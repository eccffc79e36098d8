/*
 * Stands in for a sound input so that tests decide when sound arrives and which calls fail.
 * Buffers accepted by addBuffer wait in a queue, feed copies bytes into the front one, and each
 * buffer leaves through handBack to the callback given to open. Samples are taken only between
 * start and stop or reset, and the public fields switch failures on or show what was asked.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "audio/WaveInDriver.h"

namespace zentrel::test {

// A sound input that records what it is asked to do and fills its queued
// buffers only when the test feeds it samples.
class FakeWaveInDriver : public WaveInDriver {
public:
    bool queryFormat(const WaveFormat& format) override {
        return refusedBits != format.bitsPerSample;
    }
    bool open(const WaveFormat& format, BufferDone done) override {
        if (!serverReachable || !queryFormat(format)) return false;
        m_done = std::move(done);
        m_open = true;
        ++opens;
        return true;
    }
    bool isOpen() const override { return m_open; }
    bool addBuffer(std::unique_ptr<WaveBuffer> buffer) override {
        if (!m_open || refuseBuffers) return false;
        // The length is read before the move empties the pointer; a refused buffer is destroyed
        // with the parameter.
        added.push_back(buffer->lengthBytes);
        queued.push_back(std::move(buffer));
        return true;
    }
    bool start() override {
        if (!m_open) return false;
        capturing = true;
        return true;
    }
    void stop() override {
        capturing = false;
        // Full buffers leave during feed, so only the front one can be partly filled; untouched
        // buffers stay queued for another start.
        if (!queued.empty() && queued.front()->recordedBytes > 0) handBack();
    }
    void reset() override {
        capturing = false;
        while (!queued.empty()) handBack();
    }
    void close() override {
        reset();
        m_open = false;
    }
    int interruptions() const override { return serverLosses; }

    // Feeds bytes of captured sound; returns how many found a buffer.
    std::size_t feed(const uint8_t* bytes, std::size_t count) {
        std::size_t taken = 0;
        // With two 4-byte buffers queued, feeding 6 bytes hands back the first and leaves 2 in the
        // second; with one, it returns 4.
        while (capturing && taken < count && !queued.empty()) {
            WaveBuffer& buffer = *queued.front();
            const std::size_t n =
                std::min<std::size_t>(count - taken, buffer.lengthBytes - buffer.recordedBytes);
            if (buffer.recordedBytes == 0) buffer.captureTimeUs = nextCaptureTimeUs;
            std::memcpy(buffer.data.get() + buffer.recordedBytes, bytes + taken, n);
            buffer.recordedBytes += static_cast<uint32_t>(n);
            taken += n;
            if (buffer.recordedBytes == buffer.lengthBytes) handBack();
        }
        return taken;
    }

    // The queue must not be empty. The buffer is popped before the callback runs, so the callback
    // can queue another.
    void handBack() {
        std::unique_ptr<WaveBuffer> buffer = std::move(queued.front());
        queued.pop_front();
        m_done(std::move(buffer));
    }

    bool serverReachable = true;
    int refusedBits = 0;
    bool refuseBuffers = false;
    bool capturing = false;
    int opens = 0;
    // Capture time given to the next buffer begun (-1: the input has no timing).
    int64_t nextCaptureTimeUs = -1;
    int serverLosses = 0;
    std::deque<std::unique_ptr<WaveBuffer>> queued;
    std::deque<uint32_t> added;

private:
    BufferDone m_done;
    bool m_open = false;
};

}  // namespace zentrel::test
