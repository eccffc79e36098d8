#include "hotkeys/CaptureAddIn.h"

#include <dlfcn.h>

#include <cstring>

namespace zentrel::hotkeys {

namespace {

constexpr size_t WindowOffset = 100;

void put(uint8_t* block, size_t offset, uint32_t value) {
    // Little-endian 32-bit fields at byte offsets; the block need not be aligned.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    std::memcpy(block + offset, bytes, 4);
}

}  // namespace

uint8_t* CaptureAddIn::findBlock() {
    // RTLD_NOLOAD: only a library the process already has; the add-in is never ours to load.
    void* library = dlopen(LibraryName, RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return nullptr;
    using GetPkData = void* (*)();
    auto get = reinterpret_cast<GetPkData>(dlsym(library, "GetPkData"));
    uint8_t* block = get ? static_cast<uint8_t*>(get()) : nullptr;
    // The add-in stays loaded (someone else loaded it); this drops only our reference.
    dlclose(library);
    if (!block) return nullptr;
    uint32_t size = 0;
    std::memcpy(&size, block, 4);
    return size >= MinimumSizeBytes ? block : nullptr;
}

void CaptureAddIn::handOver(uint8_t* block, uint32_t window, const RecordingSettings& s) {
    const uint32_t fields[7] = {window,
                                static_cast<uint32_t>(s.StartKey),
                                static_cast<uint32_t>(s.PauseKey),
                                static_cast<uint32_t>(s.SingleShotKey),
                                static_cast<uint32_t>(s.StartMod),
                                static_cast<uint32_t>(s.PauseMod),
                                static_cast<uint32_t>(s.SingleShotMod)};
    for (size_t i = 0; i < 7; ++i) put(block, WindowOffset + 4 * i, fields[i]);
}

void CaptureAddIn::withdraw(uint8_t* block) {
    for (size_t i = 0; i < 7; ++i) put(block, WindowOffset + 4 * i, 0);
}

}  // namespace zentrel::hotkeys
