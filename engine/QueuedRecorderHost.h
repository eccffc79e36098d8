#pragma once

#include "engine/RecorderHost.h"
#include "queue/MessageQueue.h"

namespace zentrel::engine {

class Recorder;

// The part of a host that every main window shares: the capture tick's notices travel through
// the UI thread's message queue as WM_TIMER (wParam 0 or 2) and the abort as WM_HOTKEY 1, all
// addressed to the main dialog. The main dialog derives from this and adds the window parts.
class QueuedRecorderHost : public RecorderHost {
public:
    explicit QueuedRecorderHost(MessageQueue& queue) : m_queue(queue) {}

    // Capture thread.
    void postTimerMessage(uintptr_t wParam) override;
    void postStopRequest() override;
    void postAreaMoved() override;

    // UI thread: hands a dispatched message to the recorder when it is one of its own (WM_TIMER
    // with wParam 0 to 2, or the abort's WM_HOTKEY 1, which stops the recording). True when
    // the message was the recorder's. A main dialog that runs its Start command for hot key 1
    // handles WM_HOTKEY itself and calls this for WM_TIMER only.
    static bool dispatchToRecorder(Recorder& recorder, const WindowMessage& message);

protected:
    MessageQueue& m_queue;
};

}  // namespace zentrel::engine
