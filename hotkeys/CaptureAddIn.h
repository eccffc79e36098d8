#pragma once

#include <cstdint>

#include "app/RecordingSettings.h"

namespace zentrel::hotkeys {

// The capture add-in's data block: the add-in library (libgfxpeek.so) owns it and reads the
// recording hot keys from it, so it can act on them inside the programs it captures. The
// recorder only ever writes its fields at offsets 100 to 127 and never loads the library.
class CaptureAddIn {
public:
    static constexpr const char* LibraryName = "libgfxpeek.so";
    static constexpr uint32_t MinimumSizeBytes = 128;

    // UI thread: the block of the add-in already loaded into this process; null when the
    // library is not loaded, lacks GetPkData, gives no block or one smaller than 128 bytes.
    static uint8_t* findBlock();

    // Writes the window and the Start, Pause and SingleShot keys and modifiers into the block.
    static void handOver(uint8_t* block, uint32_t window, const RecordingSettings& settings);
    // Zeroes those seven fields: the add-in has nothing to act on.
    static void withdraw(uint8_t* block);
};

}  // namespace zentrel::hotkeys
