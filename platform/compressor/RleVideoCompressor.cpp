#include "compressor/RleVideoCompressor.h"

#include <cstring>

#include "compressor/Rle8Encoder.h"

namespace zentrel::compressor {

CompressorInfo RleVideoCompressor::describe() {
    CompressorInfo info;
    info.handler = Handler;
    info.name = "MS RLE";
    info.description = "Microsoft RLE";
    info.configurable = false;
    return info;
}

bool RleVideoCompressor::acceptsInput(const BitmapInfo& input) const {
    return input.header.compression == BitmapRgb && input.header.bitCount == 8 &&
           input.header.width > 0 && input.header.height > 0;
}

std::optional<BitmapInfo> RleVideoCompressor::outputFormat(const BitmapInfo& input) const {
    if (!acceptsInput(input)) return std::nullopt;
    // While a sequence of this size runs, its colour table is the one in effect.
    const bool running = m_running && input.header.width == m_input.header.width &&
                         input.header.height == m_input.header.height;
    const BitmapInfo& source = running ? m_input : input;
    BitmapInfo output;
    output.header = input.header;
    output.header.sizeBytes = 40;
    output.header.compression = BitmapRle8;
    output.header.imageSizeBytes = static_cast<std::uint32_t>(input.frameSizeBytes());
    const std::size_t colours =
        std::min<std::size_t>(source.colourCount(), source.trailer.size() / 4);
    output.header.coloursUsed = static_cast<std::uint32_t>(colours);
    output.trailer.assign(source.trailer.begin(), source.trailer.begin() + colours * 4);
    return output;
}

bool RleVideoCompressor::beginSequence(const BitmapInfo& input, int, int keyFrameRate) {
    endSequence();
    if (m_mode == CompressorOpenMode::Query) {
        m_lastError = "opened for querying only";
        return false;
    }
    if (!acceptsInput(input)) {
        m_lastError = "only 8-bit palette frames can be run-length coded";
        return false;
    }
    m_input = input;
    m_keyFrameRate = keyFrameRate;
    m_frameIndex = 0;
    m_previous.assign(input.frameSizeBytes(), 0);
    m_output.resize(Rle8Encoder::worstCaseSizeBytes(input.header.width, input.header.height));
    m_running = true;
    return true;
}

std::optional<CompressedFrame> RleVideoCompressor::compressFrame(const std::uint8_t* bits) {
    if (!m_running) {
        m_lastError = "no sequence";
        return std::nullopt;
    }
    const bool key = isKeyFrameAt(m_frameIndex, m_keyFrameRate);
    ++m_frameIndex;
    const std::size_t size =
        Rle8Encoder::encodeFrame(bits, key ? nullptr : m_previous.data(), m_input.strideBytes(),
                                 m_input.header.width, m_input.header.height, m_output.data());
    // Only a delta frame looks back; before a key frame the copy would be wasted.
    if (!isKeyFrameAt(m_frameIndex, m_keyFrameRate))
        std::memcpy(m_previous.data(), bits, m_previous.size());
    CompressedFrame frame;
    frame.data = m_output.data();
    frame.sizeBytes = size;
    frame.keyFrame = key;
    return frame;
}

bool RleVideoCompressor::changePalette(std::span<const std::uint8_t> colourTable) {
    if (!m_running) {
        m_lastError = "no sequence";
        return false;
    }
    // The coded frames hold palette indices only; the new colours travel in the stream's
    // format, which outputFormat() now reports.
    m_input.trailer.assign(colourTable.begin(), colourTable.end());
    return true;
}

void RleVideoCompressor::endSequence() {
    m_running = false;
}

}  // namespace zentrel::compressor
