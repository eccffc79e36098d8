#include "avi/SampleFileIO.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zentrel {

namespace {

constexpr std::int64_t Align = SampleFileIO::DirectAlignmentBytes;
// Headers, sound blocks and indexes pass through this much aligned memory at a time.
constexpr std::size_t BounceBytes = std::size_t{1} << 20;
// write() may legitimately take fewer bytes (signals, large requests); only an
// error or a write of nothing at all is a failure. A full-HD frame is 8 MiB:
// handing the kernel 1 MiB at a time costs measurably less system time per
// frame than one request for the whole chunk.
constexpr std::size_t MaxRequestBytes = std::size_t{1} << 20;

// A frame may use this share of its period for its write; the rest is for everything else the
// writing thread does per frame.
constexpr std::int64_t FrameWriteSharePercent = 95;
// Writes that have fallen this many periods behind (the ring holds ten frames), or one frame
// whose write takes two periods before it is half done, rest on the cache: a second's worth
// of frames at first, twice as long each time the disk is found slow again soon after, up to
// MaxRestDoublings. A disk busy with another program's write-back can keep a direct write
// waiting for seconds; frames in the cache wait for nobody.
constexpr std::int64_t LagLimitPeriods = 5;
constexpr int MaxRestDoublings = 4;
// A frame goes out in pieces of this size, so that a stall shows before the whole frame waits.
constexpr std::size_t PieceBytes = std::size_t{2} << 20;

std::int64_t alignDown(std::int64_t value) {
    return value & ~(Align - 1);
}

}  // namespace

SampleFileIO::SampleFileIO(const std::string& path) {
    // Not O_TRUNC: a file that another writer holds must survive our attempt,
    // so it is emptied only once the lock is ours.
    // Read access too: direct writes read back the partial block a pointer move lands in.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw "File open failure";
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        throw "File open failure";
    }
    m_fd = fd;
}

SampleFileIO::~SampleFileIO() {
    if (m_fd >= 0) ::close(m_fd);
    std::free(m_bounce);
}

void SampleFileIO::close() {
    if (m_fd < 0) return;
    // Linux releases the descriptor even when close reports an error, so it is
    // forgotten either way; retrying would close someone else's descriptor.
    const int result = ::close(m_fd);
    m_fd = -1;
    m_direct = false;
    m_directTaken = false;
    if (result != 0 && errno != EINTR) throw "File close failure";
}

bool SampleFileIO::beginDirectWrites(std::uint32_t framePeriodMicroseconds) {
    if (m_fd < 0) return false;
    if (m_directTaken) return true;
    if (m_refuse == Refusal::AtBegin) return false;
    if (!m_bounce) {
        m_bounce = static_cast<std::uint8_t*>(std::aligned_alloc(Align, BounceBytes));
        if (!m_bounce) return false;
    }
    // The bytes of the current block before the pointer must be at hand for the first write;
    // direct writes begin at the start of a file, where there are none, or on a block edge.
    if (m_position % Align != 0) return false;
    const int flags = ::fcntl(m_fd, F_GETFL);
    // File systems without direct I/O (tmpfs on older kernels, some network and FUSE ones)
    // refuse the flag.
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags | O_DIRECT) != 0) return false;
    m_directTaken = true;
    m_direct = true;
    m_pending = 0;
    m_framePeriodUs = framePeriodMicroseconds;
    m_lagUs = 0;
    m_restFramesLeft = 0;
    m_baseRestFrames =
        m_framePeriodUs > 0
            ? std::int32_t(std::clamp<std::int64_t>(1000000 / m_framePeriodUs, 8, 1000))
            : 8;
    m_restFrames = m_baseRestFrames;
    m_calmFrames = 0;
    return true;
}

void SampleFileIO::setDirectFlag(bool direct) {
    const int flags = ::fcntl(m_fd, F_GETFL);
    const int wanted = direct ? flags | O_DIRECT : flags & ~O_DIRECT;
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, wanted) != 0) throw "File write failure";
    m_direct = direct;
}

