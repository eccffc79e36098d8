#pragma once

#include <cstdint>
#include <memory>

namespace zentrel {

// One buffer of captured sound: the sample bytes (owned), the size the buffer
// was made for and the samples actually recorded into it.
class CWaveBlock {
public:
    CWaveBlock(std::unique_ptr<uint8_t[]> data, uint32_t bufferSizeBytes, uint32_t sampleCount);

    // Sample buffers get one eighth spare beyond their declared size, so a
    // device that overshoots by a little never writes past the allocation.
    static std::unique_ptr<uint8_t[]> allocateBuffer(uint32_t sizeBytes);
    static uint32_t allocatedSizeBytes(uint32_t sizeBytes) { return sizeBytes + sizeBytes / 8; }

    // Gives the block new samples (a block reused from a pool).
    void assign(std::unique_ptr<uint8_t[]> data, uint32_t bufferSizeBytes, uint32_t sampleCount) {
        m_data = std::move(data);
        m_bufferSizeBytes = bufferSizeBytes;
        m_sampleCount = sampleCount;
        m_captureTimeUs = -1;
    }
    // Takes the sample buffer out, leaving the block empty.
    std::unique_ptr<uint8_t[]> releaseData() {
        m_sampleCount = 0;
        return std::move(m_data);
    }

    uint8_t* data() { return m_data.get(); }
    const uint8_t* data() const { return m_data.get(); }
    uint32_t bufferSizeBytes() const { return m_bufferSizeBytes; }
    uint32_t sampleCount() const { return m_sampleCount; }
    // Steady-clock capture time of the first sample; -1 when not known.
    int64_t captureTimeUs() const { return m_captureTimeUs; }
    void setCaptureTimeUs(int64_t captureTimeUs) { m_captureTimeUs = captureTimeUs; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_bufferSizeBytes;
    uint32_t m_sampleCount;
    int64_t m_captureTimeUs = -1;
};

}  // namespace zentrel
