#pragma once

#include <cstdint>

#include "engine/RecordingState.h"

namespace zentrel {

// The recording operations the main dialog drives. UI thread throughout.
class DialogRecorder {
public:
    virtual ~DialogRecorder() = default;

    // True when the recording runs; on failure the recorder has stopped, shown the message
    // and called the dialog's recordingEnded.
    virtual bool StartRecording(engine::StartMode mode) = 0;
    // Ends the recording and calls the dialog's recordingEnded.
    virtual void StopRecording() = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0;
    virtual void CaptureOneFrame() = 0;
    // WM_TIMER: 0 to 2 from the capture tick, larger values are sound blocks.
    virtual void onTimerMessage(uintptr_t wParam) = 0;
    virtual engine::RecordingState recordingState() const = 0;
};

}  // namespace zentrel
