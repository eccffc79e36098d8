#pragma once

#include <cstdint>

namespace zentrel {

// The byte sink of the AVI writer. Implementations report failures by throwing
// one of the fixed texts as `const char*` ("File write failure", ...), which the
// recorder shows to the user unchanged. One thread at a time (the recording's
// UI thread) uses an object.
class IVDMediaOutputFileIO {
public:
    virtual ~IVDMediaOutputFileIO() = default;

    // Closes the file; throws "File close failure" and stays open on failure.
    virtual void close() = 0;
    // Writes at an absolute position and leaves the file pointer after the bytes.
    virtual void writeAt(std::int64_t position, const void* data, unsigned sizeBytes) = 0;
    // Writes all bytes at the file pointer or throws "File write failure".
    virtual void write(const void* data, unsigned sizeBytes) = 0;
    // Ends the file at the file pointer; throws "File truncate failure".
    virtual void truncate() = 0;
    // Current length of the file; throws "File size failure".
    virtual std::int64_t fileSize() = 0;
    // Makes the file exactly `position` bytes long (longer or shorter) without
    // moving the file pointer; reports failure only by its result.
    virtual bool extendTo(std::int64_t position) = 0;

    // Writes that go past the page cache, for files of large uncompressed frames: copying
    // them into the cache costs more CPU than anything else the recording does. Sinks without
    // them keep the defaults, which write through the ordinary calls.
    //
    // Asks for direct writes from here on; false when this sink or its file system has none.
    // The sink may still fall back to ordinary writes later (a file system that refuses them
    // only at the first write), so the alignment is asked again for every chunk.
    // `framePeriodMicroseconds` (0: unknown) is the time one frame may take: a disk that
    // cannot keep up with direct writes at that pace gets cached ones for a while, which the
    // page cache absorbs.
    virtual bool beginDirectWrites(std::uint32_t framePeriodMicroseconds) {
        (void)framePeriodMicroseconds;
        return false;
    }
    // The alignment (bytes, a power of two) that a write from memory must share with the
    // file position for the sink to hand it to the disk without a copy; 0 once writes are
    // ordinary for good. Chunks written in place keep to it while direct writes rest too, so
    // that they can resume.
    virtual std::uint32_t directAlignment() const { return 0; }
    // Writes `sizeBytes` at the file pointer like write(). The `headRoom` bytes before `data`
    // are the caller's scratch memory, which the sink may overwrite to begin the write on an
    // aligned boundary; they are not part of the file's bytes.
    virtual void writeFramed(std::uint8_t* data, unsigned sizeBytes, unsigned headRoom) {
        (void)headRoom;
        write(data, sizeBytes);
    }
    // Ordinary writes for good from here on: the closing writes (the indexes, the header's
    // final values) are small, and each direct one would wait for the disk.
    virtual void endDirectWrites() {}
};

}  // namespace zentrel
