#pragma once

#include <cstdint>
#include <string>

#include "engine/RecorderTypes.h"

namespace zentrel::engine {

// What the engine asks of the main window. The main dialog implements it.
enum class WindowAction {
    None = 0,
    Minimize = 1,
    Hide = 2,
    ShowNoActivate = 3,     // show again without taking the focus (automation-started)
    RestoreAndActivate = 4  // restore and bring to the foreground
};

class RecorderHost {
public:
    virtual ~RecorderHost() = default;

    // Capture thread: post WM_TIMER with this wParam to the UI queue; the main dialog routes
    // it back to Recorder::onTimerMessage.
    virtual void postTimerMessage(uintptr_t wParam) = 0;

    // Writer thread: the recording's writer has something for the UI thread (a failed write
    // that must stop the recording); Recorder::onTimerMessage takes it with wParam
    // FrameNotice::WriterReport.
    virtual void postWriterReport() { postTimerMessage(uintptr_t(FrameNotice::WriterReport)); }

    // Capture thread: the writer fell behind; post WM_HOTKEY 1 so that the main dialog's Start
    // command stops the recording (it calls Recorder::StopRecording).
    virtual void postStopRequest() = 0;

    // Capture thread: panning moved the recorded area (`StartX`, `StartY` hold the new corner).
    // Frame notices come only while recording; this one also comes while paused, so that what
    // follows the area (the movable screen notes) keeps up with it then too.
    virtual void postAreaMoved() {}

    // UI thread: the main dialog's flags the start and stop read.
    virtual bool hiddenOnRequest() = 0;
    virtual bool automationStarted() = 0;

    // UI thread: minimise, hide or show the main window.
    virtual void applyWindowAction(WindowAction action) = 0;

    // UI thread: resource string `id` of the resource library, a printf-style format; an empty
    // text makes the engine use its built-in English text.
    virtual std::string resourceString(int32_t id) = 0;

    // UI thread: a modal message box (standard error without a display).
    virtual void showMessage(const std::string& text) = 0;

    // UI thread: the frame-rate report after an abort, shown modally.
    virtual void showFrameRateReport(const FrameRateReport& report) = 0;

    // UI thread, in every stop: the recording's file is complete and closed (or there is none).
    // The window still shows the recording: the result and recordingEnded follow.
    virtual void recordingFileClosed() {}

    // UI thread: the recording is over and its file complete; the engine lets go of what it
    // still holds (compressors, screen, frame memory) once this returns. The main dialog
    // shows `resultLine` in its status label when it is not empty, returns to idle, refreshes
    // its pages (`StartX`, `StartY`, `AVIFileName` may have changed) and, with
    // `ExitAfterRecording`, posts its close request.
    virtual void recordingEnded(const RecordingResult& result, const std::string& resultLine) = 0;
};

}  // namespace zentrel::engine
