#include "notes/X11NoteKeyGrabs.h"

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

void X11NoteKeyGrabs::setKeys(const std::vector<Key>& keys) {
    if (!m_connection || keys == m_keys) return;
    const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, m_map.numLockMask(),
                              static_cast<uint16_t>(XCB_MOD_MASK_LOCK | m_map.numLockMask())};
    for (const Key& key : m_keys) {
        const xcb_keycode_t code = keycodeOf(key.virtualKey);
        if (code == 0) continue;
        for (uint16_t lock : locks) {
            xcb_ungrab_key(m_connection, code, m_root, xModifiers(key.modifiers) | lock);
        }
    }
    m_keys = keys;
    for (const Key& key : m_keys) {
        const xcb_keycode_t code = keycodeOf(key.virtualKey);
        if (code == 0) continue;
        // A key another program holds answers BadAccess; it then simply stays with that program.
        for (uint16_t lock : locks) {
            xcb_grab_key(m_connection, 1, m_root, xModifiers(key.modifiers) | lock, code,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
    }
    xcb_flush(m_connection);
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
        if ((event->response_type & 0x7F) == XCB_MAPPING_NOTIFY) {
            std::vector<Key> keys = m_keys;
            setKeys({});
            m_map.refresh(m_connection);
            setKeys(keys);
        }
        std::free(event);
    }
}

}  // namespace zentrel::notes
