#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zentrel::engine {

// One compressed frame; `data` stays valid until the next compressFrame call.
struct CompressedFrame {
    const uint8_t* data = nullptr;
    size_t sizeBytes = 0;
    bool keyFrame = false;
};

// One open compressor, used for one sequence. UI thread only.
class VideoCompressor {
public:
    virtual ~VideoCompressor() = default;

    // Starts sequential compression of frames in `inputFormat` (a BITMAPINFO: header plus
    // colour table). `quality` is 0..10000, `keyFrameRate` a frame interval. False on failure.
    virtual bool beginSequence(const std::vector<uint8_t>& inputFormat, int32_t quality,
                               int32_t keyFrameRate) = 0;

    // The BITMAPINFO of the compressed frames; valid after beginSequence.
    virtual std::vector<uint8_t> outputFormat() = 0;

    // Compresses one frame of the input format; nullopt when the compressor gave no data.
    virtual std::optional<CompressedFrame> compressFrame(const uint8_t* bits, size_t sizeBytes,
                                                         size_t limitBytes) = 0;

    virtual void endSequence() = 0;
};

// How a compressor is opened: the fast mode first, the ordinary mode when that is refused.
enum class CompressorOpenMode { FastCompress = 1, Compress = 2 };

// The installed compressors, each named by its four-character code. UI thread only.
class VideoCompressorService {
public:
    virtual ~VideoCompressorService() = default;
    virtual std::unique_ptr<VideoCompressor> open(uint32_t fourcc, CompressorOpenMode mode) = 0;
};

}  // namespace zentrel::engine
