#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace zentrel::test {

// Polls `condition` until it holds or `limit` has passed; whether it held.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// Whether the window is mapped and all its ancestors too.
inline bool isViewable(xcb_connection_t* connection, xcb_window_t window) {
    auto* reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

// Returns once the server has carried out every request sent before on this connection, so
// that events sent to another program are queued for it ahead of anything sent after.
inline void syncWithServer(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace zentrel::test
