#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "queue/WindowMessages.h"
#include "session/HandlerList.h"
#include "session/Subscription.h"

namespace zentrel {

// Where the UI thread's messages go: every part of the program that takes messages (the
// sound's wave buffers and click triggers, the main dialog, later the notes, automation and
// hot keys) registers a handler for the messages it wants. A message goes to the matching
// handlers in the order they registered until one takes it; what none of them takes goes to
// the handler of the window it is addressed to (the main dialog's message map), so a part
// registered late still comes before the window. UI thread throughout.
class MessageRouter {
public:
    // A handler takes the message by returning its result, or passes it on with nullopt.
    using Handler = std::function<std::optional<intptr_t>(const WindowMessage&)>;

    // Only messages with this number (WM_TIMER, a registered message, ...).
    Subscription handleMessage(uint32_t message, Handler handler);
    // Every message addressed to this window.
    Subscription handleTarget(WindowId target, Handler handler);
    // Every message; for parts that sort out their own (the sound).
    Subscription handleAll(Handler handler);

    // The window's own handler, asked last for messages addressed to it; replaces an earlier
    // one, and an empty handler removes it.
    void setWindowHandler(WindowId target, std::function<intptr_t(const WindowMessage&)> handler);

    // The result of the handler that took the message; 0 when none did.
    intptr_t dispatch(const WindowMessage& message);

private:
    enum class Match { All = 1, Message, Target };
    struct Key {
        Match match = Match::All;
        uint32_t message = 0;
        WindowId target{};
    };

    HandlerList<Key, Handler> m_handlers;
    std::vector<std::pair<WindowId, std::function<intptr_t(const WindowMessage&)>>> m_windows;
};

}  // namespace zentrel
