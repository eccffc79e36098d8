/*
 * Decides from the notes and the click settings whether the keyboard and mouse hooks are needed,
 * and hands hooked keystrokes to the notes. Two flags remember which hooks were asked for, so that
 * stop() removes only those. The notes have to be set before start(), or the keyboard hook waits
 * for the next notesChanged(true).
 */
#include "hotkeys/HotKeyControl.h"

namespace zentrel::hotkeys {

HotKeyControl::HotKeyControl(HotKeyRegistrar& registrar, InputHooks& hooks,
                             RecordingSettings& settings)
    : m_registrar(registrar), m_hooks(hooks), m_settings(settings) {}

void HotKeyControl::start() {
    notesChanged(true);
    clickSettingsChanged();
}

void HotKeyControl::stop() {
    if (m_keyHook) m_hooks.resetKeyHook();
    if (m_mouseHook) m_hooks.resetMouseHook();
    m_keyHook = false;
    m_mouseHook = false;
}

void HotKeyControl::togglePanLocked() {
    m_settings.PanLocked = m_settings.PanLocked ? 0 : 1;
    if (m_panLockedChanged) m_panLockedChanged();
}

void HotKeyControl::notesChanged(bool reevaluate) {
    if (!reevaluate) return;
    // Without notes nothing needs the hook, so one installed earlier is removed below.
    const bool needed = m_notes && m_notes->NotesNeedKeyHook();
    if (needed) {
        m_hooks.setKeyHook();
    } else if (m_keyHook) {
        m_hooks.resetKeyHook();
    }
    m_keyHook = needed;
}

intptr_t HotKeyControl::onHookKey(uint32_t virtualKey, intptr_t keyData) {
    if (!m_notes) return 0;
    return m_notes->NoteKeyDown(virtualKey, static_cast<uint32_t>(keyData)) ? 1 : 0;
}

void HotKeyControl::clickSettingsChanged() {
    // The starburst and the click sounds are the only users of the clicks.
    const bool needed = m_settings.AddStarburst != 0 || m_settings.ClickVolume != 0;
    // Acts only on a change, so repeated calls before each recording cost nothing.
    if (needed && !m_mouseHook) m_hooks.setMouseHook();
    if (!needed && m_mouseHook) m_hooks.resetMouseHook();
    m_mouseHook = needed;
}

}  // namespace zentrel::hotkeys
