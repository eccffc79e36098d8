#pragma once

#include <cstdint>

namespace zentrel {

// The recording operations the main dialog drives. UI thread throughout.
class DialogRecorder {
public:
    virtual ~DialogRecorder() = default;

    // Mode 1 records at once, mode 2 starts paused. True when the recording runs; on failure
    // the recorder has stopped, shown the message and called the dialog's recordingEnded.
    virtual bool StartRecording(int32_t mode) = 0;
    // Ends the recording and calls the dialog's recordingEnded.
    virtual void StopRecording() = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0;
    virtual void CaptureOneFrame() = 0;
    // WM_TIMER: 0 to 2 from the capture tick, larger values are sound blocks.
    virtual void onTimerMessage(uintptr_t wParam) = 0;
    // 0 idle, 1 recording, 2 paused.
    virtual int32_t recordingState() const = 0;
};

}  // namespace zentrel
