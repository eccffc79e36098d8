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
};

}  // namespace zentrel
