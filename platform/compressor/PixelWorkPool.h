#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zentrel::compressor {

// One set of worker threads for the whole process that splits pixel conversions into parts.
// Every compressor of a recording (and several at once, when intra-only frames are compressed
// side by side) hands its parts here instead of keeping threads of its own: a pool per
// compressor meant a dozen idle threads per compressor, woken and put back to sleep on every
// frame. The caller works on its own job too, so a job never waits for a free worker, and
// with the pool busy it simply runs on the caller's thread.
class PixelWorkPool {
public:
    // The parts of one call of run(): lives on the caller's stack, so handing over a job
    // allocates nothing.
    class Job {
    public:
        using Part = void (*)(void* context, int part);
        Job(Part part, void* context, int partCount)
            : m_part(part), m_context(context), m_partCount(partCount) {}

    private:
        friend class PixelWorkPool;
        Part m_part;
        void* m_context;
        int m_partCount;
        // Guarded by the pool's mutex.
        int m_nextPart = 0;
        int m_unfinished = 0;
        Job* m_nextJob = nullptr;
        std::condition_variable m_finished;
    };

    // The pool of the process, started on first use with one worker fewer than the machine's
    // cores (the caller being the last one) and stopped at exit.
    static PixelWorkPool& instance();

    explicit PixelWorkPool(int workerCount);
    ~PixelWorkPool();
    PixelWorkPool(const PixelWorkPool&) = delete;
    PixelWorkPool& operator=(const PixelWorkPool&) = delete;

    int workerCount() const { return static_cast<int>(m_workers.size()); }

    // Runs every part of the job, some on the calling thread and the rest on workers, and
    // returns once all of them have finished. Any thread may call it, several at once.
    void run(Job& job);

private:
    void workerLoop();
    // Takes the next part of the first queued job; false when the queue is empty. Called with
    // the mutex held.
    bool takePart(Job*& job, int& part);
    void finishPart(Job& job);

    std::mutex m_mutex;
    std::condition_variable m_work;
    Job* m_firstJob = nullptr;  // guarded by m_mutex: jobs with parts nobody has taken yet
    Job* m_lastJob = nullptr;   // guarded by m_mutex
    int m_idleWorkers = 0;      // guarded by m_mutex
    bool m_stopping = false;    // guarded by m_mutex
    std::vector<std::thread> m_workers;
};

}  // namespace zentrel::compressor
