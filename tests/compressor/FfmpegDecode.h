#pragma once

#include <cstdio>
#include <string>

#include "TempFolder.h"

namespace zentrel::compressor {

// A file of ours as the ffmpeg program decodes it: what it says at the error level (nothing
// for a file it reads cleanly) and every frame as 24-bit B, G, R rows, top row first.
struct Decoded {
    std::string messages;
    std::string pixels;
};

inline Decoded decodeWithFfmpeg(const std::string& path, const std::string& rawPath) {
    const std::string command = "ffmpeg -nostdin -v error -i '" + path +
                                "' -f rawvideo -pix_fmt bgr24 -y '" + rawPath + "' 2>&1";
    Decoded decoded;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return decoded;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) decoded.messages.append(buffer, n);
    if (pclose(pipe) != 0) decoded.messages += "(ffmpeg failed)";
    decoded.pixels = test::readFile(rawPath);
    return decoded;
}

}  // namespace zentrel::compressor
