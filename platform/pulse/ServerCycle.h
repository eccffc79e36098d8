#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zentrel {

// The length of a sound server's processing cycle, learnt from how far the
// server's write index of a stream moves between timing replies. The index
// moves a whole number of cycles at a time, give or take a frame of rate
// conversion, so both the steps and the differences between unequal steps
// are multiples of a cycle: the smallest of them is one cycle (steps of 3 and
// 4 cycles, as a fragment of 3.4 cycles gives, still show one). Only the
// last few steps count, since the cycle changes when other clients ask the
// server for a shorter or longer one. Event thread of the sound input.
class ServerCycle {
public:
    // frameBytes: one frame of the stream; steps closer than a few frames are
    // the same step.
    explicit ServerCycle(uint32_t frameBytes = 2) : m_frameBytes(frameBytes) {}

    // The write index of a timing reply.
    void noteWriteIndex(uint64_t writeIndexBytes);
    // Forgets what was seen (a new stream counts from nothing).
    void reset();
    // One cycle, in the stream's bytes; 0 while not known.
    uint64_t cycleBytes() const { return m_cycleBytes; }

private:
    static constexpr size_t StepCount = 16;
    static constexpr uint64_t SameStepFrames = 4;

    uint32_t m_frameBytes;
    bool m_haveIndex = false;
    uint64_t m_lastIndexBytes = 0;
    std::array<uint64_t, StepCount> m_steps{};
    size_t m_next = 0;
    uint64_t m_cycleBytes = 0;
};

}  // namespace zentrel
