/*
 * Watches the native X events that Qt receives and reports the corner of one window's frame
 * through a callback. An event serves only as a trigger: the place itself comes from fresh queries
 * to the server, which first rule out a window that is not in its normal state and then climb from
 * the window to its outermost frame. Without an X connection the object stays inert, with no
 * filter installed and no place to give.
 */
#include "ui/X11WindowFrame.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>

#include "ui/X11InstanceFinder.h"

namespace zentrel {

X11WindowFrame::X11WindowFrame(QWidget& window, std::function<void(QPoint)> placed)
    : m_placed(std::move(placed)) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Leaves m_connection null, which is what normalTopLeft, available and the destructor test.
    if (!x11 || !x11->connection()) return;
    m_connection = x11->connection();
    m_window = static_cast<xcb_window_t>(window.winId());
    m_netWmState = X11InstanceFinder::internAtom(m_connection, "_NET_WM_STATE");
    m_maximisedVertical =
        X11InstanceFinder::internAtom(m_connection, "_NET_WM_STATE_MAXIMIZED_VERT");
    m_maximisedHorizontal =
        X11InstanceFinder::internAtom(m_connection, "_NET_WM_STATE_MAXIMIZED_HORZ");
    m_fullScreen = X11InstanceFinder::internAtom(m_connection, "_NET_WM_STATE_FULLSCREEN");
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11WindowFrame::~X11WindowFrame() {
    // The application object may be gone before this one, and then there is no filter list to
    // leave.
    if (m_connection && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool X11WindowFrame::maximisedOrFullScreen() {
    xcb_connection_t* c = m_connection;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_window, m_netWmState, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (!reply) return false;
    bool special = false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    // The length is in bytes and an atom takes four, so 12 bytes mean 3 atoms. The request above
    // reads at most 64 atoms.
    const int count = xcb_get_property_value_length(reply) / 4;
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == m_maximisedVertical || atoms[i] == m_maximisedHorizontal ||
            atoms[i] == m_fullScreen) {
            special = true;
        }
    }
    free(reply);
    return special;
}

std::optional<QPoint> X11WindowFrame::normalTopLeft() {
    if (!m_connection) return std::nullopt;
    xcb_connection_t* c = m_connection;
    // Not viewable: hidden, minimised, or not yet framed and mapped by the window manager.
    auto* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    if (!viewable || maximisedOrFullScreen()) return std::nullopt;

    // The frame is the window's ancestor that is a child of the root; a reparenting window
    // manager may nest the window more than one level deep.
    xcb_window_t current = m_window;
    // With window in wrapper in frame in root, the third query finds the root as parent and stops
    // with current at the frame. Without a window manager the first query stops and current is
    // still the window itself. The limit of 8 bounds the round trips to the server.
    for (int depth = 0; depth < 8; ++depth) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr);
        if (!tree) return std::nullopt;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        free(tree);
        if (parent == root || parent == XCB_NONE) break;
        current = parent;
    }
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, current), nullptr);
    if (!geometry) return std::nullopt;
    // A child of the root has its x and y relative to the root, so no translation is needed.
    const QPoint corner(geometry->x, geometry->y);
    free(geometry);
    return corner;
}

bool X11WindowFrame::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !m_placed) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, as window managers do for moves; masking
    // it lets both kinds match.
    const uint8_t type = event->response_type & 0x7f;
    xcb_window_t window = XCB_NONE;
    if (type == XCB_MAP_NOTIFY) {
        window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        // Also the window manager's own notice that the frame moved.
        window = reinterpret_cast<xcb_configure_notify_event_t*>(event)->window;
    } else if (type == XCB_PROPERTY_NOTIFY) {
        // A window restored from maximised: its state changes, the frame may not move.
        auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
        // Other property changes leave window at XCB_NONE and are dropped by the comparison below.
        if (property->atom == m_netWmState) window = property->window;
    }
    if (window != m_window) return false;
    if (const auto corner = normalTopLeft()) m_placed(*corner);
    // False lets Qt go on to handle the event itself.
    return false;
}

}  // namespace zentrel
