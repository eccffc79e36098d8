#include "Tapmon2/RawInputListener.h"

#include <xcb/xinput.h>

#include <cstdlib>

#include "hotkeys/KeyMessageData.h"
#include "hotkeys/VirtualKeys.h"
#include "queue/WindowMessages.h"

namespace tapmon {

namespace {

namespace msg = zentrel::msg;
namespace vk = zentrel::hotkeys::vk;

}  // namespace

RawInputListener::RawInputListener(Kind kind, const HookWindow& window)
    : m_kind(kind), m_window(window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        m_error = "there is no X display to watch";
        return;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    auto* version =
        extension && extension->present
            ? xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)
            : nullptr;
    if (!version || version->major_version < 2) {
        free(version);
        xcb_disconnect(c);
        m_error = "the X display has no XInput 2";
        return;
    }
    free(version);
    m_connection = c;
    m_opcode = extension->major_opcode;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
             kind == Kind::Keys ? uint32_t{XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS |
                                           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE}
                                : uint32_t{XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                                           XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE}};
    xcb_input_xi_select_events(c, root, 1, &select.head);
    m_wake.create(c, root, kind == Kind::Keys ? "Tapmon2 key hook" : "Tapmon2 mouse hook");
    if (kind == Kind::Keys) m_map.refresh(c);
    // The selection is in force once the server has answered a later request.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    m_thread = std::thread([this] { run(); });
}

RawInputListener::~RawInputListener() {
    if (!m_connection) return;
    if (m_thread.joinable()) {
        m_wake.wake();
        m_thread.join();
    }
    xcb_disconnect(m_connection);
}

void RawInputListener::setWindow(const HookWindow& window) {
    std::lock_guard lock(m_windowMutex);
    m_window = window;
}

HookWindow RawInputListener::window() {
    std::lock_guard lock(m_windowMutex);
    return m_window;
}

void RawInputListener::run() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(m_connection)) {
        const uint8_t type = event->response_type & 0x7F;
        if (m_wake.isWake(event)) {
            free(event);
            return;
        }
        if (type == XCB_MAPPING_NOTIFY && m_kind == Kind::Keys) {
            m_map.refresh(m_connection);
        } else if (type == XCB_GE_GENERIC) {
            auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if (generic->extension == m_opcode) {
                auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
                switch (generic->event_type) {
                    case XCB_INPUT_RAW_KEY_PRESS:
                    case XCB_INPUT_RAW_KEY_RELEASE:
                        onKey(static_cast<xcb_keycode_t>(raw->detail),
                              generic->event_type == XCB_INPUT_RAW_KEY_RELEASE);
                        break;
                    case XCB_INPUT_RAW_BUTTON_PRESS:
                    case XCB_INPUT_RAW_BUTTON_RELEASE:
                        onButton(raw->detail, generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE);
                        break;
                    default:
                        break;
                }
            }
        }
        free(event);
    }
}

void RawInputListener::onKey(xcb_keycode_t keycode, bool released) {
    const uint32_t virtualKey = zentrel::hotkeys::virtualKeyForKeysym(m_map.keysymOf(keycode));
    const bool wasDown = m_down.test(keycode);
    m_down.set(keycode, !released);
    // Keys with no virtual-key code mean nothing to the notes.
    if (virtualKey == 0) return;
    // Raw events carry no modifier state: Alt is known from the Alt keys seen going down.
    bool altDown = false;
    for (size_t code = 0; code < m_down.size() && !altDown; ++code) {
        if (m_down.test(code) && zentrel::hotkeys::virtualKeyForKeysym(m_map.keysymOf(
                                     static_cast<xcb_keycode_t>(code))) == vk::Menu) {
            altDown = true;
        }
    }
    const zentrel::hotkeys::VirtualKeyInfo* info = zentrel::hotkeys::findVirtualKey(virtualKey);
    zentrel::hotkeys::KeyStroke stroke;
    stroke.scanCode = zentrel::hotkeys::scanCodeOfKeycode(keycode);
    stroke.extended = info && info->extended;
    stroke.altDown = altDown;
    stroke.wasDown = wasDown;
    stroke.released = released;
    const HookWindow target = window();
    if (!target.send) return;
    intptr_t answer = 0;
    // The answer (swallow the keystroke) is for keys the program also grabs; raw events are
    // only seen, never held, so there is nothing to do with it here.
    target.send(target.context, msg::WM_HOOK_KEY, virtualKey,
                static_cast<intptr_t>(zentrel::hotkeys::keyMessageData(stroke)), KeyAnswerTimeoutMs,
                &answer);
}

void RawInputListener::onButton(uint32_t button, bool released) {
    uint32_t message = 0;
    if (button == 1) message = released ? msg::WM_LBUTTONUP : msg::WM_LBUTTONDOWN;
    if (button == 3) message = released ? msg::WM_RBUTTONUP : msg::WM_RBUTTONDOWN;
    // Middle button and wheel steps are not clicks the recorder shows.
    if (message == 0) return;
    const HookWindow target = window();
    if (target.post) target.post(target.context, msg::WM_HOOK_CLICK, message, 0);
}

}  // namespace tapmon
