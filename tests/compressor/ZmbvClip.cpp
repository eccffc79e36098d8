#include "ZmbvClip.h"

#include <cstring>

#include "DesktopScene.h"
#include "MotionScene.h"
#include "compressor/VideoCompressor.h"

namespace zentrel::compressor::testing {

std::vector<std::uint8_t> dibAsBgr24(const BitmapInfo& format, const std::uint8_t* pixels) {
    const int width = format.header.width;
    const int height = format.header.height;
    const int bits = format.header.bitCount;
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
    auto widen = [](int v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); };
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row =
            pixels + static_cast<std::size_t>(height - 1 - y) * format.strideBytes();
        for (int x = 0; x < width; ++x) {
            std::uint8_t* to = bgr.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            if (bits == 8) {
                std::memcpy(to, format.trailer.data() + row[x] * 4, 3);
            } else if (bits == 16) {
                const int word = row[2 * x] | row[2 * x + 1] << 8;
                to[0] = widen(word & 31), to[1] = widen(word >> 5 & 31),
                to[2] = widen(word >> 10 & 31);
            } else {
                std::memcpy(to, row + 4 * x, 3);
            }
        }
    }
    return bgr;
}

namespace {

// A top-down B, G, R picture as a DIB of 16 or 32 bits.
std::vector<std::uint8_t> dibOf(const BitmapInfo& format, const std::vector<std::uint8_t>& bgr) {
    const int width = format.header.width;
    const int height = format.header.height;
    std::vector<std::uint8_t> dib(format.frameSizeBytes() + InputPaddingBytes, 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row =
            dib.data() + static_cast<std::size_t>(height - 1 - y) * format.strideBytes();
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* from = bgr.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            if (format.header.bitCount == 16) {
                const int word = (from[2] >> 3) << 10 | (from[1] >> 3) << 5 | from[0] >> 3;
                row[2 * x] = static_cast<std::uint8_t>(word);
                row[2 * x + 1] = static_cast<std::uint8_t>(word >> 8);
            } else {
                std::memcpy(row + 4 * x, from, 3);
                row[4 * x + 3] = 0xA5;
            }
        }
    }
    return dib;
}

}  // namespace

ZmbvClip makeZmbvClip(ZmbvContent content, int width, int height, int bitCount, int frameCount) {
    ZmbvClip clip;
    DesktopScene screen(width, height, bitCount);
    clip.format = screen.format();
    BitmapInfo current = clip.format;  // with the colour table in effect
    clip.paletteChanges.resize(static_cast<std::size_t>(frameCount));
    const std::size_t stride = clip.format.strideBytes();
    const std::size_t pixelBytes = static_cast<std::size_t>(bitCount / 8);
    const std::vector<std::uint8_t> page = screen.frame(0);
    const MotionScene motion(width, height);
    for (int i = 0; i < frameCount; ++i) {
        std::vector<std::uint8_t> frame;
        switch (content) {
            case ZmbvContent::PaletteChange:
                if (i == frameCount / 2) {
                    screen.invertPalette();
                    current = screen.format();
                    clip.paletteChanges[static_cast<std::size_t>(i)] = current.trailer;
                }
                [[fallthrough]];
            case ZmbvContent::Screen:
                frame = screen.frame(i);
                frame.resize(current.frameSizeBytes() + InputPaddingBytes, 0);
                break;
            case ZmbvContent::Scrolling: {
                // Up by 3 rows and left by one pixel a frame, wrapping round.
                frame.assign(clip.format.frameSizeBytes() + InputPaddingBytes, 0);
                const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelBytes;
                const std::size_t shift = static_cast<std::size_t>(i % width) * pixelBytes;
                for (int y = 0; y < height; ++y) {
                    // DIB rows run bottom-up: top-down row y is DIB row height - 1 - y.
                    const int from = (y + 3 * i) % height;
                    const std::uint8_t* source =
                        page.data() + static_cast<std::size_t>(height - 1 - from) * stride;
                    std::uint8_t* to =
                        frame.data() + static_cast<std::size_t>(height - 1 - y) * stride;
                    std::memcpy(to, source + shift, rowBytes - shift);
                    std::memcpy(to + rowBytes - shift, source, shift);
                }
                break;
            }
            case ZmbvContent::Moving:
                if (bitCount == 8) {
                    // Every index changes every frame.
                    frame.assign(clip.format.frameSizeBytes() + InputPaddingBytes, 0);
                    for (int y = 0; y < height; ++y) {
                        for (int x = 0; x < width; ++x) {
                            frame[static_cast<std::size_t>(y) * stride + x] =
                                static_cast<std::uint8_t>(
                                    (static_cast<unsigned>(x * 7 + y * 3 + i * 5) * 2654435761u) >>
                                    24);
                        }
                    }
                } else {
                    frame = dibOf(clip.format, motion.frameAsBgr24(i));
                }
                break;
        }
        clip.expected.push_back(dibAsBgr24(current, frame.data()));
        clip.frames.push_back(std::move(frame));
    }
    return clip;
}

}  // namespace zentrel::compressor::testing
