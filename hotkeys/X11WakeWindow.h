#pragma once

#include <xcb/xcb.h>

#include <string_view>

namespace zentrel::hotkeys {

// An unmapped input-only window of our own on a connection that one thread reads with
// xcb_wait_for_event: a client message to it is how another thread ends that wait, since
// nothing else wakes a blocked reader without closing the connection under it.
class X11WakeWindow {
public:
    // Constructing thread, before the reader starts: creates the window (not flushed), named
    // when a name is given, so that the window tree shows whose window it is.
    void create(xcb_connection_t* connection, xcb_window_t root, std::string_view name = {});
    // Any thread but the reader: sends the message and flushes.
    void wake() const;
    // Reader thread: whether `event` is that message.
    bool isWake(const xcb_generic_event_t* event) const;

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
};

}  // namespace zentrel::hotkeys
