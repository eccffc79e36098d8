#pragma once

#include <cstdint>
#include <string>

namespace zentrel::compressor {

// A four-character code as stored in AVI headers: the first character sits in the lowest byte.
using FourCC = std::uint32_t;

constexpr FourCC makeFourCC(const char (&text)[5]) {
    return static_cast<FourCC>(static_cast<std::uint8_t>(text[0])) |
           static_cast<FourCC>(static_cast<std::uint8_t>(text[1])) << 8 |
           static_cast<FourCC>(static_cast<std::uint8_t>(text[2])) << 16 |
           static_cast<FourCC>(static_cast<std::uint8_t>(text[3])) << 24;
}

// The four characters in memory order; used for messages and the configuration key names.
inline std::string fourCCText(FourCC code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
    return text;
}

// Handler codes are matched without regard to case, as "cvid" and "CVID" name the same codec.
inline FourCC upperFourCC(FourCC code) {
    FourCC result = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t c = (code >> (8 * i)) & 0xFF;
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        result |= c << (8 * i);
    }
    return result;
}

inline constexpr FourCC VideoCompressorType = makeFourCC("vidc");
inline constexpr FourCC UncompressedHandler = makeFourCC("DIB ");

}  // namespace zentrel::compressor
