#pragma once

#include <cstdint>

namespace zentrel {

// Places captured sound on the track so that it stays in step with the
// picture. Every block carries the capture time of its first sample (steady
// clock, from the sound server's timing). The track's first sample belongs to
// the first frame: sound captured later than that is preceded by silence, sound
// captured before it is cut off (there is no picture for it). After that the
// blocks follow each other without a gap, unless the server's timing shows one
// (a server that restarted, a source that woke late after a resume, sound the
// server dropped): the gap becomes silence of the same length.
// UI thread only.
class SoundTimeline {
public:
    // Smaller differences between where a block was captured and where the
    // track has got to are timing noise, not a gap, once the track runs.
    static constexpr int64_t GapToleranceUs = 40000;

    struct Placement {
        uint64_t silenceSamples = 0;  // silence to write before the block
        uint32_t skipSamples = 0;     // leading samples of the block to leave out
    };

    // The clock capture times are on: the steady clock, in microseconds.
    static int64_t nowUs();

    void setRate(uint32_t samplesPerSec) { m_rateHz = samplesPerSec; }
    // Forgets the previous recording.
    void reset();
    // The first frame was captured at captureTimeUs. Only the first blocks use
    // it: once sound is on the track, the track's start is fixed.
    void startAt(int64_t captureTimeUs);
    // Capture resumed at timeUs after a pause. Blocks captured before it (the
    // one a pause hands back) still run on without a gap.
    void resumeAt(int64_t timeUs);
    // Where a block of `samples` samples, captured from captureTimeUs (-1: not
    // known), goes.
    Placement place(int64_t captureTimeUs, uint32_t samples);
    // The silence that takes the track on to timeUs when no sound came for
    // the time up to it (the server was away at the stop); the track counts
    // as being there afterwards. 0 when the track is there already, within
    // the gap tolerance, or when it has no start yet.
    uint64_t silenceUntil(int64_t timeUs);

    bool placedAny() const { return m_placedAny; }
    // Capture time the track's first sample stands for; -1 before startAt().
    int64_t startUs() const { return m_startUs; }

private:
    uint64_t samplesFor(int64_t durationUs) const;

    uint32_t m_rateHz = 0;
    // Capture time the next sample must have to follow the track without a
    // gap; -1 while not known.
    int64_t m_expectedUs = -1;
    int64_t m_resumeUs = -1;
    int64_t m_startUs = -1;
    bool m_atStart = false;
    bool m_placedAny = false;
};

}  // namespace zentrel
