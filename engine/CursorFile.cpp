/*
 * Reads an Xcursor file into a straight-alpha ARGB image. load brings the whole file into memory;
 * parse checks the header, picks one image from the table of contents by nominal size and converts
 * its pixels. Positions and counts from the file are compared with the buffer size before the
 * bytes they lead to are read, and a failed check gives an empty optional.
 */
#include "engine/CursorFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace zentrel::engine {

namespace {

constexpr uint32_t Magic = 0x72756358;  // "Xcur" read little-endian
constexpr uint32_t ImageType = 0xFFFD0002;
// Nine 32-bit fields; the pixels follow directly.
constexpr uint32_t ImageHeaderBytes = 36;
constexpr uint32_t MaxSide = 0x7FFF;
constexpr uint32_t MaxTocEntries = 4096;  // far above any theme; bounds the scan of a bad file

// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

std::optional<CursorImage> CursorFile::load(const std::string& path, uint32_t preferredSize) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Cursor files are small; refuse anything that could not be one.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, which this rejects along with an empty file.
    if (size <= 0 || size > 64 * 1024 * 1024) return std::nullopt;
    in.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return parse(bytes.data(), bytes.size(), preferredSize);
}

std::optional<CursorImage> CursorFile::parse(const uint8_t* data, size_t sizeBytes,
                                             uint32_t preferredSize) {
    if (sizeBytes < 16 || u32(data) != Magic) return std::nullopt;
    const uint32_t headerBytes = u32(data + 4);
    const uint32_t tocCount = u32(data + 12);
    if (headerBytes < 16 || tocCount == 0 || tocCount > MaxTocEntries) return std::nullopt;
    // Summed in 64 bits: in 32 bits a header size of 0xFFFFFFF8 plus one 12-byte entry would wrap
    // to 4 and pass.
    if (uint64_t(headerBytes) + uint64_t(tocCount) * 12 > sizeBytes) return std::nullopt;

    // The nominal size nearest the preferred one; the first chunk of that size.
    std::optional<uint32_t> bestPosition;
    uint32_t bestDistance = UINT32_MAX;
    for (uint32_t i = 0; i < tocCount; ++i) {
        const uint8_t* entry = data + headerBytes + size_t(i) * 12;
        if (u32(entry) != ImageType) continue;
        const uint32_t nominal = u32(entry + 4);
        const uint32_t distance =
            nominal > preferredSize ? nominal - preferredSize : preferredSize - nominal;
        // Strictly less, so the earlier entry wins a tie: with 32 preferred, 24 and 40 are both 8
        // away and the first listed is taken.
        if (distance < bestDistance) {
            bestDistance = distance;
            bestPosition = u32(entry + 8);
        }
    }
    if (!bestPosition) return std::nullopt;
    const uint64_t at = *bestPosition;
    if (at + ImageHeaderBytes > sizeBytes) return std::nullopt;
    const uint8_t* chunk = data + at;
    if (u32(chunk) != ImageHeaderBytes || u32(chunk + 4) != ImageType) return std::nullopt;
    const uint32_t width = u32(chunk + 16);
    const uint32_t height = u32(chunk + 20);
    const uint32_t hotX = u32(chunk + 24);
    const uint32_t hotY = u32(chunk + 28);
    // The side limit also makes the conversions to int32_t below lossless.
    if (width == 0 || height == 0 || width > MaxSide || height > MaxSide || hotX > width ||
        hotY > height) {
        return std::nullopt;
    }
    const uint64_t pixels = uint64_t(width) * height;
    // Tested before the resize, so a short file claiming a huge image causes no large allocation.
    if (at + ImageHeaderBytes + pixels * 4 > sizeBytes) return std::nullopt;

    CursorImage image;
    image.width = int32_t(width);
    image.height = int32_t(height);
    image.hotX = int32_t(hotX);
    image.hotY = int32_t(hotY);
    image.argb.resize(size_t(pixels));
    const uint8_t* p = chunk + ImageHeaderBytes;
    for (size_t i = 0; i < image.argb.size(); ++i, p += 4) {
        uint32_t v = u32(p);
        // Stored premultiplied; the overlay blends straight alpha.
        const uint32_t a = v >> 24;
        // Alpha 0 would divide by zero, and at 255 both forms are equal, so these pixels are kept
        // as stored.
        if (a != 0 && a != 255) {
            // Rounded to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The cap handles
            // a colour above its alpha: 200 at alpha 100 would give 510.
            auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
            v = a << 24 | un((v >> 16) & 255) << 16 | un((v >> 8) & 255) << 8 | un(v & 255);
        }
        image.argb[i] = v;
    }
    return image;
}

}  // namespace zentrel::engine
