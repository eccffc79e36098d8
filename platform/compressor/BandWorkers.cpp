#include "compressor/BandWorkers.h"

#include <system_error>

namespace zentrel::compressor {

BandWorkers::~BandWorkers() {
    stop();
}

int BandWorkers::start(int threads, Job job, void* context) {
    stop();
    m_job = job;
    m_context = context;
    std::uint64_t current = 0;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
        current = m_generation;
    }
    for (int i = 0; i < threads; ++i) {
        try {
            // The generation is handed over rather than read by the new thread, which might
            // only get to it after the first frame has started.
            m_threads.emplace_back([this, current] { helperLoop(current); });
        } catch (const std::system_error&) {
            break;
        }
    }
    return static_cast<int>(m_threads.size());
}

void BandWorkers::takeBands() {
    for (int band = m_nextBand.fetch_add(1); band < m_bandCount; band = m_nextBand.fetch_add(1)) {
        m_job(m_context, band);
    }
}

void BandWorkers::run(int bandCount) {
    {
        std::lock_guard lock(m_mutex);
        m_bandCount = bandCount;
        m_nextBand.store(0);
        m_busyHelpers = static_cast<int>(m_threads.size());
        ++m_generation;
    }
    m_wake.notify_all();
    takeBands();
    // Every helper reports back, even one that woke too late to find a band, so that none is
    // still taking bands when the next frame resets the count.
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [this] { return m_busyHelpers == 0; });
}

void BandWorkers::helperLoop(std::uint64_t seen) {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
            if (m_stopping) return;
            seen = m_generation;
        }
        takeBands();
        bool last = false;
        {
            std::lock_guard lock(m_mutex);
            last = --m_busyHelpers == 0;
        }
        if (last) m_finished.notify_one();
    }
}

void BandWorkers::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads) thread.join();
    m_threads.clear();
}

}  // namespace zentrel::compressor
