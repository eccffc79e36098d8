#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/RecordingSettings.h"
#include "hotkeys/HotKeyGrabber.h"

namespace zentrel::hotkeys {

// Identifiers of the four hot keys.
namespace hotkey {
inline constexpr int32_t Start = 1;
inline constexpr int32_t Pause = 2;
inline constexpr int32_t SingleShot = 3;
inline constexpr int32_t LockPan = 4;
}  // namespace hotkey

// A hot key's three settings.
struct HotKeySetting {
    int32_t* key;
    int32_t* modifiers;
    std::string* description;
};
HotKeySetting hotKeySetting(RecordingSettings& settings, int32_t id);

// Registers and unregisters the four hot keys from the settings. UI thread.
class HotKeyRegistrar {
public:
    struct Callbacks {
        std::function<bool()> hiddenOnRequest;
        // Shows a message box with an OK button.
        std::function<void(const std::string&)> showMessage;
        // String 116, "in use elsewhere".
        std::string inUseText;
    };

    HotKeyRegistrar(HotKeyGrabber& grabber, RecordingSettings& settings, Callbacks callbacks);

    // Hot keys 1, 2 and 4 (3 is only tried). The first key another program holds is reported
    // with its description and ends the registration, unless the window is hidden on request:
    // then nothing is said and the rest go on.
    void RegisterAll();
    void UnregisterAll();
    // Hot key 3 lives while a recording is paused, and only while the others are registered.
    void setSingleShotLive(bool live);
    bool registered() const { return m_active; }

private:
    HotKeyGrabber& m_grabber;
    RecordingSettings& m_settings;
    Callbacks m_callbacks;
    bool m_active = false;
    bool m_singleShotLive = false;
};

}  // namespace zentrel::hotkeys
