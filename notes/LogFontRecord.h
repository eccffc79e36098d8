#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zentrel::notes {

// A note's font as stored in notes files and the registry: the 60-byte logical-font record,
// little-endian, face name NUL-terminated in 32 bytes. Kept as the fields so that a face this
// desktop lacks is still written back exactly as it was read.
struct LogFontRecord {
    static constexpr size_t SizeBytes = 60;
    static constexpr size_t FaceNameBytes = 32;

    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::array<char, FaceNameBytes> faceName{};

    std::array<uint8_t, SizeBytes> toBytes() const;
    // Nothing unless exactly 60 bytes. A face name without its NUL keeps its first 31
    // characters, so the record is always terminated.
    static std::optional<LogFontRecord> fromBytes(std::span<const uint8_t> bytes);

    // The face name up to its NUL.
    std::string faceNameText() const;
    // Cut to 31 characters.
    void setFaceName(const std::string& name);

    bool operator==(const LogFontRecord&) const = default;
};

}  // namespace zentrel::notes
