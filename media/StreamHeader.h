#pragma once

#include <cstdint>

#include "media/FourCC.h"

namespace zentrel {

// The 56-byte header of one stream of a media file ("strh" payload), stored little-endian
// exactly as it sits in memory.
struct StreamHeader {
    FourCC type = 0;     // FourCCVideoStream or FourCCAudioStream
    FourCC handler = 0;  // compressor FourCC, FourCCDib when uncompressed
    std::uint32_t flags = 0;
    std::uint16_t priority = 0;
    std::uint16_t language = 0;
    std::uint32_t initialFrames = 0;
    std::uint32_t scale = 0;  // rate / scale = samples per second
    std::uint32_t rate = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;  // in samples (frames for video)
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t quality = 0;
    std::uint32_t sampleSize = 0;  // 0 when samples vary in size (video)
    struct {
        std::int16_t left = 0;
        std::int16_t top = 0;
        std::int16_t right = 0;
        std::int16_t bottom = 0;
    } frame;
};
static_assert(sizeof(StreamHeader) == 56);

}  // namespace zentrel
