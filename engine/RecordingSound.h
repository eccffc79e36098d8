#pragma once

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
    virtual void pause() = 0;
    virtual void resume() = 0;

    // Stops capture and writes the blocks still queued.
    virtual void stopAndDrain() = 0;

    // One frame's worth of silence, for a single-frame capture.
    virtual void writeSilenceFrame() = 0;
};

}  // namespace zentrel::engine
