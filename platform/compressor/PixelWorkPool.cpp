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
    m_workers.reserve(static_cast<std::size_t>(std::max(0, workerCount)));
    for (int i = 0; i < workerCount; ++i) {
        try {
            m_workers.emplace_back([this] { workerLoop(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

PixelWorkPool::~PixelWorkPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    for (auto& worker : m_workers) worker.join();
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

void PixelWorkPool::workerLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        Job* job = nullptr;
        int part = 0;
        while (!takePart(job, part)) {
            if (m_stopping) return;
            ++m_idleWorkers;
            m_work.wait(lock);
            --m_idleWorkers;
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
    const int wake = std::min({job.m_partCount - 1, job.m_maxHelpers, m_idleWorkers});
    lock.unlock();
    for (int i = 0; i < wake; ++i) m_work.notify_one();
    lock.lock();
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
