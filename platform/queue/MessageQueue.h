#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "queue/WindowMessages.h"

namespace zentrel {

// The message queue of one UI thread. Other threads (capture tick, sound
// callbacks, the hook listener) post or send to it; the UI thread dispatches.
// A GUI event loop watches wakeFd() and calls dispatchNext() (one message per
// wake-up, so that its own events come in between); a headless loop calls
// waitForMessage() and dispatchPending() instead.
//
// Posting does not allocate once the queue has grown to its working size: the
// backlog lives in a ring that only ever grows.
class MessageQueue {
public:
    using Dispatcher = std::function<intptr_t(const WindowMessage&)>;
    using Filter = std::function<bool(const WindowMessage&)>;
    enum class Peek { Keep, Remove };

    // Any thread: binds the queue to the calling thread as its UI thread.
    MessageQueue();
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // UI thread: where messages go when they are dispatched.
    void setDispatcher(Dispatcher dispatcher);

    // Any thread: appends the message and wakes the UI thread.
    void post(const WindowMessage& message);

    // Any thread: has the UI thread dispatch the message and returns its
    // result. On the UI thread it dispatches at once. Returns 0 without waiting
    // once the queue is shut down.
    intptr_t send(const WindowMessage& message);

    // Any thread: like send, but gives up after timeoutMs and returns nullopt; the message
    // is then still dispatched when its turn comes, its answer going nowhere. For senders that
    // must never hang on a busy UI thread (the desktop-wide keyboard hook).
    std::optional<intptr_t> sendFor(const WindowMessage& message, int timeoutMs);

    // UI thread: the first queued message that matches (all when no filter),
    // taken out of the queue with Peek::Remove. False when none matches.
    bool peek(WindowMessage& out, const Filter& filter, Peek mode);

    // UI thread: takes every queued message that matches out of the queue and
    // returns how many there were.
    size_t removeIf(const Filter& filter);

    // UI thread: dispatches what is queued now (not what dispatching adds) and
    // returns how many messages it dispatched.
    size_t dispatchPending();

    // UI thread: dispatches the first queued message, if any. True when there was one.
    bool dispatchNext();

    // UI thread: waits up to timeoutMs (negative: forever) until a message is
    // queued. True when there is one.
    bool waitForMessage(int timeoutMs);

    // Any thread: the number of queued messages.
    size_t pendingCount() const;

    // Readable while messages are queued; for a GUI loop's socket notifier.
    int wakeFd() const { return m_wakeFd; }

    // Any thread: wakes every sender still waiting and refuses further sends;
    // posts are still taken and dispatched.
    void shutdown();

    bool isUiThread() const { return std::this_thread::get_id() == m_uiThread; }

private:
    struct Reply;
    struct Entry {
        WindowMessage message;
        Reply* reply = nullptr;
    };

    void pushLocked(const Entry& entry);
    Entry popFrontLocked();
    Entry& atLocked(size_t index) { return m_ring[(m_head + index) % m_ring.size()]; }
    void eraseLocked(size_t index);
    void signalWake();
    void drainWake();
    intptr_t dispatchEntry(const Entry& entry);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_ring;  // guarded by m_mutex
    size_t m_head = 0;          // guarded by m_mutex
    size_t m_count = 0;         // guarded by m_mutex
    bool m_shutdown = false;    // guarded by m_mutex
    // Replies of sent messages being dispatched now (nested loops dispatch several); a sender
    // that gave up has taken its own out. Guarded by m_mutex.
    std::vector<Reply*> m_inFlight;
    Dispatcher m_dispatcher;  // UI thread only
    std::thread::id m_uiThread;
    int m_wakeFd = -1;
};

}  // namespace zentrel
