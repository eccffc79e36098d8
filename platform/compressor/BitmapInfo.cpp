#include "compressor/BitmapInfo.h"

#include <cstring>

namespace zentrel::compressor {

BitmapInfo BitmapInfo::uncompressed(int width, int height, int bitCount) {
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

std::optional<BitmapInfo> BitmapInfo::fromBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < sizeof(BitmapInfoHeader)) return std::nullopt;
    BitmapInfo info;
    std::memcpy(&info.header, bytes.data(), sizeof(BitmapInfoHeader));
    if (info.header.sizeBytes < sizeof(BitmapInfoHeader)) return std::nullopt;
    info.trailer.assign(bytes.begin() + sizeof(BitmapInfoHeader), bytes.end());
    return info;
}

std::vector<std::uint8_t> BitmapInfo::toBytes() const {
    std::vector<std::uint8_t> bytes(sizeof(BitmapInfoHeader) + trailer.size());
    std::memcpy(bytes.data(), &header, sizeof(BitmapInfoHeader));
    if (!trailer.empty())
        std::memcpy(bytes.data() + sizeof(BitmapInfoHeader), trailer.data(), trailer.size());
    return bytes;
}

std::size_t BitmapInfo::strideBytes() const {
    const std::size_t bits =
        static_cast<std::size_t>(header.width > 0 ? header.width : 0) * header.bitCount;
    return (bits / 8 + 3) / 4 * 4;
}

std::size_t BitmapInfo::frameSizeBytes() const {
    return strideBytes() * static_cast<std::size_t>(absoluteHeight());
}

std::size_t BitmapInfo::colourCount() const {
    if (header.bitCount > 8) return 0;
    if (header.coloursUsed != 0) return header.coloursUsed;
    return std::size_t{1} << header.bitCount;
}

}  // namespace zentrel::compressor
