/*
 * Packs a font record into its stored byte form, unpacks it again, and guards the fixed face name
 * buffer. toBytes and fromBytes share one layout: five 32-bit integers at offsets 0 to 19, eight
 * single bytes at 20 to 27, and the face name from 28 to the end. An offset changed in one has to
 * change in the other, or stored fonts no longer read back.
 */
#include "notes/LogFontRecord.h"

#include <algorithm>
#include <cstring>

namespace zentrel::notes {

namespace {

// Shifting the unsigned bits gives low byte first on any machine: a height of -12 is stored as F4
// FF FF FF, and getInt turns that back into -12.
void putInt(uint8_t* at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int32_t getInt(const uint8_t* at) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

}  // namespace

std::array<uint8_t, LogFontRecord::SizeBytes> LogFontRecord::toBytes() const {
    std::array<uint8_t, SizeBytes> bytes{};
    putInt(&bytes[0], height);
    putInt(&bytes[4], width);
    putInt(&bytes[8], escapement);
    putInt(&bytes[12], orientation);
    putInt(&bytes[16], weight);
    bytes[20] = italic;
    bytes[21] = underline;
    bytes[22] = strikeOut;
    bytes[23] = charSet;
    bytes[24] = outPrecision;
    bytes[25] = clipPrecision;
    bytes[26] = quality;
    bytes[27] = pitchAndFamily;
    std::memcpy(&bytes[28], faceName.data(), FaceNameBytes);
    return bytes;
}

std::optional<LogFontRecord> LogFontRecord::fromBytes(std::span<const uint8_t> bytes) {
    // The fixed indexes below rely on this check.
    if (bytes.size() != SizeBytes) return std::nullopt;
    LogFontRecord font;
    font.height = getInt(&bytes[0]);
    font.width = getInt(&bytes[4]);
    font.escapement = getInt(&bytes[8]);
    font.orientation = getInt(&bytes[12]);
    font.weight = getInt(&bytes[16]);
    font.italic = bytes[20];
    font.underline = bytes[21];
    font.strikeOut = bytes[22];
    font.charSet = bytes[23];
    font.outPrecision = bytes[24];
    font.clipPrecision = bytes[25];
    font.quality = bytes[26];
    font.pitchAndFamily = bytes[27];
    std::memcpy(font.faceName.data(), &bytes[28], FaceNameBytes);
    // A record that came without its NUL therefore differs in this one byte when written again.
    font.faceName[FaceNameBytes - 1] = '\0';
    return font;
}

std::string LogFontRecord::faceNameText() const {
    const auto end = std::find(faceName.begin(), faceName.end(), '\0');
    return std::string(faceName.begin(), end);
}

void LogFontRecord::setFaceName(const std::string& name) {
    // Zeroing the whole buffer supplies the NUL after the copied bytes and removes the rest of a
    // longer earlier name, which operator== would otherwise still compare.
    faceName.fill('\0');
    const size_t count = std::min(name.size(), FaceNameBytes - 1);
    std::memcpy(faceName.data(), name.data(), count);
    // A NUL inside the name ends it, as it would for any reader of the record.
}

}  // namespace zentrel::notes
