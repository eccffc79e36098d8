#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QString>
#include <functional>
#include <map>
#include <string>

#include "ui/RemoteInstance.h"

class QWidget;

namespace zentrel {

// The running instance's side of the link to second processes: marks the main window so
// that they find it (the main window carries the pid of its process), publishes the button captions
// on it, and turns the client messages they send into calls on the UI thread. Works through Qt's
// own X connection; does nothing when the program does not run on X.
class X11InstanceEndpoint : public QAbstractNativeEventFilter {
public:
    struct Handlers {
        std::function<void(uint32_t commandId, uint32_t notification)> command;
        std::function<void(ShowCommand command)> showWindow;
        std::function<void(uint32_t messageNumber, uint32_t wParam, uint32_t lParam)> registered;
    };

    // UI thread. The window must be a top-level widget; it gets its native window here.
    X11InstanceEndpoint(QWidget& window, Handlers handlers);
    ~X11InstanceEndpoint() override;

    bool available() const { return m_connection != nullptr; }

    // UI thread: marks the window as the main window that second processes look for; done once
    // its captions are published, so that whoever finds it can read them.
    void markMainWindow();

    // UI thread: the recording state (0 idle, 1 recording, 2 paused) for other processes.
    void publishRecordState(int32_t state);

    // UI thread: how many recordings' files the instance has closed.
    void publishFilesClosed(uint32_t count);

    // UI thread: the caption of button `controlId` for readers in other processes.
    void publishCaption(int32_t controlId, const QString& text);

    // UI thread: client messages of type `name` arrive as message `number`.
    void listenFor(const std::string& name, uint32_t number);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_commandAtom = XCB_NONE;
    xcb_atom_t m_showAtom = XCB_NONE;
    xcb_atom_t m_utf8Atom = XCB_NONE;
    std::map<xcb_atom_t, uint32_t> m_registered;
    Handlers m_handlers;
};

}  // namespace zentrel
