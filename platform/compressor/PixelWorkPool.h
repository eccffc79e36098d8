#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zentrel::compressor {

// One set of worker threads for the whole process that splits the work of a frame into parts:
// the pixel conversions of the banded scalers and the block coding of MS Video 1's bands.
// Every compressor of a recording (and several at once, when intra-only frames are compressed
// side by side) hands its parts here instead of keeping threads of its own: threads per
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
        // threads: at most this many threads work on the job at once, the caller's included;
        // 0 lets every idle worker join in.
        Job(Part part, void* context, int partCount, int threads = 0)
            : m_part(part),
              m_context(context),
              m_partCount(partCount),
              m_maxHelpers(threads > 0 ? threads - 1 : partCount) {}

    private:
        friend class PixelWorkPool;
        Part m_part;
        void* m_context;
        int m_partCount;
        int m_maxHelpers;  // workers at once, besides the caller
        // Guarded by the pool's mutex.
        int m_nextPart = 0;
        int m_unfinished = 0;
        int m_helpers = 0;  // workers running one of its parts
        Job* m_nextJob = nullptr;
        std::condition_variable m_finished;
    };

    // The pool of the process, started on first use with one worker fewer than the machine's
    // cores (the caller being the last one) and stopped at exit.
    static PixelWorkPool& instance();

    // Starts up to workerCount workers: a system short of threads leaves the work to fewer.
    explicit PixelWorkPool(int workerCount);
    ~PixelWorkPool();
    PixelWorkPool(const PixelWorkPool&) = delete;
    PixelWorkPool& operator=(const PixelWorkPool&) = delete;

    int workerCount() const { return static_cast<int>(m_workers.size()); }

    // Runs every part of the job, some on the calling thread and the rest on workers, and
    // returns once all of them have finished. Any thread may call it, several at once.
    void run(Job& job);

private:
    struct Worker {
        std::thread thread;
        std::condition_variable wake;
        bool woken = false;  // guarded by the pool's mutex
    };

    void workerLoop(Worker& self);
    // Takes the next part of the first queued job that has room for another worker; false
    // when there is none. Called with the mutex held.
    bool takePart(Job*& job, int& part);
    void finishPart(Job& job);
    // Takes a job whose last part is taken out of the queue. Called with the mutex held.
    void unlink(Job& job);

    std::mutex m_mutex;
    Job* m_firstJob = nullptr;  // guarded by m_mutex: jobs with parts nobody has taken yet
    Job* m_lastJob = nullptr;   // guarded by m_mutex
    // Guarded by m_mutex: the sleeping workers, the last to fall asleep at the end. That one is
    // woken first: its core and caches are the warmest, and a few workers serve a steady
    // stream of frames while the others sleep on, rather than every worker in turn.
    std::vector<Worker*> m_idle;
    bool m_stopping = false;  // guarded by m_mutex
    std::vector<std::unique_ptr<Worker>> m_workers;
};

}  // namespace zentrel::compressor
