/*
 * Carries messages from other threads to one UI thread through a ring guarded by a mutex. A sender
 * on another thread queues a pointer to a Reply on its own stack and sleeps until its message is
 * dispatched or erased, or the queue shuts down. Sleeping senders and a headless loop share one
 * condition variable, which is why it is signalled with notify_all. An eventfd mirrors whether the
 * ring is empty, for loops that poll. Handlers run without the mutex, so they may use the queue
 * again.
 */
#include "queue/MessageQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace zentrel {

// A sender's wait for its answer. It lives on the sender's stack; the queue
// only points at it while the message is queued or being dispatched.
struct MessageQueue::Reply {
    // Stays 0 when the message is erased or the queue shuts down before it is dispatched.
    intptr_t result = 0;
    // Read and written under the queue's mutex; once it is set, the sender may return and the
    // object is gone.
    bool done = false;
};

namespace {
constexpr size_t InitialCapacity = 64;
}

MessageQueue::MessageQueue() : m_ring(InitialCapacity), m_uiThread(std::this_thread::get_id()) {
    m_inFlight.reserve(8);
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) throw std::runtime_error("cannot create the message queue's eventfd");
}

MessageQueue::~MessageQueue() {
    shutdown();
    close(m_wakeFd);
}

void MessageQueue::setDispatcher(Dispatcher dispatcher) {
    m_dispatcher = std::move(dispatcher);
}

void MessageQueue::post(const WindowMessage& message) {
    std::lock_guard lock(m_mutex);
    pushLocked(Entry{message, nullptr});
}

intptr_t MessageQueue::send(const WindowMessage& message) {
    // Waiting here would block the one thread that can answer. The direct call overtakes queued
    // messages and works after shutdown too.
    if (isUiThread()) return dispatchEntry(Entry{message, nullptr});
    Reply reply;
    std::unique_lock lock(m_mutex);
    if (m_shutdown) return 0;
    pushLocked(Entry{message, &reply});
    // The predicate looks at this sender's own reply because pushes and other senders' answers
    // wake it as well.
    m_changed.wait(lock, [&] { return reply.done; });
    return reply.result;
}

std::optional<intptr_t> MessageQueue::sendFor(const WindowMessage& message, int timeoutMs) {
    // The timeout has no effect on the UI thread: the handler runs to its end.
    if (isUiThread()) return dispatchEntry(Entry{message, nullptr});
    Reply reply;
    std::unique_lock lock(m_mutex);
    if (m_shutdown) return std::nullopt;
    pushLocked(Entry{message, &reply});
    if (m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return reply.done; })) {
        return reply.result;
    }
    // Give up: nobody may write into this reply once we are gone, whether the message still
    // waits in the queue or is being dispatched right now.
    for (size_t i = 0; i < m_count; ++i) {
        if (atLocked(i).reply == &reply) atLocked(i).reply = nullptr;
    }
    std::erase(m_inFlight, &reply);
    return std::nullopt;
}

bool MessageQueue::peek(WindowMessage& out, const Filter& filter, Peek mode) {
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < m_count; ++i) {
        Entry& entry = atLocked(i);
        if (filter && !filter(entry.message)) continue;
        out = entry.message;
        if (mode == Peek::Remove) eraseLocked(i);
        return true;
    }
    return false;
}

size_t MessageQueue::removeIf(const Filter& filter) {
    std::lock_guard lock(m_mutex);
    size_t removed = 0;
    for (size_t i = 0; i < m_count;) {
        if (filter(atLocked(i).message)) {
            // The next entry has moved into slot i, so i must not advance.
            eraseLocked(i);
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

size_t MessageQueue::dispatchPending() {
    size_t budget;
    {
        std::lock_guard lock(m_mutex);
        budget = m_count;
    }
    size_t dispatched = 0;
    // A handler may have removed messages meanwhile: the budget is only an upper bound.
    while (dispatched < budget && dispatchNext()) ++dispatched;
    return dispatched;
}

bool MessageQueue::dispatchNext() {
    Entry entry;
    {
        std::lock_guard lock(m_mutex);
        if (m_count == 0) return false;
        entry = popFrontLocked();
        // Done under the same lock as the pop, so a sender giving up finds its reply either in the
        // ring or in flight, with no gap between.
        if (entry.reply) m_inFlight.push_back(entry.reply);
    }
    intptr_t result = dispatchEntry(entry);
    if (entry.reply) {
        std::lock_guard lock(m_mutex);
        // Only a sender still waiting has its reply in flight.
        if (std::erase(m_inFlight, entry.reply) > 0) {
            entry.reply->result = result;
            entry.reply->done = true;
            m_changed.notify_all();
        }
    }
    return true;
}

bool MessageQueue::waitForMessage(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    auto ready = [&] { return m_count > 0; };
    if (timeoutMs < 0) {
        m_changed.wait(lock, ready);
        return true;
    }
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

size_t MessageQueue::pendingCount() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

void MessageQueue::shutdown() {
    std::lock_guard lock(m_mutex);
    m_shutdown = true;
    // Senders whose messages are still queued get 0 and go; the messages stay
    // and are dispatched as posts.
    for (size_t i = 0; i < m_count; ++i) {
        Entry& entry = atLocked(i);
        if (entry.reply) {
            entry.reply->done = true;
            entry.reply = nullptr;
        }
    }
    m_changed.notify_all();
}

void MessageQueue::pushLocked(const Entry& entry) {
    if (m_count == m_ring.size()) {
        std::vector<Entry> grown(m_ring.size() * 2);
        // Copying in queue order unrolls the ring: with 64 slots and the head at 60, old slots 60
        // to 63 and then 0 to 59 become 0 to 63.
        for (size_t i = 0; i < m_count; ++i) grown[i] = atLocked(i);
        m_ring.swap(grown);
        m_head = 0;
    }
    m_ring[(m_head + m_count) % m_ring.size()] = entry;
    // Only the step from empty to non-empty writes the eventfd; together with the drain at zero
    // this keeps it readable while messages wait.
    if (m_count++ == 0) signalWake();
    m_changed.notify_all();
}

MessageQueue::Entry MessageQueue::popFrontLocked() {
    Entry entry = m_ring[m_head];
    m_head = (m_head + 1) % m_ring.size();
    if (--m_count == 0) drainWake();
    return entry;
}

void MessageQueue::eraseLocked(size_t index) {
    if (Reply* reply = atLocked(index).reply) {
        // The sender wakes with result 0, in sendFor too, which reports nullopt only for a timeout
        // or a shut down queue.
        reply->done = true;
        m_changed.notify_all();
    }
    for (size_t i = index; i + 1 < m_count; ++i) atLocked(i) = atLocked(i + 1);
    if (--m_count == 0) drainWake();
}

void MessageQueue::signalWake() {
    uint64_t one = 1;
    while (write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void MessageQueue::drainWake() {
    uint64_t value;
    // One read resets an eventfd counter to zero, whatever its value.
    while (read(m_wakeFd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

intptr_t MessageQueue::dispatchEntry(const Entry& entry) {
    return m_dispatcher ? m_dispatcher(entry.message) : 0;
}

}  // namespace zentrel
