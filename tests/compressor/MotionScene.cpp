#include "MotionScene.h"

#include <algorithm>
#include <cmath>

#include "compressor/VideoCompressor.h"

namespace zentrel::compressor::testing {

MotionScene::MotionScene(int width, int height)
    : m_width(width),
      m_height(height),
      m_format(BitmapInfo::uncompressed(width, height, 24)),
      m_wave(1024) {
    for (int i = 0; i < 1024; ++i) {
        m_wave[i] = static_cast<int>(std::lround(127.0 * std::sin(i * 2 * M_PI / 1024)));
    }
}

void MotionScene::colourAt(int x, int y, int index, std::uint8_t bgr[3]) const {
    // 0 to 31, different for each pixel and frame.
    const int grain =
        static_cast<int>((static_cast<unsigned>(x) * 2654435761u ^
                          static_cast<unsigned>(y) * 40503u ^ static_cast<unsigned>(index) * 97u) >>
                         27);
    auto level = [&](int wave) {
        return static_cast<std::uint8_t>(std::clamp(128 + wave + grain - 16, 0, 255));
    };
    bgr[0] = level(m_wave[((x + y) * 2 + index * 41) & 1023]);
    bgr[1] = level(m_wave[(y * 5 - index * 17) & 1023]);
    bgr[2] = level(m_wave[(x * 3 + index * 29) & 1023]);
}

std::vector<std::uint8_t> MotionScene::frame(int index) const {
    const std::size_t stride = m_format.strideBytes();
    std::vector<std::uint8_t> pixels(m_format.frameSizeBytes() + InputPaddingBytes);
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(m_height - 1 - y) * stride;
        for (int x = 0; x < m_width; ++x) colourAt(x, y, index, row + x * 3);
    }
    return pixels;
}

std::vector<std::uint8_t> MotionScene::frameAsBgr24(int index) const {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(m_width) * m_height * 3);
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            colourAt(x, y, index, pixels.data() + (static_cast<std::size_t>(y) * m_width + x) * 3);
        }
    }
    return pixels;
}

}  // namespace zentrel::compressor::testing
