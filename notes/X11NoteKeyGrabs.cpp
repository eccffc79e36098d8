#include "notes/X11NoteKeyGrabs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hotkeys/VirtualKeys.h"
#include "notes/CNoteAtt.h"

namespace zentrel::notes {

X11NoteKeyGrabs::X11NoteKeyGrabs() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    m_map.refresh(connection);
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection),
                                                   QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
}

X11NoteKeyGrabs::~X11NoteKeyGrabs() {
    if (!m_connection) return;
    setKeys({});
    m_notifier.reset();
    xcb_disconnect(m_connection);
}

xcb_keycode_t X11NoteKeyGrabs::keycodeOf(uint16_t virtualKey) const {
    const hotkeys::VirtualKeyInfo* info = hotkeys::findVirtualKey(virtualKey);
    return info ? m_map.keycodeFor(info->keysym) : 0;
}

uint16_t X11NoteKeyGrabs::xModifiers(uint16_t modifiers) const {
    uint16_t x = 0;
    if (modifiers & HotKeyShift) x |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HotKeyCtrl) x |= XCB_MOD_MASK_CONTROL;
    if (modifiers & HotKeyAlt) x |= XCB_MOD_MASK_1;
    return x;
}

std::vector<X11NoteKeyGrabs::Grab> X11NoteKeyGrabs::grabsFor(const std::vector<Key>& keys) const {
    const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, m_map.numLockMask(),
                              static_cast<uint16_t>(XCB_MOD_MASK_LOCK | m_map.numLockMask())};
    std::vector<Grab> grabs;
    for (const Key& key : keys) {
        const xcb_keycode_t code = keycodeOf(key.virtualKey);
        if (code == 0) continue;
        for (uint16_t lock : locks) {
            const Grab grab{code, static_cast<uint16_t>(xModifiers(key.modifiers) | lock)};
            if (std::find(grabs.begin(), grabs.end(), grab) == grabs.end()) grabs.push_back(grab);
        }
    }
    return grabs;
}

void X11NoteKeyGrabs::regrab(const std::vector<Grab>& before, const std::vector<Grab>& after) {
    // The new grabs first, then the old ones that are gone: a grab kept is never let go, so a
    // press arriving meanwhile is held back as before.
    const auto held = [](const std::vector<Grab>& grabs, const Grab& grab) {
        return std::find(grabs.begin(), grabs.end(), grab) != grabs.end();
    };
    for (const Grab& grab : after) {
        if (held(before, grab)) continue;
        // A key another program holds answers BadAccess; it then simply stays with that program.
        xcb_grab_key(m_connection, 1, m_root, grab.modifiers, grab.code, XCB_GRAB_MODE_ASYNC,
                     XCB_GRAB_MODE_ASYNC);
    }
    for (const Grab& grab : before) {
        if (!held(after, grab)) xcb_ungrab_key(m_connection, grab.code, m_root, grab.modifiers);
    }
    xcb_flush(m_connection);
}

void X11NoteKeyGrabs::setKeys(const std::vector<Key>& keys) {
    if (!m_connection || keys == m_keys) return;
    const std::vector<Grab> before = grabsFor(m_keys);
    m_keys = keys;
    regrab(before, grabsFor(m_keys));
}

void X11NoteKeyGrabs::replay(const Key& key) {
    if (!m_connection) return;
    const xcb_keycode_t code = keycodeOf(key.virtualKey);
    auto* focus =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    const xcb_window_t window = focus ? focus->focus : XCB_NONE;
    std::free(focus);
    if (code == 0 || window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT) return;
    for (const uint8_t type : {uint8_t{XCB_KEY_PRESS}, uint8_t{XCB_KEY_RELEASE}}) {
        xcb_key_press_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = type;
        event.detail = code;
        event.time = XCB_CURRENT_TIME;
        event.root = m_root;
        event.event = window;
        event.child = XCB_NONE;
        event.same_screen = 1;
        event.state = xModifiers(key.modifiers);
        xcb_send_event(
            m_connection, 1, window,
            type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
            reinterpret_cast<const char*>(&event));
    }
    xcb_flush(m_connection);
}

void X11NoteKeyGrabs::drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // Key codes and the NumLock bit may have moved. Such a notice also comes when another
        // input device (the XTest one) starts typing with the same keys: the grabs then stay
        // as they are, with no moment in which a hot key reaches the focused window.
        if ((event->response_type & 0x7F) == XCB_MAPPING_NOTIFY) {
            const std::vector<Grab> before = grabsFor(m_keys);
            m_map.refresh(m_connection);
            regrab(before, grabsFor(m_keys));
        }
        std::free(event);
    }
}

}  // namespace zentrel::notes
