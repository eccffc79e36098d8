/*
 * Offers a message to the shared handler list first, and turns to the target window's own handler
 * only when that walk ends untaken. The registration methods differ just in the key they store,
 * which dispatch compares with the message.
 */
#include "session/MessageRouter.h"

namespace zentrel {

Subscription MessageRouter::handleMessage(uint32_t message, Handler handler) {
    return m_handlers.add(Key{Match::Message, message, {}}, std::move(handler));
}

Subscription MessageRouter::handleTarget(WindowId target, Handler handler) {
    return m_handlers.add(Key{Match::Target, 0, target}, std::move(handler));
}

Subscription MessageRouter::handleAll(Handler handler) {
    return m_handlers.add(Key{Match::All, 0, {}}, std::move(handler));
}

void MessageRouter::setWindowHandler(WindowId target,
                                     std::function<intptr_t(const WindowMessage&)> handler) {
    // Erasing first keeps at most one entry per window, so dispatch can return at the first match.
    std::erase_if(m_windows, [target](const auto& entry) { return entry.first == target; });
    if (handler) m_windows.emplace_back(target, std::move(handler));
}

intptr_t MessageRouter::dispatch(const WindowMessage& message) {
    intptr_t result = 0;
    const bool taken = m_handlers.walk([&](const Key& key, const Handler& handler) {
        if (key.match == Match::Message && key.message != message.message) return false;
        if (key.match == Match::Target && key.target != message.target) return false;
        const std::optional<intptr_t> taken = handler(message);
        // Presence decides, not value: a handler returning 0 has taken the message and ends the
        // walk.
        if (!taken) return false;
        result = *taken;
        return true;
    });
    if (taken) return result;
    for (const auto& [target, handler] : m_windows) {
        if (target == message.target) return handler(message);
    }
    return 0;
}

}  // namespace zentrel
