#pragma once

#include "avi/AviTypes.h"

namespace zentrel {

// One stream (video or sound) of an output file. All calls come from the
// recording's UI thread. The output file owns and deletes its streams, so they
// are never deleted through this interface.
class IVDMediaOutputStream {
public:
    // The format bytes (BITMAPINFO for video, WAVEFORMATEX for sound); null when none.
    virtual const void* format() const = 0;
    virtual int formatSize() const = 0;
    // Replaces the format with a copy of `sizeBytes` bytes.
    virtual void setFormat(const void* data, int sizeBytes) = 0;
    // The stream header; the writer itself changes only length and suggested buffer size.
    virtual StreamHeader* header() = 0;
    virtual void setHeader(const StreamHeader* header) = 0;
    // Appends one data chunk. A nonzero low byte of `flags` marks a key frame;
    // `samples` is added to the stream length, which is returned. Throws the
    // file layer's texts or VDMediaOutputAVIFileError.
    virtual unsigned writeChunk(int flags, const void* data, unsigned sizeBytes,
                                unsigned samples) = 0;
    // Appends one data chunk like writeChunk, from memory with `headRoom` writable bytes
    // before `data` and `tailRoom` after its `sizeBytes`: the file may put its own framing
    // there (chunk header, padding) and write the whole from this memory without a copy. The
    // bytes around the data are not kept. Defaults to writeChunk.
    virtual unsigned writeChunkInPlace(int flags, unsigned char* data, unsigned sizeBytes,
                                       unsigned headRoom, unsigned tailRoom, unsigned samples) {
        (void)headRoom;
        (void)tailRoom;
        return writeChunk(flags, data, sizeBytes, samples);
    }

protected:
    ~IVDMediaOutputStream() = default;
};

}  // namespace zentrel
