// A cursor file of any content gives an image or nothing, never a crash.
#include <cstdint>

#include "engine/CursorFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    (void)zentrel::engine::CursorFile::parse(data, size, 24);
    (void)zentrel::engine::CursorFile::parse(data, size, 48);
    return 0;
}
