#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RecordingOptions.h"
#include "ui/RemoteInstance.h"

namespace zentrel {

// Finds the running instance among the top-level windows of the display named by DISPLAY.
// The window manager's client list comes first; windows it does not list (a hidden main
// window is withdrawn, and a window manager that has gone leaves the list empty) are found by
// walking the window tree, one level below the root and one level into each frame.
class X11InstanceFinder : public InstanceFinder {
public:
    X11InstanceFinder();
    // Uses an open connection instead of opening one.
    explicit X11InstanceFinder(std::shared_ptr<xcb_connection_t> connection);

    std::unique_ptr<RemoteInstance> findRunningInstance() override;
    // The marked main windows, oldest first; without any, the first window of that title.
    std::vector<std::unique_ptr<RemoteInstance>> runningInstances() override;

    // The main window, or nothing. Public for the tests and for posting registered messages.
    std::optional<xcb_window_t> findMainWindow();
    // Every marked main window, in the order their instances started.
    std::vector<xcb_window_t> findMainWindows();

    // A window's title: _NET_WM_NAME, else WM_NAME; empty when it has none.
    static std::string windowTitle(xcb_connection_t* connection, xcb_window_t window);

    // "-hw": the rectangle of a window of the display named by DISPLAY, its position on the root
    // window and its size. Nothing when the number names no window (or there is no display).
    // Opens its own short connection: it is asked before the main window exists.
    static std::optional<WindowArea> windowArea(int64_t handle);

    static xcb_atom_t internAtom(xcb_connection_t* connection, const char* name,
                                 bool onlyIfExists = false);

private:
    // A window whose title begins as our main window's does; `marked` when it carries the mark.
    struct Candidate {
        xcb_window_t window;
        bool marked;
    };
    // The titled windows among the candidates, each once, in the order they are found.
    std::vector<Candidate> search();
    // The marked ones, in the order their instances started.
    std::vector<xcb_window_t> markedByStart(const std::vector<Candidate>& titled);

    std::shared_ptr<xcb_connection_t> m_connection;
    xcb_window_t m_root = XCB_NONE;
};

}  // namespace zentrel
