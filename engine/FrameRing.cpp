#include "engine/FrameRing.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "compressor/VideoCompressor.h"

namespace zentrel::engine {

void SlotMemory::assign(size_t sizeBytes) {
    const size_t tail = std::max<size_t>(TailRoomBytes, compressor::InputPaddingBytes);
    const size_t total = (HeadRoomBytes + sizeBytes + tail + PageBytes - 1) / PageBytes * PageBytes;
    if (!m_memory || HeadRoomBytes + m_size != total) {
        m_memory.reset(static_cast<uint8_t*>(std::aligned_alloc(PageBytes, total)));
        if (!m_memory) {
            m_size = 0;
            throw std::bad_alloc();
        }
        m_size = total - HeadRoomBytes;
    }
    // Zeroed now, so that the pages are all there before the first tick.
    std::memset(m_memory.get(), 0, total);
}

void SlotMemory::release() {
    m_memory.reset();
    m_size = 0;
}

void FrameRing::allocate(uint32_t frameByteSize, int32_t colourCount) {
    m_frameByteSize = frameByteSize;
    for (FrameSlot& s : m_slots) {
        s.full.store(false);
        // A slot is handed to the compressor as it is, so it carries the slack the
        // compressor's pixel converters read past the last pixel.
        s.bits.assign(size_t(frameByteSize) + compressor::InputPaddingBytes);
        s.paletteVersion = 0;
        s.colours.assign(size_t(std::max(colourCount, 0)), PaletteEntry{});
    }
}

void FrameRing::release() {
    for (FrameSlot& s : m_slots) {
        s.full.store(false);
        s.bits.release();
        std::vector<PaletteEntry>().swap(s.colours);
    }
    m_frameByteSize = 0;
}

int32_t FrameRing::findFull(int32_t& readPosition) {
    const int32_t last = std::max(readPosition, 0);
    int32_t position = readPosition;
    do {
        position = position + 1 >= RingSize ? 0 : position + 1;
        if (m_slots[size_t(position)].full.load(std::memory_order_acquire)) {
            readPosition = position;
            return position;
        }
    } while (position != last);
    readPosition = position;
    return -1;
}

}  // namespace zentrel::engine
