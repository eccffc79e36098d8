#pragma once

#include <cstdint>
#include <vector>

#include "compressor/OptionlessCompressor.h"

namespace zentrel::compressor {

// The "MRLE" compressor: BI_RLE8 for 8-bit palette screens, which libavcodec cannot encode.
// Lossless, so the quality is ignored; key frames follow the key-frame rate and the frames
// between them code only what changed. Owned and used by one thread (the UI thread).
class RleVideoCompressor : public OptionlessCompressor {
public:
    static constexpr FourCC Handler = makeFourCC("MRLE");

    explicit RleVideoCompressor(CompressorOpenMode mode) : m_mode(mode) {}

    static CompressorInfo describe();

    CompressorInfo info() const override { return describe(); }
    bool acceptsInput(const BitmapInfo& input) const override;
    std::optional<BitmapInfo> outputFormat(const BitmapInfo& input) const override;
    bool beginSequence(const BitmapInfo& input, int quality, int keyFrameRate) override;
    std::optional<CompressedFrame> compressFrame(const std::uint8_t* bits) override;
    bool changePalette(std::span<const std::uint8_t> colourTable) override;
    void endSequence() override;

private:
    CompressorOpenMode m_mode;
    bool m_running = false;
    BitmapInfo m_input;
    int m_keyFrameRate = 0;
    std::int64_t m_frameIndex = 0;
    std::vector<std::uint8_t> m_previous;
    std::vector<std::uint8_t> m_output;
};

}  // namespace zentrel::compressor
