#include "engine/QueuedRecorderHost.h"

#include "engine/Recorder.h"

namespace zentrel::engine {

namespace {
constexpr uintptr_t HotKeyStart = 1;  // hot key 1: the Start command, which stops a recording
}

void QueuedRecorderHost::postTimerMessage(uintptr_t wParam) {
    m_queue.post(WindowMessage{WindowId::MainDialog, msg::WM_TIMER, wParam, 0});
}

void QueuedRecorderHost::postStopRequest() {
    m_queue.post(WindowMessage{WindowId::MainDialog, msg::WM_HOTKEY, HotKeyStart, 0});
}

void QueuedRecorderHost::postAreaMoved() {
    // Nobody handles it: its dispatch is what makes the session report the moved area.
    m_queue.post(WindowMessage{WindowId::MainDialog, msg::WM_AREA_MOVED, 0, 0});
}

bool QueuedRecorderHost::dispatchToRecorder(Recorder& recorder, const WindowMessage& message) {
    if (message.target != WindowId::MainDialog) return false;
    if (message.message == msg::WM_TIMER && message.wParam <= 2) {
        recorder.onTimerMessage(message.wParam);
        return true;
    }
    if (message.message == msg::WM_HOTKEY && message.wParam == HotKeyStart) {
        if (recorder.recordingState() != RecordingState::Idle) recorder.StopRecording();
        return true;
    }
    return false;
}

}  // namespace zentrel::engine
