#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compressor/MsVideo1Encoder.h"
#include "compressor/OptionlessCompressor.h"

namespace zentrel::compressor {

// The "MSVC" compressor: MS Video 1 in its 16-bit form, coded by our own block coder. Takes
// 8-bit palette, 5-5-5, 24- and 32-bit frames whose width and height are multiples of 4. The
// quality sets how far a block may stray before a costlier kind of block is spent on it; key
// frames follow the key-frame rate and the frames between them skip what has not changed.
// Bands of block rows are coded at once on the process's pixel work pool. Owned and driven by
// one thread (the recorder's), like every compressor.
class MsVideo1Compressor : public OptionlessCompressor {
public:
    static constexpr FourCC Handler = makeFourCC("MSVC");
    static constexpr FourCC Compression = makeFourCC("CRAM");

    // threads: how many threads code a frame at most, the caller's included; 0 picks from the
    // machine's cores and the frame height.
    explicit MsVideo1Compressor(CompressorOpenMode mode, int threads = 0);
    ~MsVideo1Compressor() override;

    static CompressorInfo describe();

    CompressorInfo info() const override { return describe(); }
    bool acceptsInput(const BitmapInfo& input) const override;
    std::optional<BitmapInfo> outputFormat(const BitmapInfo& input) const override;
    bool beginSequence(const BitmapInfo& input, int quality, int keyFrameRate) override;
    std::optional<CompressedFrame> compressFrame(const std::uint8_t* bits) override;
    bool changePalette(std::span<const std::uint8_t> colourTable) override;
    void endSequence() override;

    // The threads the running sequence asks of the pool for each frame, the caller's included:
    // what the frame's bands are cut for. With the pool busy, fewer code them.
    int threadCount() const { return m_threadCount; }

private:
    struct BandSlot {
        int firstRow = 0;
        int endRow = 0;
        std::vector<std::uint8_t> body;
        std::vector<std::uint16_t> scratch;
        MsVideo1Encoder::Band result;
    };

    static void codeBand(void* self, int band);
    void takePalette(std::span<const std::uint8_t> colourTable);

    CompressorOpenMode m_mode;
    int m_requestedThreads;
    int m_threadCount = 0;
    bool m_running = false;
    BitmapInfo m_input;
    int m_keyFrameRate = 0;
    std::int64_t m_frameIndex = 0;
    int m_price = 0;
    std::unique_ptr<MsVideo1Encoder> m_encoder;
    std::uint16_t m_palette[256] = {};
    // What the bands of the frame being coded read; set before the pool runs them.
    MsVideo1Source m_source;
    bool m_keyFrame = false;
    std::vector<BandSlot> m_bands;
    std::vector<MsVideo1Encoder::Band> m_results;
    std::vector<const std::uint8_t*> m_bodies;
    std::vector<std::uint8_t> m_output;
};

}  // namespace zentrel::compressor
