/*
 * Lets the recorder's compressor interface drive the program's compressor service. open wraps the
 * inner compressor in an adapter that translates formats between bytes and BitmapInfo, and frames
 * between the two frame types. beginSequence has to succeed before outputFormat is asked, because
 * the answer depends on the input format stored there.
 */
#include "engine/CompressorServiceAdapter.h"

namespace zentrel::engine {

namespace {

class AdaptedCompressor : public VideoCompressor {
public:
    explicit AdaptedCompressor(std::unique_ptr<compressor::VideoCompressor> inner)
        : m_inner(std::move(inner)) {}

    bool beginSequence(const std::vector<uint8_t>& inputFormat, int32_t quality,
                       int32_t keyFrameRate) override {
        const auto input = BitmapInfo::fromBytes(inputFormat);
        // Bytes that do not parse, or a format the codec refuses, end here with m_input unchanged
        // and no sequence begun.
        if (!input || !m_inner->acceptsInput(*input)) return false;
        m_input = *input;
        return m_inner->beginSequence(*input, quality, keyFrameRate);
    }

    std::vector<uint8_t> outputFormat() override {
        const auto format = m_inner->outputFormat(m_input);
        // An empty vector tells the caller that there is no output format.
        return format ? format->toBytes() : std::vector<uint8_t>{};
    }

    // The two sizes are ignored: the inner call takes only the pixels.
    std::optional<CompressedFrame> compressFrame(const uint8_t* bits, size_t, size_t) override {
        const auto frame = m_inner->compressFrame(bits);
        if (!frame) return std::nullopt;
        return CompressedFrame{frame->data, frame->sizeBytes, frame->keyFrame};
    }

    void endSequence() override { m_inner->endSequence(); }

    bool changePalette(std::span<const uint8_t> colourTable) override {
        return m_inner->changePalette(colourTable);
    }

private:
    std::unique_ptr<compressor::VideoCompressor> m_inner;
    BitmapInfo m_input;
};

}  // namespace

std::unique_ptr<VideoCompressor> CompressorServiceAdapter::open(uint32_t fourcc,
                                                                CompressorOpenMode mode) {
    // Any mode other than FastCompress is opened as Compress.
    const auto innerMode = mode == CompressorOpenMode::FastCompress
                               ? compressor::CompressorOpenMode::FastCompress
                               : compressor::CompressorOpenMode::Compress;
    auto inner = m_service.open(FourCCVideoCompressor, fourcc, innerMode);
    if (!inner) return nullptr;
    return std::make_unique<AdaptedCompressor>(std::move(inner));
}

}  // namespace zentrel::engine
