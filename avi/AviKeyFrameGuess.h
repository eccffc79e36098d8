#pragma once

#include <cstddef>
#include <cstdint>

#include "avi/AviTypes.h"

namespace zentrel {

// Tells whether a video frame of a cut-off recording was written as a key frame, for the
// indexes that the recording never wrote. Where the coded frame says so itself (H.264 IDR
// slices, MPEG-4 I-VOPs, the ZMBV key flag, intra-only and uncompressed formats) that decides;
// for the others the compressor made every `interval`-th frame a key frame, counted over the
// frames it coded (empty chunks are dropped frames that never reached it).
class AviKeyFrameGuess {
public:
    // Bytes of a frame's start that the guess looks at.
    static constexpr std::size_t LeadBytes = 4096;

    // `compression`: the format's compression FourCC (0 uncompressed); `lead`: the first
    // min(LeadBytes, sizeBytes) bytes of the frame; `codedIndex`: the frame's number among the
    // non-empty frames, from 0; `interval`: the key frame interval (0 or less: the first only).
    static bool isKeyFrame(FourCC compression, const std::uint8_t* lead, std::size_t leadBytes,
                           std::uint32_t sizeBytes, std::int64_t codedIndex, std::int32_t interval);
};

}  // namespace zentrel
