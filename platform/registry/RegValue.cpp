/*
 * Converts integers, text and raw bytes to typed registry values and back, with the byte order
 * spelled out so that stored data does not depend on the host.
 */
#include "registry/RegValue.h"

#include <algorithm>

namespace zentrel {

RegValue RegValue::dword(uint32_t value) {
    RegValue v;
    v.type = RegType::Dword;
    // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
    v.data = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return v;
}

RegValue RegValue::text(std::string_view value) {
    RegValue v;
    v.type = RegType::Sz;
    v.data.assign(value.begin(), value.end());
    v.data.push_back(0);
    return v;
}

RegValue RegValue::binary(std::vector<uint8_t> bytes) {
    RegValue v;
    v.type = RegType::Binary;
    v.data = std::move(bytes);
    return v;
}

std::optional<uint32_t> RegValue::asDword() const {
    // Both fields are public, so the length is checked before the bytes are indexed.
    if (type != RegType::Dword || data.size() != 4) return std::nullopt;
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
           static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

std::optional<std::string> RegValue::asText() const {
    if (type != RegType::Sz) return std::nullopt;
    // Without a zero byte, the whole data is the text.
    auto end = std::find(data.begin(), data.end(), uint8_t{0});
    return std::string(data.begin(), end);
}

}  // namespace zentrel
