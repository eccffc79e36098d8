#pragma once

#include <cstdint>
#include <vector>

#include "media/BitmapInfo.h"

namespace zentrel::compressor::testing {

// A picture in which every pixel changes every frame, as in full-screen video: colour waves
// that move, with a fine grain on top. 24-bit bottom-up DIB frames.
class MotionScene {
public:
    MotionScene(int width, int height);

    const BitmapInfo& format() const { return m_format; }
    // Frame `index` in the format's layout, followed by InputPaddingBytes.
    std::vector<std::uint8_t> frame(int index) const;
    // The same frame top-down as B,G,R bytes, unpadded.
    std::vector<std::uint8_t> frameAsBgr24(int index) const;

private:
    void colourAt(int x, int y, int index, std::uint8_t bgr[3]) const;

    int m_width;
    int m_height;
    BitmapInfo m_format;
    std::vector<int> m_wave;
};

}  // namespace zentrel::compressor::testing
