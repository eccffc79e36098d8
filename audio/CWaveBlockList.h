#pragma once

#include <cstddef>
#include <deque>
#include <memory>

#include "audio/CWaveBlock.h"

namespace zentrel {

// Blocks in arrival order: appended at the tail, each taken out as its own
// notification hands it on (normally the head). The list owns the blocks
// still in it. UI thread only.
class CWaveBlockList {
public:
    CWaveBlock* append(std::unique_ptr<CWaveBlock> block);
    // Removes the given block wherever it sits; null when it is not in the list.
    std::unique_ptr<CWaveBlock> take(const CWaveBlock* block);
    CWaveBlock* head() const { return m_blocks.empty() ? nullptr : m_blocks.front().get(); }
    void clear() { m_blocks.clear(); }
    std::size_t size() const { return m_blocks.size(); }
    bool empty() const { return m_blocks.empty(); }

private:
    std::deque<std::unique_ptr<CWaveBlock>> m_blocks;
};

}  // namespace zentrel
