#include "setup/FileVersion.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zentrel::setup {

std::string fileVersionString(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    const std::string marker = FileVersionMarkerPrefix;
    const std::string contents((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // The marker's prefix itself is in every program that reads markers: only a prefix
    // followed by a version ("digits.digits...") and a NUL counts.
    for (size_t at = contents.find(marker); at != std::string::npos;
         at = contents.find(marker, at + 1)) {
        const size_t begin = at + marker.size();
        size_t end = begin;
        while (end < contents.size() && end - begin < 32 &&
               (std::isdigit(static_cast<unsigned char>(contents[end])) || contents[end] == '.')) {
            ++end;
        }
        if (end > begin && end < contents.size() && contents[end] == '\0') {
            return contents.substr(begin, end - begin);
        }
    }
    return {};
}

std::string versionText(int major, int minor, int patch, int build) {
    char text[64];
    std::snprintf(text, sizeof text, "%d.%02d.%02d.%02d", major, minor, patch, build);
    return text;
}

}  // namespace zentrel::setup
