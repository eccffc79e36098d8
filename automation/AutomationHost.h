#pragma once

#include "app/RecordingSettings.h"
#include "automation/AutomationNotes.h"
#include "automation/AutomationPages.h"
#include "engine/RecordingState.h"

namespace zentrel {

// The running program as the automation object drives it: the settings, the main dialog's
// recording state, flags and commands, the option pages and the notes. UI thread.
class AutomationHost {
public:
    virtual ~AutomationHost() = default;

    virtual RecordingSettings& settings() = 0;
    virtual engine::RecordingState recordState() = 0;

    // Hot key 1 (start or stop) and 2 (pause, resume, or start paused): posted, so a start
    // runs after the call has returned, or carried out now.
    virtual void postStartStop() = 0;
    virtual void postPauseToggle() = 0;
    virtual void runStartStop() = 0;
    virtual void runPauseToggle() = 0;
    // Posts WM_SINGLE_SHOT to the main dialog.
    virtual void postSingleShot() = 0;

    virtual void setAutomationStarted(bool started) = 0;
    // Clears the hidden-on-request flag and shows the window restored.
    virtual void showWindow() = 0;
    // Sets the hidden-on-request flag and hides the window.
    virtual void hideWindow() = 0;
    // Registers all hot keys and clears the hot-keys-disabled flag, or unregisters hot keys
    // 1 to 4 and sets it.
    virtual void setHotKeysEnabled(bool enabled) = 0;

    virtual void deleteTab(int32_t index) = 0;
    virtual void activateTab(int32_t index) = 0;
    virtual void restoreAllTabs() = 0;

    virtual AutomationPages& pages() = 0;
    virtual AutomationNotes& notes() = 0;
};

}  // namespace zentrel
