// A click sound file of any content gives a sound or nothing, never a crash.
#include <cstdint>

#include "FuzzInputFile.h"
#include "audio/ClickSound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string& path = zentrel::fuzz::writeInput(".wav", data, size);
    (void)zentrel::loadClickSound(path);
    return 0;
}
