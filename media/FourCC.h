#pragma once

#include <cstdint>
#include <string>

namespace zentrel {

// A four-character code as AVI headers store it: the first character sits in the lowest byte,
// so the value lands in the file in reading order.
using FourCC = std::uint32_t;

constexpr FourCC makeFourCC(char a, char b, char c, char d) {
    return static_cast<FourCC>(static_cast<unsigned char>(a)) |
           (static_cast<FourCC>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<FourCC>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<FourCC>(static_cast<unsigned char>(d)) << 24);
}

constexpr FourCC makeFourCC(const char (&text)[5]) {
    return makeFourCC(text[0], text[1], text[2], text[3]);
}

// The four characters in memory order; used for messages and the configuration key names.
inline std::string fourCCText(FourCC code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
    return text;
}

// Handler codes are matched without regard to case, as "cvid" and "CVID" name the same codec.
constexpr FourCC upperFourCC(FourCC code) {
    FourCC result = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t c = (code >> (8 * i)) & 0xFF;
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        result |= c << (8 * i);
    }
    return result;
}

// The handler of uncompressed frames: they need no compressor.
inline constexpr FourCC FourCCDib = makeFourCC("DIB ");
inline constexpr FourCC FourCCMsvc = makeFourCC("MSVC");
inline constexpr FourCC FourCCMrle = makeFourCC("MRLE");
// The compressor type whose handlers compress video frames.
inline constexpr FourCC FourCCVideoCompressor = makeFourCC("vidc");
// Stream types of a stream header.
inline constexpr FourCC FourCCVideoStream = makeFourCC("vids");
inline constexpr FourCC FourCCAudioStream = makeFourCC("auds");

}  // namespace zentrel
