#pragma once

#include "automation/AutomationHost.h"

namespace zentrel {

class ProgramSession;

// The automation host on the running program: settings and state from the session, the
// commands through the UI queue to the main dialog (so they take the road of the buttons and
// the session tells the recorder's changes as for any other command). UI thread.
class SessionAutomationHost : public AutomationHost {
public:
    SessionAutomationHost(ProgramSession& session, AutomationPages& pages, AutomationNotes& notes)
        : m_session(session), m_pages(pages), m_notes(notes) {}

    RecordingSettings& settings() override;
    engine::RecordingState recordState() override;
    void postStartStop() override;
    void postPauseToggle() override;
    void runStartStop() override;
    void runPauseToggle() override;
    void postSingleShot() override;
    void setAutomationStarted(bool started) override;
    void showWindow() override;
    void hideWindow() override;
    void setHotKeysEnabled(bool enabled) override;
    void deleteTab(int32_t index) override;
    void activateTab(int32_t index) override;
    void restoreAllTabs() override;
    AutomationPages& pages() override { return m_pages; }
    AutomationNotes& notes() override { return m_notes; }

private:
    ProgramSession& m_session;
    AutomationPages& m_pages;
    AutomationNotes& m_notes;
};

}  // namespace zentrel
