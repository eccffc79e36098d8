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
// Direct writes (O_DIRECT), once begun, keep the file out of the page cache: frames written
// in place go to the disk straight from their memory, every other write goes through an
// aligned bounce buffer. Each write still reaches the file before it returns (the last,
// partial block padded with zeros, and written again by the next write), so a recording cut
// off at any moment holds every byte written before. Direct writes wait for the disk, though:
// when frames take longer than their period to go out, the file rests on cached writes for a
// stretch of frames (the page cache absorbs them) and then goes direct again. The kernel keeps
// the two coherent: a direct write or read first writes back the cached pages of its range
// and drops them after. Positioned writes (the header patches at the close) end direct writes
// for good. A file system that refuses direct writes, at the start or at the first write, gets
// ordinary ones instead.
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

    bool beginDirectWrites(std::uint32_t framePeriodMicroseconds) override;
    std::uint32_t directAlignment() const override {
        return m_directTaken ? DirectAlignmentBytes : 0;
    }
    void writeFramed(std::uint8_t* data, unsigned sizeBytes, unsigned headRoom) override;
    void endDirectWrites() override;

    // For tests: makes this file behave like one on a file system without direct writes,
    // refusing them when they begin (`atFirstWrite` false) or at the first direct write.
    void refuseDirectWritesForTest(bool atFirstWrite) {
        m_refuse = atFirstWrite ? Refusal::AtFirstWrite : Refusal::AtBegin;
    }
    // Whether direct writes were taken and are still in use (perhaps resting on the cache).
    bool writesDirectly() const { return m_directTaken; }
    // Frames written in place that went to the cache because direct writes were resting.
    std::int64_t cachedFrames() const { return m_cachedFrames; }

private:
    enum class Refusal { None, AtBegin, AtFirstWrite };

    void writeBuffered(std::int64_t position, const void* data, std::size_t sizeBytes);
    // One aligned write of aligned memory at an aligned position; falls back to an ordinary
    // write of the same bytes where the file system refuses it.
    void writeBlocks(const std::uint8_t* data, std::size_t sizeBytes, std::int64_t position);
    // Writes the bounce buffer's partial block (zero-padded) and keeps it for the next write.
    void writePendingBlock(std::int64_t blockStart);
    // For good: the file is written the ordinary way from here on.
    void leaveDirectMode();
    void setDirectFlag(bool direct);
    // A stretch of cached writes, and back.
    void rest();
    void resume();
    void accountFrameTime(std::int64_t microseconds);

    int m_fd = -1;
    std::int64_t m_position = 0;
    bool m_directTaken = false;  // direct writes in use, perhaps resting
    bool m_direct = false;       // the descriptor writes past the cache right now
    std::int64_t m_framePeriodUs = 0;
    std::int64_t m_lagUs = 0;  // how far frame writes have fallen behind their periods
    std::int32_t m_restFramesLeft = 0;
    std::int32_t m_baseRestFrames = 8;  // a second's worth
    std::int32_t m_restFrames = 8;      // the length of the next rest
    std::int32_t m_calmFrames = 0;      // direct frames on time since the last rest
    std::int64_t m_cachedFrames = 0;
    Refusal m_refuse = Refusal::None;
    // Direct mode: the bytes of the block the file pointer is in, before the pointer
    // (m_position % DirectAlignmentBytes of them), first in the bounce buffer.
    std::uint8_t* m_bounce = nullptr;
    std::uint32_t m_pending = 0;
};

}  // namespace zentrel
