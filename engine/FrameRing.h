#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/RecorderTypes.h"

namespace zentrel::engine {

// One frame bitmap of the ring: its pixels, the palette it was grabbed with, and the full flag
// that hands it from the capture tick to the frame writer.
struct FrameSlot {
    // Set by the tick last, after the pixels are complete (release); cleared by the writer last,
    // after it has finished reading them. Neither side touches a slot the other one owns.
    std::atomic<bool> full{false};
    std::vector<uint8_t> bits;
    int32_t paletteVersion = 0;
    int64_t captureTimeUs = 0;          // steady clock, when the tick began to copy the screen
    std::vector<PaletteEntry> colours;  // the colour table this frame was grabbed with
};

// The ten ring slots plus the spare that keeps the last screen copy when `CursFrame` > 1. All
// memory is taken at start, so the steady state allocates nothing. Created and released on the
// UI thread while no tick runs.
class FrameRing {
public:
    static constexpr int32_t RingSize = 10;
    static constexpr int32_t SpareIndex = 10;

    void allocate(uint32_t frameByteSize, int32_t colourCount);
    void release();

    FrameSlot& slot(int32_t index) { return m_slots[size_t(index)]; }
    uint32_t frameByteSize() const { return m_frameByteSize; }

    // Writer side: the next full slot after `readPosition`, stepping forward round the ring up
    // to and including max(readPosition, 0); -1 looks at slot 0 only. `readPosition` becomes
    // the last slot looked at. Returns that slot's index when it is full, else -1.
    int32_t findFull(int32_t& readPosition);

private:
    std::array<FrameSlot, RingSize + 1> m_slots;
    uint32_t m_frameByteSize = 0;
};

}  // namespace zentrel::engine
