#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrel {

// Random read access to the bytes of a file that may be damaged: the repair scanner reads
// through this, so that it can run on a file on disk or on bytes in memory alike.
class AviByteSource {
public:
    virtual ~AviByteSource() = default;
    virtual std::int64_t sizeBytes() const = 0;
    // Reads exactly `count` bytes at `position`; false when they are not all there.
    virtual bool readAt(std::int64_t position, void* out, std::size_t count) const = 0;
};

}  // namespace zentrel
