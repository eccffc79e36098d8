/*
 * Lays out a cursor file in memory, with numbers in little-endian order, and can save it to a
 * path. A 16-byte header comes first, then a 12-byte table entry per frame, then the image chunks
 * in the same order. The table precedes the chunks it points to, so their positions are worked out
 * ahead from the frame sizes.
 */
#pragma once

// Builds cursor files in the themes' Xcursor format for tests.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace zentrel::engine::test {

struct XcursorFrame {
    uint32_t nominal;
    uint32_t width, height, hotX, hotY;
    uint32_t argb;  // every pixel (premultiplied, as stored)
};

inline std::vector<uint8_t> xcursorBytes(const std::vector<XcursorFrame>& frames) {
    std::vector<uint8_t> out;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    put(0x72756358);
    put(16);
    put(0x10000);
    put(uint32_t(frames.size()));
    // Two frames put the first chunk at 16 + 24 = 40; if that one is 2x2, the second starts at 40
    // + 36 + 16 = 92.
    uint32_t position = 16 + 12 * uint32_t(frames.size());
    for (const XcursorFrame& f : frames) {
        put(0xFFFD0002);
        put(f.nominal);
        put(position);
        position += 36 + 4 * f.width * f.height;
    }
    for (const XcursorFrame& f : frames) {
        put(36);
        put(0xFFFD0002);
        put(f.nominal);
        put(1);
        put(f.width);
        put(f.height);
        put(f.hotX);
        put(f.hotY);
        put(0);
        for (uint32_t i = 0; i < f.width * f.height; ++i) put(f.argb);
    }
    return out;
}

inline void writeXcursor(const std::string& path, const std::vector<XcursorFrame>& frames) {
    const std::vector<uint8_t> bytes = xcursorBytes(frames);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace zentrel::engine::test
