#pragma once

#include <cstdint>

#include "engine/RecorderTypes.h"

namespace zentrel::engine {

// The operations every control surface ends in: start (recording or paused), pause and
// resume, one frame while paused, the frame writer's notices, stop. The main dialog drives a
// recording through this; the Recorder is the one the program uses, tests put a stand-in in
// its place. UI thread unless stated.
class RecordingControl {
public:
    virtual ~RecordingControl() = default;

    // True when the recording runs; on failure the stop has run, the message has been shown
    // and RecorderHost::recordingEnded has been called.
    virtual bool StartRecording(StartMode mode) = 0;
    // Drains and closes the recording, then calls RecorderHost::recordingEnded.
    virtual void StopRecording() = 0;
    // As soon as a stop command is received, before it waits in the queue behind frame
    // notices: from the next tick on nothing more is grabbed, so the recording ends where the
    // user asked. StopRecording still writes what was grabbed before.
    virtual void requestStop() = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0;
    // While paused: appends exactly one frame.
    virtual void CaptureOneFrame() = 0;
    // WM_TIMER: 0 to 2 from the capture tick.
    virtual void onTimerMessage(uintptr_t wParam) = 0;
    // Any thread.
    virtual RecordingState recordingState() const = 0;
    // Any thread: frames in the file of the running (or last) recording.
    virtual int32_t frameCount() const = 0;
};

}  // namespace zentrel::engine
