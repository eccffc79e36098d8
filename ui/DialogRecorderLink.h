#pragma once

#include <functional>
#include <memory>

#include "engine/QueuedRecorderHost.h"
#include "engine/Recorder.h"
#include "queue/MessageQueue.h"
#include "ui/CZentrelDlg.h"
#include "ui/DialogRecorder.h"
#include "ui/DialogResources.h"

namespace zentrel {

// Joins the main dialog and the recording engine: the engine's requests (frame notices, the
// stop after an abort, window changes, messages, the end of a recording) go to the dialog and
// its queue, and the dialog's buttons drive the engine's recorder.
class DialogRecorderLink : public engine::QueuedRecorderHost, public DialogRecorder {
public:
    // UI thread. Creates the recorder on the platform and settings given and hands it to the
    // dialog.
    DialogRecorderLink(CZentrelDlg& dialog, DialogResources& resources, MessageQueue& queue,
                       engine::RecorderPlatform& platform,
                       engine::RecorderSettingsAccess& settings);
    ~DialogRecorderLink() override;

    engine::Recorder& recorder() { return *m_recorder; }

    // Runs before every start, after the dialog has set its captions: the sound's wave format
    // is prepared from the settings there.
    void setBeforeStart(std::function<void()> beforeStart) {
        m_beforeStart = std::move(beforeStart);
    }

    // engine::RecorderHost; the frame notices and the abort's stop request travel through
    // the queue as WM_TIMER and WM_HOTKEY 1, which the dialog routes back here.
    bool hiddenOnRequest() override;
    bool automationStarted() override;
    void applyWindowAction(engine::WindowAction action) override;
    std::string resourceString(int32_t id) override;
    void showMessage(const std::string& text) override;
    void showFrameRateReport(const engine::FrameRateReport& report) override;
    void recordingEnded(const engine::RecordingResult& result,
                        const std::string& resultLine) override;

    // DialogRecorder (UI thread)
    bool StartRecording(engine::StartMode mode) override;
    void StopRecording() override;
    void pauseRecording() override;
    void resumeRecording() override;
    void CaptureOneFrame() override;
    void onTimerMessage(uintptr_t wParam) override;
    engine::RecordingState recordingState() const override;

private:
    CZentrelDlg& m_dialog;
    DialogResources& m_resources;
    std::unique_ptr<engine::Recorder> m_recorder;
    std::function<void()> m_beforeStart;
};

}  // namespace zentrel
