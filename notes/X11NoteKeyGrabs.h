#pragma once

#include <xcb/xcb.h>

#include <QSocketNotifier>
#include <cstdint>
#include <memory>
#include <vector>

#include "hotkeys/X11KeyboardMap.h"

namespace zentrel::notes {

// The notes' own hot keys held back from the focused program: each is grabbed on the root
// window (with the CapsLock and NumLock variants), so a press reaches nobody else; the keyboard
// hook still sees it. A press the note lets through is sent on to the focused window. On a
// connection of its own, read on the UI thread. UI thread throughout.
class X11NoteKeyGrabs {
public:
    struct Key {
        uint16_t virtualKey = 0;
        uint16_t modifiers = 0;  // HotKeyShift, HotKeyCtrl, HotKeyAlt
        bool operator==(const Key&) const = default;
    };

    X11NoteKeyGrabs();
    ~X11NoteKeyGrabs();
    X11NoteKeyGrabs(const X11NoteKeyGrabs&) = delete;
    X11NoteKeyGrabs& operator=(const X11NoteKeyGrabs&) = delete;

    bool ok() const { return m_connection != nullptr; }
    // The grabs become exactly these keys; keys another program holds stay with it.
    void setKeys(const std::vector<Key>& keys);
    // The key press and release to the window that has the focus.
    void replay(const Key& key);

private:
    struct Grab {
        xcb_keycode_t code = 0;
        uint16_t modifiers = 0;  // X modifier bits, with the lock variant
        bool operator==(const Grab&) const = default;
    };
    // The key code and modifier pairs the keys take under the keyboard map now.
    std::vector<Grab> grabsFor(const std::vector<Key>& keys) const;
    // From the grabs `before` to the grabs `after`, changing only what differs.
    void regrab(const std::vector<Grab>& before, const std::vector<Grab>& after);
    xcb_keycode_t keycodeOf(uint16_t virtualKey) const;
    uint16_t xModifiers(uint16_t modifiers) const;
    void drain();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    hotkeys::X11KeyboardMap m_map;
    std::vector<Key> m_keys;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace zentrel::notes
