#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrel {

// Value types keep the numbers that stored files and the settings code use.
// Other numbers (multi-string, expandable text, ...) are kept as raw bytes.
enum class RegType : uint32_t {
    Sz = 1,      // text with its terminating zero
    Binary = 3,  // raw bytes
    Dword = 4,   // 32-bit little-endian integer
};

// One typed value: the type and the exact bytes a query hands back.
struct RegValue {
    RegType type = RegType::Binary;
    std::vector<uint8_t> data;

    static RegValue dword(uint32_t value);
    // Stores the text followed by its terminating zero.
    static RegValue text(std::string_view value);
    static RegValue binary(std::vector<uint8_t> bytes);

    // The integer of a 4-byte REG_DWORD; nothing for any other value.
    std::optional<uint32_t> asDword() const;
    // The text of a REG_SZ up to its first zero byte; nothing for any other type.
    std::optional<std::string> asText() const;

    bool operator==(const RegValue&) const = default;
};

}  // namespace zentrel