void SampleFileIO::leaveDirectMode() {
    if (!m_directTaken) return;
    m_directTaken = false;
    m_pending = 0;
    if (m_direct) setDirectFlag(false);
}

void SampleFileIO::rest() {
    // Everything up to the pointer is in the file already, the partial block included.
    setDirectFlag(false);
    m_pending = 0;
    m_restFramesLeft = m_restFrames;
    m_restFrames = std::min(m_restFrames * 2, m_baseRestFrames << MaxRestDoublings);
    m_lagUs = 0;
    m_calmFrames = 0;
}

void SampleFileIO::resume() {
    setDirectFlag(true);
    // The bytes of the pointer's block before it, from the file: a direct read writes back
    // what the cache still holds of them first.
    m_pending = static_cast<std::uint32_t>(m_position % Align);
    if (m_pending == 0) return;
    std::memset(m_bounce, 0, std::size_t(Align));
    ssize_t got;
    do {
        got = ::pread(m_fd, m_bounce, std::size_t(Align), alignDown(m_position));
    } while (got < 0 && errno == EINTR);
    if (got < std::int64_t(m_pending)) throw "File write failure";
}

void SampleFileIO::accountFrameTime(std::int64_t microseconds) {
    if (m_framePeriodUs <= 0 || !m_direct) return;
    const std::int64_t share = m_framePeriodUs * FrameWriteSharePercent / 100;
    m_lagUs = std::max<std::int64_t>(0, m_lagUs + microseconds - share);
    if (m_lagUs > LagLimitPeriods * m_framePeriodUs) {
        rest();
        return;
    }
    // A calm stretch as long as the first rest: the next slow spell starts from there again.
    if (m_lagUs == 0 && ++m_calmFrames >= m_baseRestFrames) m_restFrames = m_baseRestFrames;
}

void SampleFileIO::writeBuffered(std::int64_t position, const void* data, std::size_t sizeBytes) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t left = sizeBytes;
    while (left > 0) {
        const ssize_t written = ::pwrite(m_fd, bytes, std::min(left, MaxRequestBytes), position);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw "File write failure";
        bytes += written;
        position += written;
        left -= static_cast<std::size_t>(written);
    }
}

void SampleFileIO::writeBlocks(const std::uint8_t* data, std::size_t sizeBytes,
                               std::int64_t position) {
    std::size_t done = 0;
    while (m_direct && done < sizeBytes) {
        ssize_t written;
        if (m_refuse == Refusal::AtFirstWrite) {
            written = -1;
            errno = EINVAL;
        } else {
            written = ::pwrite(m_fd, data + done, sizeBytes - done, position + std::int64_t(done));
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EINVAL) {
            // Direct writes refused after all: everything before this write is in the file,
            // and the cache holds none of it, so ordinary writes carry on from here.
            m_refuse = Refusal::None;
            m_directTaken = false;
            setDirectFlag(false);
            break;
        }
        if (written <= 0) throw "File write failure";
        done += static_cast<std::size_t>(written);
        // A short direct write ends on a block edge of the file system's; what is left is
        // still aligned for the next request.
    }
    if (done < sizeBytes)
        writeBuffered(position + std::int64_t(done), data + done, sizeBytes - done);
}

void SampleFileIO::writePendingBlock(std::int64_t blockStart) {
    if (m_pending == 0) return;
    std::memset(m_bounce + m_pending, 0, std::size_t(Align) - m_pending);
    writeBlocks(m_bounce, std::size_t(Align), blockStart);
}

void SampleFileIO::writeAt(std::int64_t position, const void* data, unsigned sizeBytes) {
    if (m_fd < 0 || position < 0) throw "File write failure";
    if (m_directTaken && sizeBytes == 0) {
        // Only the pointer moves (a chunk taken back): the bytes of its block before the new
        // position come back from the file.
        m_position = position;
        if (m_direct) resume();
        return;
    }
    // Patches of written data (the header and the sizes at the close) go through the page
    // cache; a read-modify-write of whole blocks behind the cache's back would gain nothing.
    leaveDirectMode();
    m_position = position;
    write(data, sizeBytes);
}

