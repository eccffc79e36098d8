/*
 * Passes block ownership into and out of the list, finding blocks by address.
 */
#include "audio/CWaveBlockList.h"

namespace zentrel {

CWaveBlock* CWaveBlockList::append(std::unique_ptr<CWaveBlock> block) {
    m_blocks.push_back(std::move(block));
    return m_blocks.back().get();
}

std::unique_ptr<CWaveBlock> CWaveBlockList::take(const CWaveBlock* block) {
    for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
        if (it->get() == block) {
            // Moved out before the erase, which would otherwise destroy the block with its entry.
            std::unique_ptr<CWaveBlock> taken = std::move(*it);
            m_blocks.erase(it);
            return taken;
        }
    }
    return nullptr;
}

}  // namespace zentrel
