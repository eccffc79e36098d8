#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrel::compressor {

// Run-length coding of 8-bit palette frames in the BI_RLE8 form: rows in the DIB's memory order
// (bottom row first), runs and literal stretches within a row, end-of-line, end-of-bitmap and
// skip escapes. A delta frame skips the pixels equal to the previous frame, which the decoder
// keeps, so an idle screen costs two bytes a frame.
class Rle8Encoder {
public:
    // Output bytes a frame of this size can need at most; one buffer of it serves every frame.
    static std::size_t worstCaseSizeBytes(int width, int height);

    // Codes one frame; previous == nullptr makes a key frame that sets every pixel. Both frames
    // have the same stride. Returns the bytes written to output.
    static std::size_t encodeFrame(const std::uint8_t* pixels, const std::uint8_t* previous,
                                   std::size_t strideBytes, int width, int height,
                                   std::uint8_t* output);
};

}  // namespace zentrel::compressor
