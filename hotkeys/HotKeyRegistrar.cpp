/*
 * Grabs the hot keys named by the settings and reports those that cannot be had. Two flags govern
 * hot key 3: it stays grabbed only while registration is active and a recording is paused. Either
 * may change first, since RegisterAll() and setSingleShotLive() each consult the other's flag.
 */
#include "hotkeys/HotKeyRegistrar.h"

#include "hotkeys/HotKeyModifiers.h"

namespace zentrel::hotkeys {

namespace {
// A key the keyboard lacks is not another program's doing; the user needs to hear what it is.
constexpr const char* NoSuchKeyText = "This key cannot be used as a hot key on this keyboard.";
}  // namespace

// The pointers lead into the settings object itself, so they read its current values and must not
// outlive it. Any identifier other than 1 to 3 gets the Lock Pan settings.
HotKeySetting hotKeySetting(RecordingSettings& s, int32_t id) {
    switch (id) {
        case hotkey::Start:
            return {&s.StartKey, &s.StartMod, &s.StartDesc};
        case hotkey::Pause:
            return {&s.PauseKey, &s.PauseMod, &s.PauseDesc};
        case hotkey::SingleShot:
            return {&s.SingleShotKey, &s.SingleShotMod, &s.SingleShotDesc};
        default:
            return {&s.LockPanKey, &s.LockPanMod, &s.LockPanDesc};
    }
}

HotKeyRegistrar::HotKeyRegistrar(HotKeyGrabber& grabber, RecordingSettings& settings,
                                 Callbacks callbacks)
    : m_grabber(grabber), m_settings(settings), m_callbacks(std::move(callbacks)) {}

void HotKeyRegistrar::RegisterAll() {
    m_active = true;
    // Asked once, so one answer holds for the whole pass.
    const bool hidden = m_callbacks.hiddenOnRequest && m_callbacks.hiddenOnRequest();
    auto tell = [&](const HotKeySetting& setting, const std::string& why) {
        if (!hidden && m_callbacks.showMessage) {
            m_callbacks.showMessage(*setting.description + "\n" + why);
        }
    };
    for (int32_t id = hotkey::Start; id <= hotkey::LockPan; ++id) {
        const HotKeySetting setting = hotKeySetting(m_settings, id);
        const auto key = static_cast<uint32_t>(*setting.key);
        // Key 0 means that no hot key is set.
        if (key == 0) continue;
        const auto modifiers = static_cast<uint32_t>(*setting.modifiers);
        // A bit outside Alt, Ctrl and Shift, such as 8, never reaches the grabber and counts as a
        // key that cannot be used.
        const GrabResult result = (modifiers & ~mod::All) != 0 ? GrabResult::NoSuchKey
                                                               : m_grabber.grab(id, key, modifiers);
        if (result == GrabResult::Registered) {
            // The trial grab brings a conflict to light now rather than at the first pause; the
            // key is then given back until it is live.
            if (id == hotkey::SingleShot && !m_singleShotLive) m_grabber.ungrab(id);
            continue;
        }
        // Without a display the remaining keys would fare no better, so the pass ends silently.
        if (result == GrabResult::Unavailable) return;
        if (result == GrabResult::NoSuchKey) {
            // Left unregistered; the others do not depend on it.
            tell(setting, NoSuchKeyText);
            continue;
        }
        tell(setting, m_callbacks.inUseText);
        if (!hidden) return;
    }
}

void HotKeyRegistrar::UnregisterAll() {
    m_active = false;
    for (int32_t id = hotkey::Start; id <= hotkey::LockPan; ++id) m_grabber.ungrab(id);
}

void HotKeyRegistrar::setSingleShotLive(bool live) {
    // Stored even while nothing is registered, so that a later RegisterAll() keeps hot key 3
    // grabbed.
    m_singleShotLive = live;
    if (!live) {
        m_grabber.ungrab(hotkey::SingleShot);
        return;
    }
    const HotKeySetting setting = hotKeySetting(m_settings, hotkey::SingleShot);
    const auto modifiers = static_cast<uint32_t>(*setting.modifiers);
    if (!m_active || *setting.key == 0 || (modifiers & ~mod::All) != 0) return;
    m_grabber.grab(hotkey::SingleShot, static_cast<uint32_t>(*setting.key), modifiers);
}

}  // namespace zentrel::hotkeys