void SampleFileIO::write(const void* data, unsigned sizeBytes) {
    if (m_fd < 0) throw "File write failure";
    if (sizeBytes == 0) return;
    if (!m_direct) {
        writeBuffered(m_position, data, sizeBytes);
        m_position += sizeBytes;
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::int64_t blockStart = m_position - m_pending;
    std::size_t left = sizeBytes;
    m_position += sizeBytes;
    while (left > 0) {
        const std::size_t take = std::min(left, BounceBytes - m_pending);
        std::memcpy(m_bounce + m_pending, bytes, take);
        bytes += take;
        left -= take;
        m_pending += static_cast<std::uint32_t>(take);
        const std::size_t full = std::size_t(alignDown(m_pending));
        if (full == 0) break;
        if (!m_direct) {
            // Refused at the last write: the rest goes the ordinary way.
            writeBuffered(blockStart, m_bounce, m_pending);
            writeBuffered(blockStart + m_pending, bytes, left);
            m_pending = 0;
            return;
        }
        writeBlocks(m_bounce, full, blockStart);
        blockStart += std::int64_t(full);
        m_pending -= static_cast<std::uint32_t>(full);
        std::memmove(m_bounce, m_bounce + full, m_pending);
    }
    if (m_direct) {
        writePendingBlock(blockStart);
    } else {
        writeBuffered(blockStart, m_bounce, m_pending);
        m_pending = 0;
    }
}

void SampleFileIO::writeFramed(std::uint8_t* data, unsigned sizeBytes, unsigned headRoom) {
    if (m_fd < 0) throw "File write failure";
    if (m_directTaken && !m_direct) {
        // Resting: the cache takes this frame, and after the stretch the disk again.
        writeBuffered(m_position, data, sizeBytes);
        m_position += sizeBytes;
        ++m_cachedFrames;
        if (--m_restFramesLeft <= 0) resume();
        return;
    }
    // In place only where the memory lines up with the file position and the bytes of the
    // current block fit in front; anything else is copied through the bounce buffer.
    if (!m_direct || sizeBytes == 0 ||
        reinterpret_cast<std::uintptr_t>(data) % std::uintptr_t(Align) != m_pending ||
        headRoom < m_pending) {
        write(data, sizeBytes);
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    std::uint8_t* start = data - m_pending;
    std::memcpy(start, m_bounce, m_pending);
    const std::int64_t blockStart = m_position - m_pending;
    const std::size_t total = std::size_t(m_pending) + sizeBytes;
    const std::size_t full = std::size_t(alignDown(std::int64_t(total)));
    m_position += sizeBytes;
    std::size_t done = 0;
    while (done < full && m_direct) {
        const std::size_t piece = std::min(PieceBytes, full - done);
        writeBlocks(start + done, piece, blockStart + std::int64_t(done));
        done += piece;
        if (m_direct && m_framePeriodUs > 0 && done < full && 2 * done <= full &&
            std::chrono::steady_clock::now() - began > std::chrono::microseconds(m_framePeriodUs)) {
            rest();
        }
    }
    // What is left after a stall (or a refusal) goes to the cache.
    if (done < full) writeBuffered(blockStart + std::int64_t(done), start + done, full - done);
    m_pending = static_cast<std::uint32_t>(total - full);
    if (m_pending != 0) {
        if (m_direct) {
            std::memcpy(m_bounce, start + full, m_pending);
            writePendingBlock(blockStart + std::int64_t(full));
        } else {
            writeBuffered(blockStart + std::int64_t(full), start + full, m_pending);
            m_pending = 0;
        }
    }
    accountFrameTime(std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - began)
                         .count());
}

void SampleFileIO::endDirectWrites() {
    // Everything up to the pointer is in the file already, the partial block included.
    if (m_fd >= 0) leaveDirectMode();
}

void SampleFileIO::truncate() {
    if (m_fd < 0 || ::ftruncate(m_fd, m_position) != 0) throw "File truncate failure";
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
