/*
 * Reads and rewrites an already existing file in place through one descriptor. open() leaves the
 * object holding a locked regular file or nothing at all, and the lock goes with the descriptor in
 * close() or the destructor. The writes and truncate() share the kernel's file pointer; readAt(),
 * sizeBytes() and extendTo() leave it alone, so they can come between two writes.
 */
#include "avi/ExistingFileIO.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zentrel {

ExistingFileIO::~ExistingFileIO() {
    if (m_fd >= 0) ::close(m_fd);
}

ExistingFileIO::OpenResult ExistingFileIO::open(const std::string& path) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    // Without O_CREAT a wrong path is reported as Missing and leaves no empty file behind.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? OpenResult::Missing : OpenResult::Refused;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return OpenResult::Refused;
    }
    // LOCK_NB makes a held lock answer at once as Busy; waiting would block the caller.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return OpenResult::Busy;
    }
    m_fd = fd;
    return OpenResult::Opened;
}

void ExistingFileIO::close() {
    if (m_fd < 0) return;
    // The data must be on the disk before the reserve file goes: only then is the repair done.
    const bool synced = ::fsync(m_fd) == 0;
    const int result = ::close(m_fd);
    m_fd = -1;
    if (!synced || (result != 0 && errno != EINTR)) throw "File close failure";
}

// With `sizeBytes` 0 this only moves the pointer, which then decides where write() or truncate()
// acts.
void ExistingFileIO::writeAt(std::int64_t position, const void* data, unsigned sizeBytes) {
    if (m_fd < 0 || ::lseek(m_fd, position, SEEK_SET) < 0) throw "File write failure";
    write(data, sizeBytes);
}

void ExistingFileIO::write(const void* data, unsigned sizeBytes) {
    if (m_fd < 0) throw "File write failure";
    const char* bytes = static_cast<const char*>(data);
    std::size_t left = sizeBytes;
    while (left > 0) {
        // A short write is continued: if 4 of 10 bytes are taken, the next request starts at byte
        // 4 with 6 left.
        const ssize_t written = ::write(m_fd, bytes, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw "File write failure";
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
}

void ExistingFileIO::truncate() {
    const off_t position = m_fd < 0 ? -1 : ::lseek(m_fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(m_fd, position) != 0) throw "File truncate failure";
}

std::int64_t ExistingFileIO::fileSize() {
    const std::int64_t size = sizeBytes();
    if (size < 0) throw "File size failure";
    return size;
}

// Cuts or grows; a grown part reads as zeros.
bool ExistingFileIO::extendTo(std::int64_t position) {
    return m_fd >= 0 && position >= 0 && ::ftruncate(m_fd, position) == 0;
}

std::int64_t ExistingFileIO::sizeBytes() const {
    struct stat status {};
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0) return -1;
    return status.st_size;
}

bool ExistingFileIO::readAt(std::int64_t position, void* out, std::size_t count) const {
    if (m_fd < 0 || position < 0) return false;
    auto* bytes = static_cast<char*>(out);
    while (count > 0) {
        const ssize_t got = ::pread(m_fd, bytes, count, position);
        if (got < 0 && errno == EINTR) continue;
        // End of file before `count` bytes is a failure too, and `out` may then be partly filled.
        if (got <= 0) return false;
        bytes += got;
        position += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace zentrel
