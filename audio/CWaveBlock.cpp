#include "audio/CWaveBlock.h"

namespace zentrel {

CWaveBlock::CWaveBlock(std::unique_ptr<uint8_t[]> data, uint32_t bufferSizeBytes,
                       uint32_t sampleCount)
    : m_data(std::move(data)), m_bufferSizeBytes(bufferSizeBytes), m_sampleCount(sampleCount) {}

std::unique_ptr<uint8_t[]> CWaveBlock::allocateBuffer(uint32_t sizeBytes) {
    // Zeroed, so a partly filled buffer never exposes stale heap bytes.
    return std::make_unique<uint8_t[]>(allocatedSizeBytes(sizeBytes));
}

}  // namespace zentrel
