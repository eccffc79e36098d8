#pragma once

#include <memory>
#include <vector>

#include "compressor/VideoCompressor.h"
#include "media/FourCC.h"

namespace zentrel::compressor {

// The machine's video compressors, each named by its handler FourCC. "DIB " is not among
// them: uncompressed frames need no compressor. Called from the user-interface thread.
class VideoCompressorService {
public:
    virtual ~VideoCompressorService() = default;

    // The compressors of a type, in a fixed order; only FourCCVideoCompressor ("vidc") has any.
    virtual std::vector<CompressorInfo> enumerate(FourCC type) const = 0;

    // Opens the compressor of that type and handler (case-insensitive); nullptr when the code
    // names no compressor here or its codec is missing, so the caller can report it cleanly.
    virtual std::unique_ptr<VideoCompressor> open(FourCC type, FourCC handler,
                                                  CompressorOpenMode mode) = 0;
};

}  // namespace zentrel::compressor
