#pragma once

#include <xcb/xcb.h>

#include <memory>

#include "ui/RemoteInstance.h"

namespace zentrel {

// The running instance's main window on the X server, driven from a second process over the
// second process's own connection.
class X11RemoteInstance : public RemoteInstance {
public:
    X11RemoteInstance(std::shared_ptr<xcb_connection_t> connection, xcb_window_t window);
    ~X11RemoteInstance() override;

    std::optional<std::string> caption(int32_t controlId) override;
    void clickButton(int32_t controlId) override;
    void postCommand(int32_t commandId) override;
    void showWindow(ShowCommand command) override;
    std::optional<int32_t> recordState() override;
    std::optional<uint32_t> filesClosed() override;
    void waitForFilesClosedAbove(uint32_t count, std::chrono::milliseconds limit) override;

    xcb_window_t window() const { return m_window; }

    // Sends a registered message (by name) to a window: what any program does to post
    // "WM_SINGLE_SHOT" to the recorder.
    static void postRegisteredMessage(xcb_connection_t* connection, xcb_window_t window,
                                      const std::string& name, uint32_t wParam, uint32_t lParam);

private:
    void sendMessage(const char* type, uint32_t d0, uint32_t d1, uint32_t d2);

    std::shared_ptr<xcb_connection_t> m_connection;
    xcb_window_t m_window;
};

}  // namespace zentrel
