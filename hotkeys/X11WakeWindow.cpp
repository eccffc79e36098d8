/*
 * Ends another thread's blocking event wait by sending a client message to a window created on the
 * same connection; create must run first, as wake and isWake rely on the window id it stores.
 */
#include "hotkeys/X11WakeWindow.h"

namespace zentrel::hotkeys {

void X11WakeWindow::create(xcb_connection_t* connection, xcb_window_t root, std::string_view name) {
    m_connection = connection;
    m_window = xcb_generate_id(connection);
    xcb_create_window(connection, 0, m_window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    if (name.empty()) return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(name.size()), name.data());
}

void X11WakeWindow::wake() const {
    xcb_client_message_event_t wake{};
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.format = 32;
    wake.window = m_window;
    // With an empty event mask the server delivers to the client that created the window, so no
    // event selection is needed.
    xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&wake));
    xcb_flush(m_connection);
}

bool X11WakeWindow::isWake(const xcb_generic_event_t* event) const {
    // Sent events carry the top bit in response_type, hence the mask.
    return (event->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
           reinterpret_cast<const xcb_client_message_event_t*>(event)->window == m_window;
}

}  // namespace zentrel::hotkeys
