#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/BitmapInfo.h"

namespace zentrel::compressor::testing {

// Decodes compressed frames with libavcodec's own decoders, picked by the output format's
// compression code the way a player picks them, and hands back top-down bgr24 pictures.
class FrameDecoder {
public:
    using Picture = std::vector<std::uint8_t>;

    // Decodes packets[from..] with a fresh decoder, as a player does after seeking to `from`.
    // Empty result with error() set when the decoder refuses anything.
    static std::vector<Picture> decode(const BitmapInfo& format,
                                       const std::vector<std::vector<std::uint8_t>>& packets,
                                       std::size_t from, std::string& error);

    // Peak signal-to-noise ratio in dB of two pictures of equal size; 99 when identical.
    static double psnr(const Picture& a, const Picture& b);
};

}  // namespace zentrel::compressor::testing
