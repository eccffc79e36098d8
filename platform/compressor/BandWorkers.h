#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zentrel::compressor {

// Threads that live for a whole compression sequence and code the bands of each frame: the
// calling thread takes bands too, every thread takes the next band not yet taken, and run()
// returns when all are done. Nothing is allocated per frame. Started, run and stopped from one
// thread (the one that drives the compressor).
class BandWorkers {
public:
    using Job = void (*)(void* context, int band);

    BandWorkers() = default;
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;
    ~BandWorkers();

    // Starts up to `threads` helper threads for `job`; returns how many started (a system
    // short of threads leaves the work to fewer).
    int start(int threads, Job job, void* context);

    // Runs job(context, band) for every band in [0, bandCount) and waits for them.
    void run(int bandCount);

    // Ends the helper threads; harmless when none runs.
    void stop();

private:
    void helperLoop(std::uint64_t seen);
    void takeBands();

    Job m_job = nullptr;
    void* m_context = nullptr;
    std::vector<std::thread> m_threads;

    std::mutex m_mutex;
    std::condition_variable m_wake;      // a new frame or the stop, for the helpers
    std::condition_variable m_finished;  // the last helper is done, for the caller
    std::uint64_t m_generation = 0;      // guarded by m_mutex
    int m_busyHelpers = 0;               // guarded by m_mutex
    bool m_stopping = false;             // guarded by m_mutex
    int m_bandCount = 0;                 // written under m_mutex before a generation starts
    std::atomic<int> m_nextBand{0};
};

}  // namespace zentrel::compressor
