#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "media/PaletteEntry.h"

static_assert(std::endian::native == std::endian::little,
              "bitmap formats are stored straight from memory and must be little-endian");

namespace zentrel {

// Compression values of uncompressed and run-length coded 8-bit frames; any other value is the
// FourCC of a codec.
inline constexpr std::uint32_t BitmapRgb = 0;
inline constexpr std::uint32_t BitmapRle8 = 1;

// The 40-byte header of a device-independent bitmap, in the little-endian layout that video
// stream formats store; a colour table or a codec's extra data may follow it.
struct BitmapInfoHeader {
    std::uint32_t sizeBytes = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;  // positive: rows stored bottom-up
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = BitmapRgb;
    std::uint32_t imageSizeBytes = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t coloursImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// Bytes of one row of an uncompressed frame: rows are padded to 4 bytes.
constexpr std::size_t bitmapRowBytes(std::int32_t width, std::int32_t bitCount) {
    const std::size_t bits =
        static_cast<std::size_t>(width > 0 ? width : 0) * static_cast<std::size_t>(bitCount);
    return (bits / 8 + 3) / 4 * 4;
}

// A bitmap format: the header and what follows it, the colour table (4 bytes per entry:
// blue, green, red, reserved) for palette formats or the codec's extra data otherwise.
class BitmapInfo {
public:
    BitmapInfoHeader header;
    std::vector<std::uint8_t> trailer;

    // An uncompressed bottom-up bitmap of the given depth; palette depths get a grey ramp
    // until the caller fills the colour table.
    static BitmapInfo uncompressed(int width, int height, int bitCount) {
        BitmapInfo info;
        info.header.width = width;
        info.header.height = height;
        info.header.bitCount = static_cast<std::uint16_t>(bitCount);
        info.header.compression = BitmapRgb;
        info.header.imageSizeBytes = static_cast<std::uint32_t>(info.frameSizeBytes());
        if (bitCount <= 8) {
            const std::size_t count = std::size_t{1} << bitCount;
            info.header.coloursUsed = static_cast<std::uint32_t>(count);
            info.trailer.resize(count * 4);
            for (std::size_t i = 0; i < count; ++i) {
                const auto grey = static_cast<std::uint8_t>(i * 255 / (count - 1));
                info.trailer[i * 4 + 0] = grey;
                info.trailer[i * 4 + 1] = grey;
                info.trailer[i * 4 + 2] = grey;
            }
        }
        return info;
    }

    // An uncompressed format whose trailer is exactly `colours`, with the image size given.
    static BitmapInfo withColours(int width, int height, int bitCount,
                                  std::span<const PaletteEntry> colours,
                                  std::uint32_t imageSizeBytes) {
        BitmapInfo info;
        info.header.width = width;
        info.header.height = height;
        info.header.bitCount = static_cast<std::uint16_t>(bitCount);
        info.header.imageSizeBytes = imageSizeBytes;
        info.header.coloursUsed = static_cast<std::uint32_t>(colours.size());
        info.trailer.resize(colours.size() * sizeof(PaletteEntry));
        if (!colours.empty()) std::memcpy(info.trailer.data(), colours.data(), info.trailer.size());
        return info;
    }

    // Parses header + trailer as a stream format holds it; nullopt when too short.
    static std::optional<BitmapInfo> fromBytes(std::span<const std::uint8_t> bytes) {
        if (bytes.size() < sizeof(BitmapInfoHeader)) return std::nullopt;
        BitmapInfo info;
        std::memcpy(&info.header, bytes.data(), sizeof(BitmapInfoHeader));
        if (info.header.sizeBytes < sizeof(BitmapInfoHeader)) return std::nullopt;
        info.trailer.assign(bytes.begin() + sizeof(BitmapInfoHeader), bytes.end());
        return info;
    }

    // Header followed by the trailer, the form a stream format chunk stores.
    std::vector<std::uint8_t> toBytes() const {
        std::vector<std::uint8_t> bytes(sizeof(BitmapInfoHeader) + trailer.size());
        std::memcpy(bytes.data(), &header, sizeof(BitmapInfoHeader));
        if (!trailer.empty())
            std::memcpy(bytes.data() + sizeof(BitmapInfoHeader), trailer.data(), trailer.size());
        return bytes;
    }

    // Bytes per row of an uncompressed frame of this format: rows are padded to 4 bytes.
    std::size_t strideBytes() const { return bitmapRowBytes(header.width, header.bitCount); }
    std::size_t frameSizeBytes() const {
        return strideBytes() * static_cast<std::size_t>(absoluteHeight());
    }
    int absoluteHeight() const { return header.height < 0 ? -header.height : header.height; }
    std::size_t colourCount() const {
        if (header.bitCount > 8) return 0;
        if (header.coloursUsed != 0) return header.coloursUsed;
        return std::size_t{1} << header.bitCount;
    }
};

}  // namespace zentrel
