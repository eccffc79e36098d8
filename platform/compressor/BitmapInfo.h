#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zentrel::compressor {

// The 40-byte header of a device-independent bitmap, in the little-endian layout that AVI
// stream formats store. Kept in our namespace so it never clashes with the writer's own type.
struct BitmapInfoHeader {
    std::uint32_t sizeBytes = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;  // positive: rows stored bottom-up
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;  // 0 uncompressed RGB, 1 RLE8, else a FourCC
    std::uint32_t imageSizeBytes = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t coloursImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

inline constexpr std::uint32_t BitmapRgb = 0;
inline constexpr std::uint32_t BitmapRle8 = 1;

// A bitmap format: the header and what follows it, the colour table (4 bytes per entry:
// blue, green, red, reserved) for palette formats or the codec's extra data otherwise.
class BitmapInfo {
public:
    BitmapInfoHeader header;
    std::vector<std::uint8_t> trailer;

    // An uncompressed bottom-up DIB of the given depth; palette depths get a grey ramp
    // until the caller fills the colour table.
    static BitmapInfo uncompressed(int width, int height, int bitCount);

    // Parses header + trailer as the engine and the AVI writer hold it; nullopt when too short.
    static std::optional<BitmapInfo> fromBytes(std::span<const std::uint8_t> bytes);

    // Header followed by the trailer, the form a stream format chunk stores.
    std::vector<std::uint8_t> toBytes() const;

    // Bytes per row of an uncompressed frame of this format: rows are padded to 4 bytes.
    std::size_t strideBytes() const;
    std::size_t frameSizeBytes() const;
    int absoluteHeight() const { return header.height < 0 ? -header.height : header.height; }
    std::size_t colourCount() const;
};

}  // namespace zentrel::compressor
