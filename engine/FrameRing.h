#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/RecorderTypes.h"

namespace zentrel::engine {

// A slot's frame memory: page-aligned, with room before and after the frame in which the file
// writer puts a chunk's framing, so that an uncompressed frame goes to the disk straight from
// here (direct writes want aligned memory and aligned file offsets). The room behind the frame
// also holds the slack the compressor's pixel converters read past the last pixel.
class SlotMemory {
public:
    static constexpr uint32_t PageBytes = 4096;
    // Two blocks of the file's alignment in front, one and a padding chunk behind.
    static constexpr uint32_t HeadRoomBytes = 2 * PageBytes;
    static constexpr uint32_t TailRoomBytes = 2 * PageBytes;

    // `sizeBytes` usable bytes from data() on (at least), zeroed, plus the room.
    void assign(size_t sizeBytes);
    void release();

    uint8_t* data() { return m_memory ? m_memory.get() + HeadRoomBytes : nullptr; }
    const uint8_t* data() const { return m_memory ? m_memory.get() + HeadRoomBytes : nullptr; }
    // The bytes from data() to the end of the memory.
    size_t size() const { return m_size; }
    // The writable bytes after a frame of `frameBytes` at data().
    uint32_t tailRoom(uint32_t frameBytes) const {
        return m_size > frameBytes ? uint32_t(m_size - frameBytes) : 0;
    }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> m_memory;
    size_t m_size = 0;
};

// One frame bitmap of the ring: its pixels, the palette it was grabbed with, and the full flag
// that hands it from the capture tick to the frame writer.
struct FrameSlot {
    // Set by the tick last, after the pixels are complete (release); cleared by the writer last,
    // after it has finished reading them. Neither side touches a slot the other one owns.
    std::atomic<bool> full{false};
    SlotMemory bits;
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
