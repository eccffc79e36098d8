#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <functional>
#include <optional>

class QWidget;

namespace zentrel {

// Where the window manager keeps a top-level window in its normal state: the top-left corner
// of the frame it wrapped the window in (the window's own corner without a window manager).
// Qt's idea of the frame cannot be trusted around the first map, before it has seen the frame,
// and a maximised or minimised window is not where it will return to; so the place is read
// from the server whenever the window is mapped or moved, and only while the window is
// viewable and neither maximised nor full screen. Works through Qt's own X connection; does
// nothing when the program does not run on X.
class X11WindowFrame : public QAbstractNativeEventFilter {
public:
    // UI thread. `placed` is called with each new normal place. The window must be a top-level
    // widget; it gets its native window here.
    X11WindowFrame(QWidget& window, std::function<void(QPoint)> placed);
    ~X11WindowFrame() override;

    bool available() const { return m_connection != nullptr; }

    // UI thread: the frame's corner now, when the window stands in its normal place.
    std::optional<QPoint> normalTopLeft();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool maximisedOrFullScreen();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_netWmState = XCB_NONE;
    xcb_atom_t m_maximisedVertical = XCB_NONE;
    xcb_atom_t m_maximisedHorizontal = XCB_NONE;
    xcb_atom_t m_fullScreen = XCB_NONE;
    std::function<void(QPoint)> m_placed;
};

}  // namespace zentrel
