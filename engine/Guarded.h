#pragma once

#include <mutex>
#include <utility>

namespace zentrel::engine {

// A value that can only be reached with its lock held: lock() returns an accessor that holds
// the lock for as long as it lives.
template <typename T>
class Guarded {
public:
    class Access {
    public:
        T* operator->() { return &m_value; }
        T& operator*() { return m_value; }

    private:
        friend class Guarded;
        Access(std::mutex& mutex, T& value) : m_lock(mutex), m_value(value) {}
        std::unique_lock<std::mutex> m_lock;
        T& m_value;
    };

    template <typename... Args>
    explicit Guarded(Args&&... args) : m_value(std::forward<Args>(args)...) {}

    // Any thread: waits for the lock.
    Access lock() { return Access(m_mutex, m_value); }

private:
    std::mutex m_mutex;
    T m_value;
};

}  // namespace zentrel::engine
