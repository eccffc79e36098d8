/*
 * Talks to another process's main window over X: state is read from properties on that window, and
 * orders go out as client messages. The readers return nothing when the atom, the property or the
 * window is missing, and the senders report no outcome. waitForFilesClosedAbove() combines reading
 * with property events, and takes events off the connection's queue while it waits, so nothing
 * else should expect events from that connection meanwhile.
 */
#include "ui/X11RemoteInstance.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ui/InstanceProtocol.h"
#include "ui/X11InstanceFinder.h"

namespace zentrel {

namespace {

void sendClientMessage(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                       uint32_t d0, uint32_t d1, uint32_t d2) {
    xcb_client_message_event_t event;
    // Clears the padding and the two data words that are not set below, so the receiver gets zeros
    // there instead of stack content.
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
    // Looks the atom up without creating it; if it does not exist, no window can carry this
    // caption.
    const xcb_atom_t property = X11InstanceFinder::internAtom(c, name.c_str(), true);
    if (property == XCB_NONE) return std::nullopt;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (!reply) return std::nullopt;
    std::optional<std::string> text;
    // Published but empty text yields an empty string, unlike a missing property, which yields
    // nothing. The request asks for 4096 longs, so at most 16384 bytes of a caption are returned.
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
    // When the property has a type other than CARDINAL, the server names its format but sends no
    // value, so the length has to be checked as well before reading the word.
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        state = *static_cast<const int32_t*>(xcb_get_property_value(reply));
    }
    free(reply);
    return state;
}

std::optional<uint32_t> X11RemoteInstance::filesClosed() {
    xcb_connection_t* c = m_connection.get();
    const xcb_atom_t property =
        X11InstanceFinder::internAtom(c, instance_protocol::FilesClosedProperty, true);
    if (property == XCB_NONE) return std::nullopt;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (!reply) return std::nullopt;
    std::optional<uint32_t> count;
    // The same double check as in recordState(): a matching format alone does not prove that a
    // value came along.
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        count = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    }
    free(reply);
    return count;
}

// Returns when the count has passed `count`, when the property or window is gone, when the
// connection breaks or when the limit is over. The caller is not told which and has to read the
// count again if it matters.
void X11RemoteInstance::waitForFilesClosedAbove(uint32_t count, std::chrono::milliseconds limit) {
    xcb_connection_t* c = m_connection.get();
    const xcb_atom_t property =
        X11InstanceFinder::internAtom(c, instance_protocol::FilesClosedProperty, true);
    if (property == XCB_NONE) return;
    // The window's property changes and its end arrive as events from here on; the count is
    // read after that, so no change can slip by unseen.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The checked request waits for the server's answer, so the event mask is in force before the
    // first read below. Event masks are kept per client, so the instance's own selection is not
    // disturbed.
    if (xcb_generic_error_t* error = xcb_request_check(
            c, xcb_change_window_attributes_checked(c, m_window, XCB_CW_EVENT_MASK, &mask))) {
        free(error);  // the window has gone
        return;
    }
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::optional<uint32_t> now = filesClosed();
        // With count 3, a value of 3 goes on waiting and 4 returns. No value means the window or
        // its property has gone, so waiting would be pointless.
        if (!now || *now > count) return;
        bool changed = false;
        while (!changed) {
            // The queue is emptied before sleeping: reading the reply in filesClosed() may already
            // have pulled events off the socket, and poll() on the descriptor would not wake for
            // those.
            xcb_generic_event_t* event = xcb_poll_for_event(c);
            if (!event) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (xcb_connection_has_error(c) || left.count() <= 0) return;
                // The remaining time was rounded down to whole milliseconds, so one is added to
                // avoid waking early. The cap keeps the value within int; with 90000 ms left, it
                // sleeps up to 60000 and the loop then waits for the rest.
                pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
                ::poll(&fd, 1, int(std::min<int64_t>(left.count() + 1, 60000)));
                continue;
            }
            // The top bit only marks events sent by another client and is masked off before
            // comparing types.
            const uint8_t type = event->response_type & 0x7f;
            bool gone = false;
            if (type == XCB_DESTROY_NOTIFY) {
                gone = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == m_window;
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
                // Other properties of the window change too; only this one is worth another round
                // trip for the count.
                changed = change->window == m_window && change->atom == property;
            }
            free(event);
            if (gone) return;
        }
    }
}

void X11RemoteInstance::sendMessage(const char* type, uint32_t d0, uint32_t d1, uint32_t d2) {
    xcb_connection_t* c = m_connection.get();
    // Here the atom is created if needed, unlike in the readers, so a message type can be sent
    // before any other program has named it.
    sendClientMessage(c, m_window, X11InstanceFinder::internAtom(c, type), d0, d1, d2);
}

void X11RemoteInstance::clickButton(int32_t controlId) {
    // The same message as postCommand(), but the third word carries the window id where that sends
    // 0.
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
    // The type's name alone identifies the message; the number under which the receiver handles it
    // is not sent.
    sendClientMessage(connection, window, X11InstanceFinder::internAtom(connection, name.c_str()),
                      wParam, lParam, 0);
}

}  // namespace zentrel
