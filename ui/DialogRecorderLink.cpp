/*
 * Joins the main dialog and the recorder, passing calls in both directions. The dialog's commands
 * arrive here as its recorder and go on to m_recorder. The recorder in turn uses this object as
 * its host, and its window actions, messages and end notice go on to the dialog, with UTF-8
 * strings turned into QString on the way. The recording state is read from the recorder at each
 * call, so no second copy can fall out of step.
 */
#include "ui/DialogRecorderLink.h"

#include <QString>
#include <cstdio>

namespace zentrel {

DialogRecorderLink::DialogRecorderLink(CZentrelDlg& dialog, DialogResources& resources,
                                       MessageQueue& queue, engine::RecorderPlatform& platform,
                                       engine::RecorderSettingsAccess& settings)
    : QueuedRecorderHost(queue),
      m_dialog(dialog),
      m_resources(resources),
      m_recorder(std::make_unique<engine::Recorder>(*this, platform, settings)) {
    // Done last, when m_recorder exists, so a command from the dialog finds a recorder to go to.
    m_dialog.setRecorder(this);
}

DialogRecorderLink::~DialogRecorderLink() {
    // Members are destroyed after this body, so the dialog's pointer is cleared while m_recorder
    // still exists. The dialog must outlive this object.
    m_dialog.setRecorder(nullptr);
}

bool DialogRecorderLink::hiddenOnRequest() {
    return m_dialog.hiddenOnRequest();
}

bool DialogRecorderLink::automationStarted() {
    return m_dialog.automationStarted();
}

void DialogRecorderLink::applyWindowAction(engine::WindowAction action) {
    switch (action) {
        case engine::WindowAction::None:
            break;
        case engine::WindowAction::Minimize:
            m_dialog.applyWindowAction(MainWindowAction::Minimize);
            break;
        case engine::WindowAction::Hide:
            m_dialog.applyWindowAction(MainWindowAction::Hide);
            break;
        case engine::WindowAction::ShowNoActivate:
            m_dialog.applyWindowAction(MainWindowAction::ShowNoActivate);
            break;
        case engine::WindowAction::RestoreAndActivate:
            m_dialog.applyWindowAction(MainWindowAction::RestoreAndActivate);
            break;
    }
}

std::string DialogRecorderLink::resourceString(int32_t id) {
    return m_resources.string(id).toStdString();
}

void DialogRecorderLink::showMessage(const std::string& text) {
    m_dialog.showMessage(QString::fromStdString(text));
}

void DialogRecorderLink::showFrameRateReport(const engine::FrameRateReport& report) {
    // The full report dialog comes with its own page; until then the figures it shows.
    char text[256];
    // The size limit makes snprintf cut an overlong text and still end it with a null. A request
    // of 30 and an achieved rate of 12.5 are shown as 30.00 and 12.50.
    std::snprintf(text, sizeof text,
                  "The recording could not keep up and was stopped.\n"
                  "Requested: %.2f frames per second\nAchieved: %.2f frames per second\n"
                  "Frames written: %d, dropped: %d, in %.1f seconds",
                  report.requestedFps, report.achievedFps, report.framesWritten, report.dropCount,
                  report.elapsedSeconds);
    // Shown with the default kind, Recording, so a program that is to end after its recording
    // waits until the user has seen the report.
    m_dialog.showMessage(QString::fromUtf8(text));
}

void DialogRecorderLink::recordingEnded(const engine::RecordingResult&,
                                        const std::string& resultLine) {
    m_dialog.recordingEnded(resultLine);
}

bool DialogRecorderLink::StartRecording(engine::StartMode mode) {
    // The hook is optional and runs before the recorder is asked to start, so it has run even when
    // the start then fails.
    if (m_beforeStart) m_beforeStart();
    return m_recorder->StartRecording(mode);
}

void DialogRecorderLink::StopRecording() {
    m_recorder->StopRecording();
}

void DialogRecorderLink::pauseRecording() {
    m_recorder->pauseRecording();
}

void DialogRecorderLink::resumeRecording() {
    m_recorder->resumeRecording();
}

void DialogRecorderLink::CaptureOneFrame() {
    m_recorder->CaptureOneFrame();
}

void DialogRecorderLink::onTimerMessage(uintptr_t wParam) {
    m_recorder->onTimerMessage(wParam);
}

engine::RecordingState DialogRecorderLink::recordingState() const {
    return m_recorder->recordingState();
}

}  // namespace zentrel
