/*
 * Serialises the wave format into its stored record byte by byte, so the result depends neither on
 * the host's byte order nor on struct padding.
 */
#include "audio/WaveFormat.h"

namespace zentrel {

namespace {

void put16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* out, uint32_t value) {
    // Low half first: 11025 (0x2B11) is stored as 11 2B 00 00.
    put16(out, static_cast<uint16_t>(value));
    put16(out + 2, static_cast<uint16_t>(value >> 16));
}

}  // namespace

std::array<uint8_t, WaveFormat::StoredSizeBytes> WaveFormat::toBytes() const {
    std::array<uint8_t, StoredSizeBytes> bytes{};
    put16(&bytes[0], formatTag);
    put16(&bytes[2], channels);
    put32(&bytes[4], samplesPerSec);
    put32(&bytes[8], avgBytesPerSec);
    put16(&bytes[12], blockAlign);
    put16(&bytes[14], bitsPerSample);
    put16(&bytes[16], extraSize);
    return bytes;
}

}  // namespace zentrel
