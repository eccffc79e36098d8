/*
 * Carries automation's requests to the running program. Recording commands travel as messages
 * through the session's queue, while window, tab and hot key requests call the main dialog
 * directly. The post methods only queue their command, whereas the run methods empty the queue
 * first and then send theirs.
 */
#include "automation/SessionAutomationHost.h"

#include "app/CommandForwarder.h"
#include "app/RegisteredMessages.h"
#include "session/ProgramSession.h"

namespace zentrel {

namespace {

// The control ID fills the whole parameter. For IDs below 65536 the high word, where WM_COMMAND
// carries the notification code, is zero, which is BN_CLICKED.
WindowMessage click(int controlId) {
    return WindowMessage{WindowId::MainDialog, msg::WM_COMMAND, static_cast<uintptr_t>(controlId),
                         0};
}

}  // namespace

RecordingSettings& SessionAutomationHost::settings() {
    return m_session.settings();
}

engine::RecordingState SessionAutomationHost::recordState() {
    return m_session.dialog().recordState();
}

// Start and stop share one button, and the click does not say which is meant; that depends on the
// state when it is dispatched.
void SessionAutomationHost::postStartStop() {
    m_session.queue().post(click(control::StartButton));
}

void SessionAutomationHost::postPauseToggle() {
    m_session.queue().post(click(control::PauseButton));
}

// What a client asked for before (a posted start, single frames) runs first: a stop or pause
// never overtakes it. Sent on the UI thread, the click is then dispatched at once.
void SessionAutomationHost::runStartStop() {
    m_session.queue().dispatchPending();
    m_session.queue().send(click(control::StartButton));
}

void SessionAutomationHost::runPauseToggle() {
    m_session.queue().dispatchPending();
    m_session.queue().send(click(control::PauseButton));
}

void SessionAutomationHost::postSingleShot() {
    m_session.queue().post(WindowMessage{
        WindowId::MainDialog, RegisteredMessages::registerMessage("WM_SINGLE_SHOT"), 0, 0});
}

void SessionAutomationHost::setAutomationStarted(bool started) {
    m_session.dialog().setAutomationStarted(started);
}

void SessionAutomationHost::showWindow() {
    CZentrelDlg& dialog = m_session.dialog();
    // Set before the show command, so whatever the command triggers already sees the new wish.
    dialog.setHiddenOnRequest(false);
    dialog.applyShowCommand(ShowCommand::Restore);
}

void SessionAutomationHost::hideWindow() {
    CZentrelDlg& dialog = m_session.dialog();
    dialog.setHiddenOnRequest(true);
    dialog.applyShowCommand(ShowCommand::Hide);
}

void SessionAutomationHost::setHotKeysEnabled(bool enabled) {
    // The dialog keeps the opposite sense, so enabling passes false.
    m_session.dialog().setHotKeysDisabled(!enabled);
}

void SessionAutomationHost::deleteTab(int32_t index) {
    m_session.dialog().DeleteTab(index);
}

void SessionAutomationHost::activateTab(int32_t index) {
    m_session.dialog().ActivateTab(index);
}

void SessionAutomationHost::restoreAllTabs() {
    m_session.dialog().RestoreAllTabs();
}

}  // namespace zentrel
