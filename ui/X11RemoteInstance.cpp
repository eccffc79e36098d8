#include "ui/X11RemoteInstance.h"

#include <cstdlib>
#include <cstring>

#include "ui/InstanceProtocol.h"
#include "ui/X11InstanceFinder.h"

namespace zentrel {

namespace {

void sendClientMessage(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                       uint32_t d0, uint32_t d1, uint32_t d2) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    // No event mask: the event goes to the client that created the window.
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // A round trip, so the message has reached the server before this process may exit.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace

X11RemoteInstance::X11RemoteInstance(std::shared_ptr<xcb_connection_t> connection,
                                     xcb_window_t window)
    : m_connection(std::move(connection)), m_window(window) {}

X11RemoteInstance::~X11RemoteInstance() = default;

std::optional<std::string> X11RemoteInstance::caption(int32_t controlId) {
    xcb_connection_t* c = m_connection.get();
    const std::string name = instance_protocol::captionProperty(controlId);
    const xcb_atom_t property = X11InstanceFinder::internAtom(c, name.c_str(), true);
    if (property == XCB_NONE) return std::nullopt;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (!reply) return std::nullopt;
    std::optional<std::string> text;
    if (reply->type != XCB_NONE && reply->format == 8) {
        text.emplace(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<size_t>(xcb_get_property_value_length(reply)));
    }
    free(reply);
    return text;
}

std::optional<int32_t> X11RemoteInstance::recordState() {
    xcb_connection_t* c = m_connection.get();
    const xcb_atom_t property =
        X11InstanceFinder::internAtom(c, instance_protocol::RecordStateProperty, true);
    if (property == XCB_NONE) return std::nullopt;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (!reply) return std::nullopt;
    std::optional<int32_t> state;
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        state = *static_cast<const int32_t*>(xcb_get_property_value(reply));
    }
    free(reply);
    return state;
}

void X11RemoteInstance::sendMessage(const char* type, uint32_t d0, uint32_t d1, uint32_t d2) {
    xcb_connection_t* c = m_connection.get();
    sendClientMessage(c, m_window, X11InstanceFinder::internAtom(c, type), d0, d1, d2);
}

void X11RemoteInstance::clickButton(int32_t controlId) {
    sendMessage(instance_protocol::CommandMessage, static_cast<uint32_t>(controlId), 0, m_window);
}

void X11RemoteInstance::postCommand(int32_t commandId) {
    sendMessage(instance_protocol::CommandMessage, static_cast<uint32_t>(commandId), 0, 0);
}

void X11RemoteInstance::showWindow(ShowCommand command) {
    sendMessage(instance_protocol::ShowWindowMessage, static_cast<uint32_t>(command), 0, 0);
}

void X11RemoteInstance::postRegisteredMessage(xcb_connection_t* connection, xcb_window_t window,
                                              const std::string& name, uint32_t wParam,
                                              uint32_t lParam) {
    sendClientMessage(connection, window, X11InstanceFinder::internAtom(connection, name.c_str()),
                      wParam, lParam, 0);
}

}  // namespace zentrel
