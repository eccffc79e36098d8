#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "compressor/VideoCompressor.h"

namespace zentrel::engine {

// Workers that compress several frames at once, for codecs whose frames depend on no other
// frame (every one a key frame): each worker has a compressor of its own, all opened with the
// same settings, so any of them may take any frame. The writer thread hands frames out in
// capture order and writes the results in that same order; a worker keeps its result until
// the writer has written it. Set up and stopped on the UI thread while no writer thread runs;
// submit, done, result and release from the writer thread.
class CompressionPool {
public:
    // How many compressors a recording of frames this large uses on this many cores: small
    // frames gain nothing from hand-overs, and one core stays for the capture and the writes.
    static int32_t sizeFor(unsigned cores, uint32_t frameByteSize);

    CompressionPool() = default;
    ~CompressionPool();
    CompressionPool(const CompressionPool&) = delete;
    CompressionPool& operator=(const CompressionPool&) = delete;

    // UI thread: one worker per compressor; `shared` is the writer's own (it stays the
    // writer's and is ended by it), `own` are the pool's, begun alike. `finished` is called on
    // a worker when a frame's compression is done.
    void start(compressor::VideoCompressor& shared,
               std::vector<std::unique_ptr<compressor::VideoCompressor>> own,
               std::function<void()> finished);
    // UI thread, after the writer thread has been joined: ends the workers and the pool's
    // compressors.
    void stop();
    int32_t size() const { return int32_t(m_workers.size()); }

    // Writer thread. A free worker, or -1 when all have a frame or a result.
    int32_t freeWorker() const;
    // Hands `bits` to `worker` (from freeWorker()).
    void submit(int32_t worker, const uint8_t* bits);
    bool done(int32_t worker) const;
    // The finished frame of `worker`; its bytes stay valid until release.
    const std::optional<compressor::CompressedFrame>& result(int32_t worker) const;
    void release(int32_t worker);

private:
    enum class State : uint8_t { Free = 1, Busy, Done, Quit };
    struct Worker {
        compressor::VideoCompressor* compressor = nullptr;
        std::mutex mutex;
        std::condition_variable wake;
        std::atomic<State> state{State::Free};
        const uint8_t* bits = nullptr;
        std::optional<compressor::CompressedFrame> result;
        std::thread thread;
    };
    void run(Worker& worker);

    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::unique_ptr<compressor::VideoCompressor>> m_own;
    std::function<void()> m_finished;
};

}  // namespace zentrel::engine
