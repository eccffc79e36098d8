#pragma once

#include <cstdint>

namespace zentrel {

// The AVI writer's own failures, thrown by value. A distinct type, so that a
// handler for them never catches unrelated integers.
enum class VDMediaOutputAVIFileError : std::int32_t {
    // The chunk would need the file to reach 4 GiB while that limit is enforced.
    FourGigabyteLimit = 1,
    // The file could not be extended to hold the chunk and its indexes.
    ExtensionFailed = 2,
    // A stream needs more standard indexes than its super index can list.
    SuperIndexFull = 3,
};

}  // namespace zentrel
