#pragma once

#include <cstdint>
#include <functional>

#include "app/RecordingSettings.h"
#include "hotkeys/HotKeyRegistrar.h"
#include "hotkeys/InputHooks.h"
#include "hotkeys/NoteKeyModel.h"

namespace zentrel::hotkeys {

// What the main dialog asks of the hot keys and the input hooks: registration, hot key 3
// while paused, Pan Locked, the keyboard hook's life and answer, the mouse hook for clicks.
// Platform-free; UI thread throughout.
class HotKeyControl {
public:
    HotKeyControl(HotKeyRegistrar& registrar, InputHooks& hooks, RecordingSettings& settings);

    // The screen notes, when there are any; not owned.
    void setNotes(NoteKeyModel* notes) { m_notes = notes; }
    // Called after Pan Locked changed, so the page's check box can follow.
    void setPanLockedChanged(std::function<void()> changed) {
        m_panLockedChanged = std::move(changed);
    }

    HotKeyRegistrar& registrar() { return m_registrar; }

    // The dialog's initialisation: the keyboard hook when a note needs it, the mouse hook when
    // clicks are shown or heard.
    void start();
    // The dialog goes: both hooks are removed.
    void stop();

    // Hot key 4.
    void togglePanLocked();
    // WM_NOTES_CHANGED: with `reevaluate` the hook is installed or removed as the notes now
    // need; without (a single note shown or hidden) it stays as it is.
    void notesChanged(bool reevaluate);
    // WM_HOOK_KEY: 1 to swallow the keystroke. Answers at once: the hook waits for it.
    intptr_t onHookKey(uint32_t virtualKey, intptr_t keyData);
    // AddStarburst or ClickVolume changed (also called before each recording starts).
    void clickSettingsChanged();

    bool keyHookInstalled() const { return m_keyHook; }
    bool mouseHookInstalled() const { return m_mouseHook; }

private:
    HotKeyRegistrar& m_registrar;
    InputHooks& m_hooks;
    RecordingSettings& m_settings;
    NoteKeyModel* m_notes = nullptr;
    std::function<void()> m_panLockedChanged;
    bool m_keyHook = false;
    bool m_mouseHook = false;
};

}  // namespace zentrel::hotkeys
