#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compressor/OptionlessCompressor.h"
#include "compressor/ZmbvEncoder.h"

namespace zentrel::compressor {

// The "ZMBV" compressor: Zip Motion Blocks Video, coded by our own block coder and deflated in
// bands on the process's pixel work pool. Lossless: takes 8-bit palette, 5-5-5 and 32-bit
// frames of any size and ignores the quality; key frames follow the key-frame rate, and the
// frames between them send only the blocks that changed, or where they moved from. Owned and
// driven by one thread (the recorder's), like every compressor.
class ZmbvCompressor : public OptionlessCompressor {
public:
    static constexpr FourCC Handler = makeFourCC("ZMBV");
    static constexpr FourCC Compression = makeFourCC("ZMBV");

    // threads: how many threads code a frame at most, the caller's included; 0 picks from the
    // machine's cores.
    explicit ZmbvCompressor(CompressorOpenMode mode, int threads = 0);
    ~ZmbvCompressor() override;

    static CompressorInfo describe();

    CompressorInfo info() const override { return describe(); }
    bool acceptsInput(const BitmapInfo& input) const override;
    std::optional<BitmapInfo> outputFormat(const BitmapInfo& input) const override;
    bool beginSequence(const BitmapInfo& input, int quality, int keyFrameRate) override;
    std::optional<CompressedFrame> compressFrame(const std::uint8_t* bits) override;
    bool changePalette(std::span<const std::uint8_t> colourTable) override;
    void endSequence() override;

    // The threads the running sequence asks of the pool for each step of a frame, the
    // caller's included. With the pool busy, fewer do the work.
    int threadCount() const { return m_threadCount; }

private:
    static void codeRows(void* self, int band);
    static void deflateBand(void* self, int band);
    void takePalette(std::span<const std::uint8_t> colourTable);

    CompressorOpenMode m_mode;
    int m_requestedThreads;
    int m_threadCount = 0;
    bool m_running = false;
    BitmapInfo m_input;
    int m_keyFrameRate = 0;
    std::int64_t m_frameIndex = 0;
    std::unique_ptr<ZmbvEncoder> m_encoder;
    std::uint8_t m_palette[768] = {};  // R, G, B per colour
    std::vector<std::uint8_t> m_output;
};

}  // namespace zentrel::compressor
