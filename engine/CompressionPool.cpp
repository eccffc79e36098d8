/*
 * Compresses frames on one thread per compressor, each steered by its worker's state: submit makes
 * it Busy, the thread makes it Done, release makes it Free again and Quit ends the thread. The
 * writer polls the atomic state without a lock and may read a result only after seeing Done. The
 * mutex and condition variable serve to put idle workers to sleep and wake them.
 */
#include "engine/CompressionPool.h"

#include <algorithm>

namespace zentrel::engine {

int32_t CompressionPool::sizeFor(unsigned cores, uint32_t frameByteSize) {
    constexpr uint32_t MiB = 1024 * 1024;
    if (frameByteSize < MiB / 4 || cores < 3) return 1;
    // A 1920x1080 frame of 4 bytes per pixel is about 7.9 MiB, so the size allows 4; 8 cores give
    // min(7, 4) = 4, 3 cores give min(2, 4) = 2.
    const int32_t bySize = frameByteSize >= 4 * MiB ? 4 : frameByteSize >= MiB ? 3 : 2;
    return std::clamp(std::min(int32_t(cores) - 1, bySize), 1, 4);
}

CompressionPool::~CompressionPool() {
    stop();
}

void CompressionPool::start(compressor::VideoCompressor& shared,
                            std::vector<std::unique_ptr<compressor::VideoCompressor>> own,
                            std::function<void()> finished) {
    // Starting again first ends the previous workers, which still use the compressors and callback
    // replaced below.
    stop();
    m_own = std::move(own);
    m_finished = std::move(finished);
    std::vector<compressor::VideoCompressor*> all{&shared};
    for (const auto& c : m_own) all.push_back(c.get());
    for (compressor::VideoCompressor* c : all) {
        auto worker = std::make_unique<Worker>();
        worker->compressor = c;
        m_workers.push_back(std::move(worker));
    }
    for (auto& worker : m_workers) {
        Worker& w = *worker;
        // The thread keeps this reference for its whole life; the unique_ptr holds the Worker at a
        // fixed address.
        w.thread = std::thread([this, &w] { run(w); });
    }
}

void CompressionPool::stop() {
    for (auto& worker : m_workers) {
        {
            std::lock_guard lock(worker->mutex);
            // Set under the mutex so that a worker between testing its state and falling asleep
            // cannot miss the wake-up. A busy worker finishes its frame first, and the join waits
            // for that.
            worker->state = State::Quit;
        }
        worker->wake.notify_one();
        if (worker->thread.joinable()) worker->thread.join();
    }
    m_workers.clear();
    // Reached only after every thread has been joined, so no compressor is ended in the middle of
    // a frame. The shared one is not in m_own and is left running.
    for (auto& c : m_own) c->endSequence();
    m_own.clear();
    m_finished = nullptr;
}

int32_t CompressionPool::freeWorker() const {
    for (size_t i = 0; i < m_workers.size(); ++i) {
        if (m_workers[i]->state.load() == State::Free) return int32_t(i);
    }
    return -1;
}

void CompressionPool::submit(int32_t worker, const uint8_t* bits) {
    Worker& w = *m_workers[size_t(worker)];
    {
        std::lock_guard lock(w.mutex);
        // Only the pointer is kept, so the pixels must stay in place and unchanged until the
        // worker is done.
        w.bits = bits;
        w.result.reset();
        w.state = State::Busy;
    }
    w.wake.notify_one();
}

bool CompressionPool::done(int32_t worker) const {
    return m_workers[size_t(worker)]->state.load() == State::Done;
}

const std::optional<compressor::CompressedFrame>& CompressionPool::result(int32_t worker) const {
    return m_workers[size_t(worker)]->result;
}

void CompressionPool::release(int32_t worker) {
    Worker& w = *m_workers[size_t(worker)];
    std::lock_guard lock(w.mutex);
    w.result.reset();
    w.state = State::Free;
}

void CompressionPool::run(Worker& w) {
    for (;;) {
        const uint8_t* bits = nullptr;
        {
            std::unique_lock lock(w.mutex);
            w.wake.wait(lock, [&] {
                const State s = w.state.load();
                return s == State::Busy || s == State::Quit;
            });
            if (w.state.load() == State::Quit) return;
            bits = w.bits;
        }
        std::optional<compressor::CompressedFrame> result = w.compressor->compressFrame(bits);
        {
            std::lock_guard lock(w.mutex);
            w.result = result;
            // Published last: the writer reads the result once it sees Done.
            if (w.state.load() != State::Quit) w.state = State::Done;
        }
        // Also runs when Quit arrived during the compression, so the callback must stay usable
        // until stop has joined this thread.
        m_finished();
    }
}

}  // namespace zentrel::engine
