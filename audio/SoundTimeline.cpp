/*
 * Turns capture times into sample counts: the silence due ahead of a block and the leading samples
 * to drop from it. The state turns on one moving mark, m_expectedUs: place() compares a block's
 * capture time with it, then moves it to that block's end. startAt() sets the mark before sound
 * arrives, resumeAt() holds a new one back until it is needed, and silenceUntil() closes what
 * distance is left.
 */
#include "audio/SoundTimeline.h"

#include <algorithm>
#include <chrono>

namespace zentrel {

int64_t SoundTimeline::nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SoundTimeline::reset() {
    m_expectedUs = -1;
    m_resumeUs = -1;
    m_startUs = -1;
    m_atStart = false;
    m_placedAny = false;
}

void SoundTimeline::startAt(int64_t captureTimeUs) {
    if (m_placedAny || captureTimeUs < 0) return;
    m_expectedUs = captureTimeUs;
    m_startUs = captureTimeUs;
    m_resumeUs = -1;
    m_atStart = true;
}

void SoundTimeline::resumeAt(int64_t timeUs) {
    // A recording started paused has its first sound after the first resume.
    if (!m_placedAny) {
        startAt(timeUs);
        return;
    }
    m_resumeUs = timeUs;
}

uint64_t SoundTimeline::samplesFor(int64_t durationUs) const {
    if (durationUs <= 0) return 0;
    // Adding half a million rounds to the nearest sample: 30000 us at 11025 Hz is 330.75, so 331.
    return (static_cast<uint64_t>(durationUs) * m_rateHz + 500000) / 1000000;
}

uint64_t SoundTimeline::silenceUntil(int64_t timeUs) {
    if (m_rateHz == 0) return 0;
    if (m_resumeUs >= 0) {
        // Resumed, and nothing came since: the pause's time stays out.
        m_expectedUs = m_resumeUs;
        m_resumeUs = -1;
    }
    if (m_expectedUs < 0) return 0;
    const int64_t gapUs = timeUs - m_expectedUs;
    if (gapUs <= 0 || (!m_atStart && gapUs <= GapToleranceUs)) return 0;
    m_expectedUs = timeUs;
    m_atStart = false;
    m_placedAny = true;
    return samplesFor(gapUs);
}

SoundTimeline::Placement SoundTimeline::place(int64_t captureTimeUs, uint32_t samples) {
    Placement placement;
    if (m_rateHz == 0) return placement;
    const auto durationUs = static_cast<int64_t>(uint64_t{samples} * 1000000 / m_rateHz);
    // A block from well before the resume leaves m_resumeUs pending for a later one. A block
    // without a capture time uses it up but leaves the mark unknown, so no gap is measured until a
    // timed block comes.
    if (m_resumeUs >= 0 && (captureTimeUs < 0 || captureTimeUs >= m_resumeUs - GapToleranceUs)) {
        // The first block after a resume: the track picks up where the pause left it.
        m_expectedUs = captureTimeUs < 0 ? -1 : m_resumeUs;
        m_resumeUs = -1;
    }
    if (captureTimeUs >= 0 && m_expectedUs >= 0) {
        const int64_t gapUs = captureTimeUs - m_expectedUs;
        if (m_atStart) {
            if (gapUs > 0) {
                placement.silenceSamples = samplesFor(gapUs);
            } else {
                // At 8000 Hz, a 1000-sample block captured 50 ms before the first frame loses 400
                // samples. The cap keeps an earlier block from losing more than it has.
                placement.skipSamples =
                    static_cast<uint32_t>(std::min<uint64_t>(samples, samplesFor(-gapUs)));
            }
        } else if (gapUs > GapToleranceUs) {
            placement.silenceSamples = samplesFor(gapUs);
        }
    }
    // m_atStart stays set here, so the next block is still measured against the first frame
    // without tolerance.
    if (samples > 0 && placement.skipSamples == samples) {
        // All of it before the first frame: the track has still not begun.
        return placement;
    }
    m_atStart = false;
    m_placedAny = true;
    if (captureTimeUs >= 0) {
        m_expectedUs = captureTimeUs + durationUs;
    } else if (m_expectedUs >= 0) {
        m_expectedUs += durationUs;
    }
    return placement;
}

}  // namespace zentrel
