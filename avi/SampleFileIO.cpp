#include "avi/SampleFileIO.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zentrel {

SampleFileIO::SampleFileIO(const std::string& path) {
    // Not O_TRUNC: a file that another writer holds must survive our attempt,
    // so it is emptied only once the lock is ours.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw "File open failure";
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        throw "File open failure";
    }
    m_fd = fd;
}

SampleFileIO::~SampleFileIO() {
    if (m_fd >= 0) ::close(m_fd);
}

void SampleFileIO::close() {
    if (m_fd < 0) return;
    // Linux releases the descriptor even when close reports an error, so it is
    // forgotten either way; retrying would close someone else's descriptor.
    const int result = ::close(m_fd);
    m_fd = -1;
    if (result != 0 && errno != EINTR) throw "File close failure";
}

void SampleFileIO::writeAt(std::int64_t position, const void* data, unsigned sizeBytes) {
    if (m_fd < 0 || ::lseek(m_fd, position, SEEK_SET) < 0) throw "File write failure";
    write(data, sizeBytes);
}

void SampleFileIO::write(const void* data, unsigned sizeBytes) {
    if (m_fd < 0) throw "File write failure";
    const char* bytes = static_cast<const char*>(data);
    std::size_t left = sizeBytes;
    // write() may legitimately take fewer bytes (signals, large requests);
    // only an error or a write of nothing at all is a failure. A full-HD frame
    // is 8 MiB: handing the kernel 1 MiB at a time costs measurably less system
    // time per frame than one request for the whole chunk.
    constexpr std::size_t MaxRequestBytes = std::size_t{1} << 20;
    while (left > 0) {
        const ssize_t written = ::write(m_fd, bytes, std::min(left, MaxRequestBytes));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw "File write failure";
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
}

void SampleFileIO::truncate() {
    const off_t position = m_fd < 0 ? -1 : ::lseek(m_fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(m_fd, position) != 0) throw "File truncate failure";
}

std::int64_t SampleFileIO::fileSize() {
    struct stat status {};
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0) throw "File size failure";
    return status.st_size;
}

bool SampleFileIO::extendTo(std::int64_t position) {
    if (m_fd < 0 || position < 0) return false;
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) return false;
    if (position <= status.st_size) return ::ftruncate(m_fd, position) == 0;
    // Reserving the blocks makes a full volume show here, ahead of the data,
    // rather than as a failed write in the middle of a chunk.
    int result;
    do {
        result = ::fallocate(m_fd, 0, status.st_size, position - status.st_size);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return true;
    // File systems without block reservation still take a plain length change.
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
    return ::ftruncate(m_fd, position) == 0;
}

}  // namespace zentrel
