#include "engine/FrameRing.h"

#include <algorithm>

#include "compressor/VideoCompressor.h"

namespace zentrel::engine {

void FrameRing::allocate(uint32_t frameByteSize, int32_t colourCount) {
    m_frameByteSize = frameByteSize;
    for (FrameSlot& s : m_slots) {
        s.full.store(false);
        // A slot is handed to the compressor as it is, so it carries the slack the
        // compressor's pixel converters read past the last pixel.
        s.bits.assign(size_t(frameByteSize) + compressor::InputPaddingBytes, 0);
        s.paletteVersion = 0;
        s.colours.assign(size_t(std::max(colourCount, 0)), PaletteEntry{});
    }
}

void FrameRing::release() {
    for (FrameSlot& s : m_slots) {
        s.full.store(false);
        std::vector<uint8_t>().swap(s.bits);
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
