#pragma once

// The readers of files take a path: each input is written to one private file of the fuzzing
// process, rewritten for every run.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace zentrel::fuzz {

inline const std::string& inputFile(const char* suffix) {
    static const std::string path = [suffix] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base ? base : "/tmp") + "/zentrel-fuzz-XXXXXX" + suffix;
        const int fd = ::mkstemps(pattern.data(), static_cast<int>(std::string(suffix).size()));
        if (fd >= 0) ::close(fd);
        return pattern;
    }();
    return path;
}

inline const std::string& writeInput(const char* suffix, const std::uint8_t* data, size_t size) {
    const std::string& path = inputFile(suffix);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
        if (size > 0) std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return path;
}

}  // namespace zentrel::fuzz
