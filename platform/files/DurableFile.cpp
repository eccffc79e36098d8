/*
 * Builds the new contents in a temporary sibling file and renames it over the target, keeping the
 * first failing step's errno to decide between renaming and cleaning up.
 */
#include "files/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zentrel {

bool writeAll(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // After 4 of 10 bytes, the next pass writes 6 from offset 4.
        done += static_cast<size_t>(n);
    }
    return true;
}

int replaceFileDurably(const std::filesystem::path& target, std::string_view data, mode_t mode) {
    // Same folder as the target, because rename cannot cross filesystems; mkstemp fills in the X's
    // in place.
    std::string temporary = target.string() + ".tmpXXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return errno;
    int error = 0;
    // The fsync must precede the rename, or a crash could leave the target's name on unwritten
    // data.
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, data) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    const std::filesystem::path folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename has already taken effect, so a failure here does not change the result.
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return 0;
}

}  // namespace zentrel
