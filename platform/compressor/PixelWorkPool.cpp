#include "compressor/PixelWorkPool.h"

#include <algorithm>
#include <system_error>

namespace zentrel::compressor {

PixelWorkPool& PixelWorkPool::instance() {
    static PixelWorkPool pool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) -
                              1);
    return pool;
}

PixelWorkPool::PixelWorkPool(int workerCount) {
    // Reserved so that a worker going to sleep never allocates.
    m_workers.reserve(static_cast<std::size_t>(std::max(0, workerCount)));
    m_idle.reserve(m_workers.capacity());
    for (int i = 0; i < workerCount; ++i) {
        auto worker = std::make_unique<Worker>();
        try {
            worker->thread = std::thread([this, w = worker.get()] { workerLoop(*w); });
        } catch (const std::system_error&) {
            break;
        }
        m_workers.push_back(std::move(worker));
    }
}

PixelWorkPool::~PixelWorkPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    for (auto& worker : m_workers) worker->wake.notify_one();
    for (auto& worker : m_workers) worker->thread.join();
}

bool PixelWorkPool::takePart(Job*& job, int& part) {
    job = m_firstJob;
    // A job with as many workers as it asked for waits for one of them, or its caller, to
    // take its next part.
    while (job != nullptr && job->m_helpers >= job->m_maxHelpers) job = job->m_nextJob;
    if (job == nullptr) return false;
    part = job->m_nextPart++;
    ++job->m_helpers;
    // Its last part is taken: the job leaves the queue, it is finished by whoever holds its
    // parts.
    if (job->m_nextPart == job->m_partCount) unlink(*job);
    return true;
}

void PixelWorkPool::unlink(Job& job) {
    // Not necessarily the first: workers may have taken parts of the jobs queued before it, or
    // skipped those that have all the workers they asked for.
    Job** link = &m_firstJob;
    Job* previous = nullptr;
    while (*link != &job) {
        previous = *link;
        link = &(*link)->m_nextJob;
    }
    *link = job.m_nextJob;
    if (m_lastJob == &job) m_lastJob = previous;
    job.m_nextJob = nullptr;
}

void PixelWorkPool::finishPart(Job& job) {
    --job.m_helpers;
    // Notified with the mutex held: the caller may destroy the job as soon as it sees the
    // count reach zero, which it can only do after this thread lets go of the mutex.
    if (--job.m_unfinished == 0) job.m_finished.notify_all();
}

void PixelWorkPool::workerLoop(Worker& self) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        Job* job = nullptr;
        int part = 0;
        while (!takePart(job, part)) {
            if (m_stopping) return;
            self.woken = false;
            m_idle.push_back(&self);
            // Whoever wakes it takes it off the idle list.
            self.wake.wait(lock, [&] { return self.woken || m_stopping; });
        }
        lock.unlock();
        job->m_part(job->m_context, part);
        lock.lock();
        finishPart(*job);
    }
}

void PixelWorkPool::run(Job& job) {
    if (job.m_partCount <= 0) return;
    if (job.m_partCount == 1 || job.m_maxHelpers == 0 || m_workers.empty()) {
        for (int part = 0; part < job.m_partCount; ++part) job.m_part(job.m_context, part);
        return;
    }
    std::unique_lock lock(m_mutex);
    job.m_nextPart = 0;
    job.m_unfinished = job.m_partCount;
    job.m_helpers = 0;
    job.m_nextJob = nullptr;
    if (m_lastJob != nullptr) {
        m_lastJob->m_nextJob = &job;
    } else {
        m_firstJob = &job;
    }
    m_lastJob = &job;
    // Only as many workers as there are parts besides the caller's first one, and as the job
    // takes, are woken; the others sleep on.
    const int wake =
        std::min({job.m_partCount - 1, job.m_maxHelpers, static_cast<int>(m_idle.size())});
    for (int i = 0; i < wake; ++i) {
        Worker* worker = m_idle.back();
        m_idle.pop_back();
        worker->woken = true;
        worker->wake.notify_one();
    }
    // The caller takes parts of its own job only: another compressor's frame is not its
    // business, and its own frame is done the sooner.
    while (job.m_nextPart < job.m_partCount) {
        const int part = job.m_nextPart++;
        if (job.m_nextPart == job.m_partCount) unlink(job);
        lock.unlock();
        job.m_part(job.m_context, part);
        lock.lock();
        --job.m_unfinished;
    }
    job.m_finished.wait(lock, [&] { return job.m_unfinished == 0; });
}

}  // namespace zentrel::compressor
