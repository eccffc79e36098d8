/*
 * Small helpers on POSIX and stdio calls that locate the running program, split paths, and read a
 * shortcut's address or a file's time. Failure shows as an empty string or an empty optional,
 * without a reason.
 */
#include "app/ProgramFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace zentrel {

std::string programFilePath() {
    std::vector<char> buffer(4096);
    // readlink writes no terminating zero, so the string is built from the returned length; an
    // error gives -1 and so an empty string.
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

std::string directoryOf(const std::string& filePath) {
    size_t slash = filePath.rfind('/');
    // The slash is kept so that a file name can be appended directly.
    return slash == std::string::npos ? std::string("./") : filePath.substr(0, slash + 1);
}

std::string baseNameOf(const std::string& filePath) {
    size_t slash = filePath.rfind('/');
    std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    size_t dot = name.rfind('.');
    // Only the last extension goes: "a.tar.gz" becomes "a.tar". A leading dot starts no extension,
    // so ".profile" stays whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::optional<std::string> readUrlFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::optional<std::string> address;
    char line[1024];
    while (!address && std::fgets(line, sizeof line, file)) {
        std::string text(line);
        auto blank = [](unsigned char c) { return c <= ' ' || c == 0x7f; };
        size_t start = 0, end = text.size();
        while (start < end && blank(static_cast<unsigned char>(text[start]))) ++start;
        while (end > start && blank(static_cast<unsigned char>(text[end - 1]))) --end;
        text = text.substr(start, end - start);
        // The match is case-sensitive. A bare "URL=" ends the search with an empty but present
        // address.
        if (text.starts_with("URL=")) address = text.substr(4);
    }
    std::fclose(file);
    return address;
}

std::optional<int64_t> fileModificationTime(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<int64_t>(info.st_mtime);
}

}  // namespace zentrel
