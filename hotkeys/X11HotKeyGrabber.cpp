#include "hotkeys/X11HotKeyGrabber.h"

#include <cstdlib>
#include <cstring>

#include "hotkeys/HotKeyModifiers.h"
#include "hotkeys/VirtualKeys.h"

namespace zentrel::hotkeys {

namespace {

constexpr uint8_t BadAccess = 10;
constexpr uint16_t TheModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

uint16_t xModifiersOf(uint32_t stored) {
    uint16_t out = 0;
    if (stored & mod::Shift) out |= XCB_MOD_MASK_SHIFT;
    if (stored & mod::Ctrl) out |= XCB_MOD_MASK_CONTROL;
    if (stored & mod::Alt) out |= XCB_MOD_MASK_1;
    return out;
}

}  // namespace

X11HotKeyGrabber::X11HotKeyGrabber(const std::string& displayName, Pressed pressed)
    : m_pressed(std::move(pressed)) {
    xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    m_connection = c;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The destructor ends the reader's wait through it.
    m_wake.create(c, m_root);
    m_map.refresh(c);
    xcb_flush(c);
    m_reader = std::thread([this] { readEvents(); });
}

X11HotKeyGrabber::~X11HotKeyGrabber() {
    if (!m_connection) return;
    {
        std::lock_guard lock(m_mutex);
        for (Slot& slot : m_slots) ungrabLocked(slot);
    }
    m_wake.wake();
    m_reader.join();
    xcb_disconnect(m_connection);
}

std::array<uint16_t, 4> X11HotKeyGrabber::lockVariantsLocked() const {
    const uint16_t numLock = m_map.numLockMask();
    return {0, XCB_MOD_MASK_LOCK, numLock, static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
}

GrabResult X11HotKeyGrabber::grab(int32_t id, uint32_t virtualKey, uint32_t modifiers) {
    if (!m_connection) return GrabResult::Unavailable;
    if (id < 1 || id >= static_cast<int32_t>(m_slots.size())) return GrabResult::NoSuchKey;
    std::lock_guard lock(m_mutex);
    Slot& slot = m_slots[static_cast<size_t>(id)];
    ungrabLocked(slot);
    slot = Slot{virtualKey, modifiers, 0, 0};
    const GrabResult result = grabLocked(slot);
    if (result != GrabResult::Registered) slot = Slot{};
    return result;
}

GrabResult X11HotKeyGrabber::grabLocked(Slot& slot) {
    const VirtualKeyInfo* key = findVirtualKey(slot.virtualKey);
    if (!key || (slot.modifiers & ~mod::All) != 0) return GrabResult::NoSuchKey;
    const xcb_keycode_t keycode = m_map.keycodeFor(key->keysym);
    if (keycode == 0) return GrabResult::NoSuchKey;
    const uint16_t xModifiers = xModifiersOf(slot.modifiers);
    std::array<xcb_void_cookie_t, 4> cookies{};
    const auto variants = lockVariantsLocked();
    for (size_t i = 0; i < variants.size(); ++i) {
        // Without a NumLock modifier the last two variants repeat the first two; the server
        // takes a repeated grab of one's own as a no-op.
        cookies[i] = xcb_grab_key_checked(m_connection, 1, m_root, xModifiers | variants[i],
                                          keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    bool inUse = false;
    bool failed = false;
    std::array<bool, 4> held{};
    for (size_t i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookies[i])) {
            (error->error_code == BadAccess ? inUse : failed) = true;
            free(error);
        } else {
            held[i] = true;
        }
    }
    if (inUse || failed) {
        for (size_t i = 0; i < held.size(); ++i) {
            if (held[i]) xcb_ungrab_key(m_connection, keycode, m_root, xModifiers | variants[i]);
        }
        xcb_flush(m_connection);
        return inUse ? GrabResult::InUse : GrabResult::NoSuchKey;
    }
    slot.keycode = keycode;
    slot.xModifiers = xModifiers;
    xcb_flush(m_connection);
    return GrabResult::Registered;
}

void X11HotKeyGrabber::ungrab(int32_t id) {
    if (!m_connection || id < 1 || id >= static_cast<int32_t>(m_slots.size())) return;
    std::lock_guard lock(m_mutex);
    Slot& slot = m_slots[static_cast<size_t>(id)];
    ungrabLocked(slot);
    slot = Slot{};
}

void X11HotKeyGrabber::ungrabLocked(Slot& slot) {
    if (slot.keycode == 0) return;
    // Another slot may hold the same key with the same modifiers (hot keys 2 and 3 on one key
    // while paused is not possible, but a user may store two equal keys): keep its grab.
    for (const Slot& other : m_slots) {
        if (&other != &slot && other.keycode == slot.keycode &&
            other.xModifiers == slot.xModifiers) {
            slot.keycode = 0;
            return;
        }
    }
    for (uint16_t variant : lockVariantsLocked()) {
        xcb_ungrab_key(m_connection, slot.keycode, m_root, slot.xModifiers | variant);
    }
    slot.keycode = 0;
    xcb_flush(m_connection);
}

void X11HotKeyGrabber::readEvents() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(m_connection)) {
        const uint8_t type = event->response_type & 0x7F;
        if (m_wake.isWake(event)) {
            free(event);
            return;
        }
        if (type == XCB_KEY_PRESS) {
            auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
            const uint16_t state = press->state & TheModifiers;
            int32_t id = 0;
            uint32_t keyData = 0;
            {
                std::lock_guard lock(m_mutex);
                for (size_t i = 1; i < m_slots.size(); ++i) {
                    const Slot& slot = m_slots[i];
                    if (slot.keycode == press->detail && slot.xModifiers == state) {
                        id = static_cast<int32_t>(i);
                        keyData = slot.virtualKey << 16 | slot.modifiers;
                        break;
                    }
                }
            }
            if (id != 0 && m_pressed) m_pressed(id, keyData);
        } else if (type == XCB_MAPPING_NOTIFY) {
            auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
            if (mapping->request != XCB_MAPPING_POINTER) {
                std::lock_guard lock(m_mutex);
                // Such a notice also comes when another input device (the XTest one) starts
                // typing with the same keys. When no hot key's code and not the NumLock bit
                // moved, the grabs stay: letting them go and taking them again leaves a moment
                // in which a hot key reaches the focused window.
                const X11KeyboardMap before = m_map;
                m_map.refresh(m_connection);
                bool moved = before.numLockMask() != m_map.numLockMask();
                for (const Slot& slot : m_slots) {
                    if (slot.keycode == 0) continue;
                    const VirtualKeyInfo* key = findVirtualKey(slot.virtualKey);
                    if (!key || m_map.keycodeFor(key->keysym) != slot.keycode) moved = true;
                }
                if (moved) {
                    // Let go under the old map, grab every hot key anew under the new one.
                    const X11KeyboardMap after = m_map;
                    m_map = before;
                    for (Slot& slot : m_slots) ungrabLocked(slot);
                    m_map = after;
                    for (Slot& slot : m_slots) {
                        if (slot.virtualKey != 0 && grabLocked(slot) != GrabResult::Registered) {
                            slot = Slot{};
                        }
                    }
                }
            }
        }
        free(event);
    }
}

}  // namespace zentrel::hotkeys
