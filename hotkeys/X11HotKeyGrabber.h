#pragma once

#include <xcb/xcb.h>

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "hotkeys/HotKeyGrabber.h"
#include "hotkeys/X11KeyboardMap.h"
#include "hotkeys/X11WakeWindow.h"

namespace zentrel::hotkeys {

// Hot keys as passive key grabs on the root window, on a connection of its own that a reader
// thread waits on. Each hot key is grabbed four times, plain and with CapsLock, NumLock and
// both, so that a lock key never hides it; when another client holds one of them (BadAccess)
// the others are let go again. A keyboard mapping change re-reads the key codes and grabs
// anew when a hot key's code or the NumLock bit moved.
class X11HotKeyGrabber : public HotKeyGrabber {
public:
    // Reader thread: a hot key was pressed; `keyData` is (virtual key << 16) | modifiers.
    using Pressed = std::function<void(int32_t id, uint32_t keyData)>;

    // UI thread. An empty name means $DISPLAY.
    X11HotKeyGrabber(const std::string& displayName, Pressed pressed);
    ~X11HotKeyGrabber() override;

    bool ok() const { return m_connection != nullptr; }

    // UI thread.
    GrabResult grab(int32_t id, uint32_t virtualKey, uint32_t modifiers) override;
    void ungrab(int32_t id) override;

private:
    struct Slot {
        uint32_t virtualKey = 0;
        uint32_t modifiers = 0;  // stored bits
        xcb_keycode_t keycode = 0;
        uint16_t xModifiers = 0;
    };

    GrabResult grabLocked(Slot& slot);
    void ungrabLocked(Slot& slot);
    void readEvents();
    std::array<uint16_t, 4> lockVariantsLocked() const;

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    X11WakeWindow m_wake;
    Pressed m_pressed;
    std::mutex m_mutex;
    X11KeyboardMap m_map;           // guarded by m_mutex
    std::array<Slot, 5> m_slots{};  // by id; guarded by m_mutex
    std::thread m_reader;
};

}  // namespace zentrel::hotkeys
