#pragma once

#include <array>
#include <cstdint>

namespace zentrel {

// Mono PCM format of the sound track, laid out field by field like the
// 18-byte wave format record that AVI files carry in their "strf" chunk.
struct WaveFormat {
    static constexpr uint16_t PcmTag = 1;
    static constexpr std::size_t StoredSizeBytes = 18;

    uint16_t formatTag = PcmTag;
    uint16_t channels = 1;
    uint32_t samplesPerSec = 11025;
    uint32_t avgBytesPerSec = 11025;
    uint16_t blockAlign = 1;
    uint16_t bitsPerSample = 8;
    uint16_t extraSize = 0;

    // Little-endian bytes as stored in a file.
    std::array<uint8_t, StoredSizeBytes> toBytes() const;

    bool operator==(const WaveFormat&) const = default;
};

}  // namespace zentrel
