/*
 * Makes the running instance reachable for other processes through its X11 window. Outgoing facts,
 * such as the record state, the count of closed files and button captions, are written as window
 * properties that others can read. Incoming requests arrive as client messages, which the native
 * event filter matches by atom and hands to the handlers. On a platform other than X11 the
 * constructor stops before installing the filter, and the publishing methods return at once.
 */
#include "ui/X11InstanceEndpoint.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <chrono>

#include "ui/InstanceProtocol.h"
#include "ui/X11InstanceFinder.h"

namespace zentrel {

X11InstanceEndpoint::X11InstanceEndpoint(QWidget& window, Handlers handlers)
    : m_handlers(std::move(handlers)) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    m_connection = x11->connection();
    // winId() creates the native window if the widget has none yet. The id is kept from here on,
    // so properties and the message test both refer to this one window.
    m_window = static_cast<xcb_window_t>(window.winId());
    m_commandAtom = X11InstanceFinder::internAtom(m_connection, instance_protocol::CommandMessage);
    m_showAtom = X11InstanceFinder::internAtom(m_connection, instance_protocol::ShowWindowMessage);
    m_utf8Atom = X11InstanceFinder::internAtom(m_connection, "UTF8_STRING");
    QCoreApplication::instance()->installNativeEventFilter(this);
}

void X11InstanceEndpoint::markMainWindow() {
    if (!m_connection) return;
    const xcb_atom_t marker =
        X11InstanceFinder::internAtom(m_connection, instance_protocol::MainWindowMarker);
    const xcb_atom_t started =
        X11InstanceFinder::internAtom(m_connection, instance_protocol::StartedProperty);
    const auto nowMs =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
    // The property holds 32-bit items, so the 64-bit time is split with the high word first:
    // 1700000000000 ms becomes 395 and 3487918080.
    const uint32_t startedWords[2] = {static_cast<uint32_t>(nowMs >> 32),
                                      static_cast<uint32_t>(nowMs)};
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, started, XCB_ATOM_CARDINAL,
                        32, 2, startedWords);
    const uint32_t pid = static_cast<uint32_t>(QCoreApplication::applicationPid());
    // The marker goes last: the server handles one connection's requests in order, so whoever sees
    // the marker also finds the start time.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, marker, XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    // Requests wait in xcb's output buffer; the flush sends them now instead of at some later
    // request.
    xcb_flush(m_connection);
}

X11InstanceEndpoint::~X11InstanceEndpoint() {
    // The application object may be gone before this one, and then there is no filter list to
    // leave.
    if (m_connection && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void X11InstanceEndpoint::publishRecordState(int32_t state) {
    if (!m_connection) return;
    const xcb_atom_t property =
        X11InstanceFinder::internAtom(m_connection, instance_protocol::RecordStateProperty);
    const auto value = static_cast<uint32_t>(state);
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, property, XCB_ATOM_CARDINAL,
                        32, 1, &value);
    xcb_flush(m_connection);
}

void X11InstanceEndpoint::publishFilesClosed(uint32_t count) {
    if (!m_connection) return;
    const xcb_atom_t property =
        X11InstanceFinder::internAtom(m_connection, instance_protocol::FilesClosedProperty);
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, property, XCB_ATOM_CARDINAL,
                        32, 1, &count);
    xcb_flush(m_connection);
}

void X11InstanceEndpoint::publishCaption(int32_t controlId, const QString& text) {
    if (!m_connection) return;
    const std::string name = instance_protocol::captionProperty(controlId);
    const xcb_atom_t property = X11InstanceFinder::internAtom(m_connection, name.c_str());
    const QByteArray bytes = text.toUtf8();
    // With 8-bit items the length counts bytes, not characters: a lone "é" is stored with length
    // 2. An empty caption still leaves a property, of length 0.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, property, m_utf8Atom, 8,
                        static_cast<uint32_t>(bytes.size()), bytes.constData());
    xcb_flush(m_connection);
}

void X11InstanceEndpoint::listenFor(const std::string& name, uint32_t number) {
    if (!m_connection) return;
    // Keyed by atom, so registering the same name again replaces its number.
    m_registered[X11InstanceFinder::internAtom(m_connection, name.c_str())] = number;
}

bool X11InstanceEndpoint::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks an event as sent by another client, so it is masked off: 161 becomes
    // 33, the client message code.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
    // Format 32 guarantees that the payload can be read as 32-bit words below.
    if (client->window != m_window || client->format != 32) return false;
    const uint32_t* data = client->data.data32;
    // The two built-in messages are tested before the registered ones. A recognised message
    // returns true even when its handler is empty, which ends its processing here, while other
    // events go on to Qt.
    if (client->type == m_commandAtom) {
        if (m_handlers.command) m_handlers.command(data[0], data[1]);
        return true;
    }
    if (client->type == m_showAtom) {
        if (m_handlers.showWindow) m_handlers.showWindow(static_cast<ShowCommand>(data[0]));
        return true;
    }
    if (auto it = m_registered.find(client->type); it != m_registered.end()) {
        if (m_handlers.registered) m_handlers.registered(it->second, data[0], data[1]);
        return true;
    }
    return false;
}

}  // namespace zentrel
