#pragma once

// A compressor that passes frames through unchanged but takes its time: makes the frame writer
// fall behind the capture tick on purpose.

#include <chrono>
#include <thread>

#include "engine/VideoCompressorService.h"

namespace zentrel::engine::test {

class SlowCompressor : public VideoCompressor {
public:
    explicit SlowCompressor(std::chrono::milliseconds delay) : m_delay(delay) {}
    bool beginSequence(const std::vector<uint8_t>& inputFormat, int32_t, int32_t) override {
        m_format = inputFormat;
        return true;
    }
    std::vector<uint8_t> outputFormat() override { return m_format; }
    std::optional<CompressedFrame> compressFrame(const uint8_t* bits, size_t sizeBytes,
                                                 size_t) override {
        std::this_thread::sleep_for(m_delay);
        return CompressedFrame{bits, sizeBytes, true};
    }
    void endSequence() override {}

private:
    std::chrono::milliseconds m_delay;
    std::vector<uint8_t> m_format;
};

// Offers the slow compressor under the handler "SLOW".
class SlowCompressorService : public VideoCompressorService {
public:
    static constexpr uint32_t Handler = makeFourCC("SLOW");
    explicit SlowCompressorService(std::chrono::milliseconds delay) : m_delay(delay) {}
    std::unique_ptr<VideoCompressor> open(uint32_t fourcc, CompressorOpenMode) override {
        if (fourcc != Handler) return nullptr;
        return std::make_unique<SlowCompressor>(m_delay);
    }

private:
    std::chrono::milliseconds m_delay;
};

}  // namespace zentrel::engine::test
