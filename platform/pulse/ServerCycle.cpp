/*
 * Estimates a cycle length from successive write indices: each forward move enters a ring, and the
 * smallest step or difference between steps above a tolerance becomes the estimate.
 */
#include "pulse/ServerCycle.h"

namespace zentrel {

void ServerCycle::noteWriteIndex(uint64_t writeIndexBytes) {
    if (m_haveIndex && writeIndexBytes > m_lastIndexBytes) {
        m_steps[m_next] = writeIndexBytes - m_lastIndexBytes;
        m_next = (m_next + 1) % m_steps.size();
        // With 2-byte frames the tolerance is 8 bytes: steps of 3000 and 4000 give 1000, while
        // 3000 and 3004 give 3000.
        const uint64_t sameBytes = SameStepFrames * m_frameBytes;
        uint64_t smallest = 0;
        const auto consider = [&](uint64_t bytes) {
            if (bytes > sameBytes && (smallest == 0 || bytes < smallest)) smallest = bytes;
        };
        for (size_t i = 0; i < m_steps.size(); ++i) {
            if (m_steps[i] == 0) continue;
            consider(m_steps[i]);
            for (size_t j = i + 1; j < m_steps.size(); ++j) {
                if (m_steps[j] == 0) continue;
                consider(m_steps[i] > m_steps[j] ? m_steps[i] - m_steps[j]
                                                 : m_steps[j] - m_steps[i]);
            }
        }
        m_cycleBytes = smallest;
    }
    // An index that stood still or went back adds no step and just becomes the new base.
    m_haveIndex = true;
    m_lastIndexBytes = writeIndexBytes;
}

void ServerCycle::reset() {
    m_haveIndex = false;
    m_lastIndexBytes = 0;
    m_steps.fill(0);
    m_next = 0;
    m_cycleBytes = 0;
}

}  // namespace zentrel
