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
class SampleFileIO final : public IVDMediaOutputFileIO {
public:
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

private:
    int m_fd = -1;
};

}  // namespace zentrel
