#pragma once

#include <cstdint>
#include <string>

#include "avi/IVDMediaOutputFileIO.h"

namespace zentrel {

// The output file on a POSIX file descriptor. No buffering of its own: each
// operation is one or a few system calls, and failures are thrown as the fixed
// texts of IVDMediaOutputFileIO. The file is held under an exclusive advisory
// lock, so a second recorder (or any program that asks) cannot open it while
// it is being written. One thread at a time uses an object.
//
// Direct writes (O_DIRECT), once begun, keep the whole file out of the page cache: frames
// written in place go to the disk straight from their memory, every other write goes through
// an aligned bounce buffer. Each write still reaches the file before it returns (the last,
// partial block padded with zeros, and written again by the next write), so a recording cut
// off at any moment holds every byte written before. Positioned writes and the end of the
// file (the header rewrite at the close) go through the page cache again: the descriptor
// leaves direct mode for good, and since direct writes drop the cached pages they cover,
// what the cache reads in for those writes is what the disk holds. A file system that refuses
// direct writes, at the start or at the first write, gets ordinary ones instead.
class SampleFileIO final : public IVDMediaOutputFileIO {
public:
    // The alignment of direct writes: the page size, a multiple of every logical block size
    // in use.
    static constexpr std::uint32_t DirectAlignmentBytes = 4096;

    // Opens `path` for writing, replacing an existing file; throws "File open failure".
    explicit SampleFileIO(const std::string& path);
    // Closes the file if still open, reporting nothing.
    ~SampleFileIO() override;
    SampleFileIO(const SampleFileIO&) = delete;
    SampleFileIO& operator=(const SampleFileIO&) = delete;

    void close() override;
    void writeAt(std::int64_t position, const void* data, unsigned sizeBytes) override;
    void write(const void* data, unsigned sizeBytes) override;
    void truncate() override;
    std::int64_t fileSize() override;
    bool extendTo(std::int64_t position) override;

    bool beginDirectWrites() override;
    std::uint32_t directAlignment() const override { return m_direct ? DirectAlignmentBytes : 0; }
    void writeFramed(std::uint8_t* data, unsigned sizeBytes, unsigned headRoom) override;

    // For tests: makes this file behave like one on a file system without direct writes,
    // refusing them when they begin (`atFirstWrite` false) or at the first direct write.
    void refuseDirectWritesForTest(bool atFirstWrite) {
        m_refuse = atFirstWrite ? Refusal::AtFirstWrite : Refusal::AtBegin;
    }
    // Whether writes go past the page cache right now.
    bool writesDirectly() const { return m_direct; }

private:
    enum class Refusal { None, AtBegin, AtFirstWrite };

    void writeBuffered(std::int64_t position, const void* data, std::size_t sizeBytes);
    // One aligned write of aligned memory at an aligned position; falls back to an ordinary
    // write of the same bytes where the file system refuses it.
    void writeBlocks(const std::uint8_t* data, std::size_t sizeBytes, std::int64_t position);
    // Writes the bounce buffer's partial block (zero-padded) and keeps it for the next write.
    void writePendingBlock(std::int64_t blockStart);
    void leaveDirectMode();

    int m_fd = -1;
    std::int64_t m_position = 0;
    bool m_direct = false;
    Refusal m_refuse = Refusal::None;
    // Direct mode: the bytes of the block the file pointer is in, before the pointer
    // (m_position % DirectAlignmentBytes of them), first in the bounce buffer.
    std::uint8_t* m_bounce = nullptr;
    std::uint32_t m_pending = 0;
};

}  // namespace zentrel
