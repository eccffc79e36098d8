#include "AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocations{0};
}

// The program's own global allocation functions: they count, and leave the work to malloc.
// The array and aligned forms the library provides end up in these.
void* operator new(std::size_t sizeBytes) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(sizeBytes == 0 ? 1 : sizeBytes)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace zentrel::test {

long allocationCount() {
    return g_allocations.load(std::memory_order_relaxed);
}

}  // namespace zentrel::test
