#pragma once

// A compressor that passes frames through unchanged but takes its time: makes the frame writer
// fall behind the capture tick on purpose.

#include <chrono>
#include <thread>

#include "support/PlainCompressor.h"

namespace zentrel::engine::test {

class SlowCompressor : public PlainCompressor {
public:
    explicit SlowCompressor(std::chrono::milliseconds delay) : m_delay(delay) {}
    bool beginSequence(const BitmapInfo& input, int, int) override {
        m_format = input;
        return true;
    }
    std::optional<BitmapInfo> outputFormat(const BitmapInfo&) const override { return m_format; }
    std::optional<compressor::CompressedFrame> compressFrame(const uint8_t* bits) override {
        std::this_thread::sleep_for(m_delay);
        return compressor::CompressedFrame{bits, m_format.frameSizeBytes(), true};
    }
    void endSequence() override {}

private:
    std::chrono::milliseconds m_delay;
    BitmapInfo m_format;
};

// Offers the slow compressor under the handler "SLOW".
class SlowCompressorService : public PlainCompressorService {
public:
    static constexpr uint32_t Handler = makeFourCC("SLOW");
    explicit SlowCompressorService(std::chrono::milliseconds delay) : m_delay(delay) {}
    std::unique_ptr<compressor::VideoCompressor> open(FourCC, FourCC handler,
                                                      compressor::CompressorOpenMode) override {
        if (handler != Handler) return nullptr;
        return std::make_unique<SlowCompressor>(m_delay);
    }

private:
    std::chrono::milliseconds m_delay;
};

}  // namespace zentrel::engine::test
