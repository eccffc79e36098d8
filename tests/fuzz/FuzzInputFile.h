#pragma once

// The readers of files take a path: each input is written to one private in-memory file of the
// fuzzing process, rewritten for every run and reached by its /proc/self/fd name. A file on disk
// made the kernel write back every truncated input (ext4 flushes a file truncated and
// rewritten), which held the readers to a few hundred runs a second.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace zentrel::fuzz {

// A private folder in memory where there is one (/dev/shm), for targets whose readers take a
// folder of files.
inline const std::string& scratchFolder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = ::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm")
                              : base != nullptr && *base      ? std::string(base)
                                                              : std::string("/tmp");
        pattern += "/zentrel-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return folder;
}

inline int inputDescriptor() {
    static const int fd = [] {
        const int made = ::memfd_create("zentrel-fuzz-input", MFD_CLOEXEC);
        if (made < 0) std::abort();
        return made;
    }();
    return fd;
}

// The suffix is kept for readers that look at the name; /proc/self/fd/N does not carry it, so
// such readers are given a symbolic link that does.
inline const std::string& writeInput(const char* suffix, const std::uint8_t* data, size_t size) {
    static const std::string path = [suffix] {
        const std::string target = "/proc/self/fd/" + std::to_string(inputDescriptor());
        const std::string link = scratchFolder() + "/input" + suffix;
        if (::symlink(target.c_str(), link.c_str()) != 0) std::abort();
        return link;
    }();
    const int fd = inputDescriptor();
    if (::ftruncate(fd, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    return path;
}

}  // namespace zentrel::fuzz
