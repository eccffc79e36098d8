#pragma once

#include <atomic>
#include <cstdint>

namespace zentrel {

// A 32-bit setting that the capture thread reads (and, for the panning
// position, writes) while the user-interface thread may change it. It reads
// and assigns like a plain int32_t; every access is a relaxed atomic load or
// store, because each such setting stands alone: a reader needs the old or the
// new value, never a consistent group of them. Copying takes a snapshot.
class SharedInt32 {
public:
    constexpr SharedInt32(int32_t value = 0) noexcept : m_value(value) {}
    SharedInt32(const SharedInt32& other) noexcept : m_value(other.load()) {}
    SharedInt32& operator=(const SharedInt32& other) noexcept {
        store(other.load());
        return *this;
    }
    SharedInt32& operator=(int32_t value) noexcept {
        store(value);
        return *this;
    }
    operator int32_t() const noexcept { return load(); }

    // Any thread.
    int32_t load() const noexcept { return m_value.load(std::memory_order_relaxed); }
    // Any thread.
    void store(int32_t value) noexcept { m_value.store(value, std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_value;
};
static_assert(std::atomic<int32_t>::is_always_lock_free);

}  // namespace zentrel
