#pragma once

#include <cstdint>

namespace zentrel::engine {

class RecordingOutput;

// The sound track of a recording, when `RecSound` is set. Created by the start and released by
// the stop. UI thread only; failures are reported through RecordingOutputError.
class RecordingSound {
public:
    virtual ~RecordingSound() = default;

    // Adds the audio stream to the output before it is opened.
    virtual void prepareStream(RecordingOutput& output) = 0;

    // Starts wave-in; capturing begins at once only when `captureNow` (a start in recording
    // state), else at the first resume.
    virtual void start(bool captureNow) = 0;
    // The first frame of the recording was captured at captureTimeUs (steady clock, in
    // microseconds): the sound track is placed against it.
    virtual void videoStarted(int64_t /*captureTimeUs*/) {}
    virtual void pause() = 0;
    virtual void resume() = 0;

    // Stops capture and writes the blocks still queued.
    virtual void stopAndDrain() = 0;

    // Whether the sound source went away for a while during the recording (stopped or
    // restarted); the gap is silence on the track. Asked after stopAndDrain.
    virtual bool wasInterrupted() const { return false; }

    // One frame's worth of silence, for a single-frame capture.
    virtual void writeSilenceFrame() = 0;
};

}  // namespace zentrel::engine
