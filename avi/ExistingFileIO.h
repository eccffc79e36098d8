#pragma once

#include <cstdint>
#include <string>

#include "avi/AviByteSource.h"
#include "avi/IVDMediaOutputFileIO.h"

namespace zentrel {

// An existing file opened for reading and writing in place, under the same exclusive lock
// the recorder holds while it writes one (so a recording in progress cannot be repaired under
// its feet). Writes throw the writer's fixed texts; reads report by their result. One thread
// at a time uses an object.
class ExistingFileIO final : public IVDMediaOutputFileIO, public AviByteSource {
public:
    enum class OpenResult { Opened = 1, Missing, Busy, Refused };

    ExistingFileIO() = default;
    ~ExistingFileIO() override;
    ExistingFileIO(const ExistingFileIO&) = delete;
    ExistingFileIO& operator=(const ExistingFileIO&) = delete;

    OpenResult open(const std::string& path);

    void close() override;
    void writeAt(std::int64_t position, const void* data, unsigned sizeBytes) override;
    void write(const void* data, unsigned sizeBytes) override;
    void truncate() override;
    std::int64_t fileSize() override;
    bool extendTo(std::int64_t position) override;

    std::int64_t sizeBytes() const override;
    bool readAt(std::int64_t position, void* out, std::size_t count) const override;

private:
    int m_fd = -1;
};

}  // namespace zentrel
