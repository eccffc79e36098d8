#include "engine/FrameWriterThread.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace zentrel::engine {

namespace {

// Room for what the writer can fall behind by before the abort comes: the notices of the ten
// ring slots, drop runs folded into one entry each, and the sound track's chunks of a few
// seconds. Past it the queue grows rather than lose a chunk or wait on the UI thread.
constexpr size_t QueueEntries = 512;
constexpr size_t SoundBuffers = 48;
// One sound block at the largest rate and width the recorder offers is well under this.
constexpr size_t SoundBufferBytes = 48 * 1024;

}  // namespace

FrameWriterThread::FrameWriterThread(FrameWriter& writer, RecordingStatus& status,
                                     RecorderHost& host)
    : m_writer(writer), m_status(status), m_host(host) {}

FrameWriterThread::~FrameWriterThread() {
    finish(false);
    releasePool();
}

void FrameWriterThread::usePool(compressor::VideoCompressor& shared,
                                std::vector<std::unique_ptr<compressor::VideoCompressor>> more) {
    m_poolCompressor = &shared;
    m_poolMore = std::move(more);
}

void FrameWriterThread::start(RecordingOutput& output) {
    if (m_thread.joinable()) finish(false);
    m_inFlightHead = 0;
    m_inFlightCount = 0;
    if (m_poolCompressor) {
        m_pool.stop();  // a pool of an earlier recording that was never released
        m_pool.start(*m_poolCompressor, std::move(m_poolMore), [this] {
            // The writer waits on the queue's condition for either a notice or this.
            { std::lock_guard lock(m_mutex); }
            m_wake.notify_one();
        });
        m_poolMore.clear();
    }
    m_output = &output;
    m_failed = false;
    m_reportPosted = false;
    m_bytesWritten = output.bytesWritten();
    {
        std::lock_guard lock(m_mutex);
        m_queue.resize(QueueEntries);
        m_head = 0;
        m_size = 0;
        m_spareBuffers.reserve(QueueEntries);
        while (m_spareBuffers.size() < SoundBuffers) {
            std::vector<uint8_t> buffer;
            buffer.reserve(SoundBufferBytes);
            m_spareBuffers.push_back(std::move(buffer));
        }
        m_posted = m_handled = 0;
        m_firstFrameTimeUs.reset();
        m_failure.reset();
        m_failureTaken = false;
    }
    m_firstFrameGiven = false;
    // The first frame's capture time is known as soon as its slot is found, before the
    // (possibly slow) compression of it: the UI thread waits for no compression.
    m_writer.setFirstFrameListener([this](int64_t captureTimeUs) {
        {
            std::lock_guard lock(m_mutex);
            // With a pool several frames may be under way before the first is written.
            if (!m_firstFrameTimeUs) m_firstFrameTimeUs = captureTimeUs;
        }
        m_settled.notify_all();
    });
    m_thread = std::thread([this] { run(); });
}

uint64_t FrameWriterThread::push(Entry entry) {
    if (m_size == m_queue.size()) {
        // Only when the writer is seconds behind: the ring is unrolled into a larger one.
        std::vector<Entry> larger(m_queue.size() * 2);
        for (size_t i = 0; i < m_size; ++i) {
            larger[i] = std::move(m_queue[(m_head + i) % m_queue.size()]);
        }
        m_queue.swap(larger);
        m_head = 0;
    }
    entry.sequence = ++m_posted;
    m_queue[(m_head + m_size) % m_queue.size()] = std::move(entry);
    ++m_size;
    return m_posted;
}

std::optional<int64_t> FrameWriterThread::postFrame(bool recording) {
    std::unique_lock lock(m_mutex);
    Entry entry;
    entry.task = Task::Frame;
    entry.recording = recording;
    entry.handedOverUs = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    const uint64_t sequence = push(std::move(entry));
    lock.unlock();
    m_wake.notify_one();
    if (m_firstFrameGiven || !recording) return std::nullopt;
    // Before the first frame the thread has only quick work queued (paused slots to empty,
    // empty chunks, sound chunks): this waits for file writes at most, never for compression.
    lock.lock();
    m_settled.wait(lock, [&] { return m_firstFrameTimeUs || m_handled >= sequence; });
    if (!m_firstFrameTimeUs) return std::nullopt;
    m_firstFrameGiven = true;
    return m_firstFrameTimeUs;
}

void FrameWriterThread::postDrop() {
    {
        std::lock_guard lock(m_mutex);
        // A run of drops between the same two frames is one entry: the queue stays bounded
        // however long the writer is behind.
        if (m_size > 0) {
            Entry& last = m_queue[(m_head + m_size - 1) % m_queue.size()];
            if (last.task == Task::Drop) {
                ++last.count;
                return;
            }
        }
        Entry entry;
        entry.task = Task::Drop;
        entry.count = 1;
        push(std::move(entry));
    }
    m_wake.notify_one();
}

void FrameWriterThread::postChunk(OutputStream& stream, bool keyFrame, const void* data,
                                  uint32_t sizeBytes, uint32_t samples) {
    Entry entry;
    entry.task = Task::Chunk;
    entry.keyFrame = keyFrame;
    entry.samples = samples;
    entry.stream = &stream;
    {
        std::lock_guard lock(m_mutex);
        if (!m_spareBuffers.empty()) {
            entry.data = std::move(m_spareBuffers.back());
            m_spareBuffers.pop_back();
        }
    }
    // Copied outside the lock; a buffer of the pool holds a block without growing.
    const auto* bytes = static_cast<const uint8_t*>(data);
    entry.data.assign(bytes, bytes + (data ? sizeBytes : 0));
    {
        std::lock_guard lock(m_mutex);
        push(std::move(entry));
    }
    m_wake.notify_one();
}

void FrameWriterThread::waitIdle() {
    std::unique_lock lock(m_mutex);
    m_settled.wait(lock, [&] { return m_handled >= m_posted && m_inFlightCount.load() == 0; });
}

void FrameWriterThread::finish(bool drain) {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        if (drain) {
            Entry entry;
            entry.task = Task::Drain;
            push(std::move(entry));
        }
        Entry quit;
        quit.task = Task::Quit;
        push(std::move(quit));
    }
    m_wake.notify_one();
    m_thread.join();
    m_writer.setFirstFrameListener(nullptr);
    // The drain's sound chunks and the stop's last writes run on the UI thread from here on.
    m_output = nullptr;
}

void FrameWriterThread::releasePool() {
    if (m_thread.joinable()) return;
    // The pool's compressors end here, on the UI thread; the writer's own ends with the writer.
    // A start that failed before the thread ran lets the pool's compressors go unused.
    m_pool.stop();
    for (auto& c : m_poolMore) c->endSequence();
    m_poolMore.clear();
    m_poolCompressor = nullptr;
}

std::optional<FrameWriterThread::Failure> FrameWriterThread::takeFailure() {
    m_reportPosted = false;
    std::lock_guard lock(m_mutex);
    if (!m_failure || m_failureTaken) return std::nullopt;
    m_failureTaken = true;
    return m_failure;
}

std::optional<int64_t> FrameWriterThread::takeFirstFrameTime() {
    std::lock_guard lock(m_mutex);
    if (m_firstFrameGiven || !m_firstFrameTimeUs) return std::nullopt;
    m_firstFrameGiven = true;
    return m_firstFrameTimeUs;
}

void FrameWriterThread::run() {
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_size > 0 || oldestDone(); });
            if (m_size == 0) {
                // Nothing new: the oldest frame in flight is ready and goes into the file.
                lock.unlock();
                writeOldest();
                lock.lock();
                m_settled.notify_all();
                continue;
            }
            entry = std::move(m_queue[m_head]);
            m_head = (m_head + 1) % m_queue.size();
            --m_size;
        }
        if (entry.task == Task::Quit) {
            flushInFlight();
            std::lock_guard lock(m_mutex);
            m_handled = entry.sequence;
            m_settled.notify_all();
            return;
        }
        handle(entry);
        {
            std::lock_guard lock(m_mutex);
            m_handled = entry.sequence;
            if (entry.task == Task::Chunk) m_spareBuffers.push_back(std::move(entry.data));
        }
        m_settled.notify_all();
    }
}

void FrameWriterThread::handle(Entry& entry) {
    // After an abort nothing more goes into the video stream; after a failed write nothing
    // more goes into the file. Slots are still emptied after a failure, so the ticks still
    // running until the stop count no drops the writer did not cause.
    const bool aborted = m_status.aborted();
    const int32_t framesBefore = m_writer.framesWritten();
    // With a pool only frames overtake nothing: everything else waits for the frames before.
    if (m_pool.size() > 0 && entry.task != Task::Frame) flushInFlight();
    switch (entry.task) {
        case Task::Frame:
            if (aborted) return;
            if (m_pool.size() > 0) {
                std::array<FrameSlot*, MaxInFlight> taken{};
                for (size_t i = 0; i < m_inFlightCount.load(); ++i) {
                    taken[i] = m_inFlight[(m_inFlightHead + i) % MaxInFlight].slot;
                }
                FrameSlot* slot = m_writer.takeSlot(
                    entry.recording && !m_failed, entry.handedOverUs,
                    std::span<FrameSlot* const>(taken.data(), m_inFlightCount.load()));
                if (slot) submit(*slot);
                break;
            }
            if (!m_writer.writeNotice(false, entry.recording && !m_failed, entry.handedOverUs) &&
                !m_failed) {
                failWith(FailedWrite::Video, m_writer.failure());
            }
            break;
        case Task::Drop:
            if (aborted || m_failed) return;
            for (int32_t i = 0; i < entry.count; ++i) {
                if (!m_writer.writeNotice(true, true)) {
                    failWith(FailedWrite::Video, m_writer.failure());
                    return;
                }
            }
            break;
        case Task::Chunk:
            if (!m_failed) writeChunk(entry);
            break;
        case Task::Drain:
            if (m_pool.size() > 0) {
                drainThroughPool();
            } else if (!m_failed && !m_writer.drain()) {
                failWith(FailedWrite::Video, m_writer.failure());
            }
            break;
        case Task::Quit:
            break;
    }
    updateFigures(m_writer.framesWritten() != framesBefore || entry.task == Task::Drop);
}

void FrameWriterThread::writeChunk(const Entry& entry) {
    try {
        entry.stream->writeChunk(entry.keyFrame, entry.data.empty() ? nullptr : entry.data.data(),
                                 uint32_t(entry.data.size()), entry.samples);
    } catch (const RecordingOutputError& e) {
        failWith(FailedWrite::Sound, e.what());
    }
}

void FrameWriterThread::failWith(FailedWrite what, std::string message) {
    m_failed = true;
    // The ticks grab nothing more from now on: the recording ends where the write failed.
    m_status.stopRequested = true;
    {
        std::lock_guard lock(m_mutex);
        m_failure = Failure{what, std::move(message)};
    }
    // Sent even when a report of figures is still on its way: that one may be taken before
    // the failure was set.
    m_reportPosted = true;
    m_host.postWriterReport();
}

void FrameWriterThread::updateFigures(bool framesAdded) {
    if (m_output) m_bytesWritten = m_output->bytesWritten();
    // The UI thread shows the counts as it dispatches: it hears of new frames in the file.
    if (framesAdded) report();
}

void FrameWriterThread::submit(FrameSlot& slot) {
    int32_t worker;
    // All workers busy or holding a result: the oldest is written first, in capture order.
    while ((worker = m_pool.freeWorker()) < 0) waitAndWriteOldest();
    m_writer.announceFirstFrame(slot);
    m_pool.submit(worker, slot.bits.data());
    m_inFlight[(m_inFlightHead + m_inFlightCount.load()) % MaxInFlight] = InFlight{worker, &slot};
    ++m_inFlightCount;
}

bool FrameWriterThread::oldestDone() const {
    return m_inFlightCount.load() > 0 && m_pool.done(m_inFlight[m_inFlightHead].worker);
}

void FrameWriterThread::waitAndWriteOldest() {
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return oldestDone(); });
    }
    writeOldest();
}

void FrameWriterThread::writeOldest() {
    const InFlight oldest = m_inFlight[m_inFlightHead];
    // After an abort or a failed write the frame is let go unwritten.
    if (m_failed || m_status.aborted()) {
        m_writer.releaseSlot(*oldest.slot);
    } else if (!m_writer.writeCompressed(*oldest.slot, m_pool.result(oldest.worker))) {
        m_writer.releaseSlot(*oldest.slot);
        failWith(FailedWrite::Video, m_writer.failure());
    }
    m_pool.release(oldest.worker);
    m_inFlightHead = (m_inFlightHead + 1) % MaxInFlight;
    --m_inFlightCount;
    updateFigures(true);
}

void FrameWriterThread::flushInFlight() {
    while (m_inFlightCount.load() > 0) waitAndWriteOldest();
}

void FrameWriterThread::drainThroughPool() {
    if (m_failed || !m_writer.drainable()) return;
    // As the writer's own drain: every frame still in the ring in ring order, then the drops.
    std::array<FrameSlot*, MaxInFlight> taken{};
    for (;;) {
        if (m_status.aborted()) return;
        for (size_t i = 0; i < m_inFlightCount.load(); ++i) {
            taken[i] = m_inFlight[(m_inFlightHead + i) % MaxInFlight].slot;
        }
        FrameSlot* slot = m_writer.takeSlot(
            true, INT64_MAX, std::span<FrameSlot* const>(taken.data(), m_inFlightCount.load()));
        if (!slot) break;
        submit(*slot);
    }
    flushInFlight();
    if (!m_failed && !m_writer.writeQueuedDrops()) {
        failWith(FailedWrite::Video, m_writer.failure());
    }
}

void FrameWriterThread::report() {
    if (!m_reportPosted.exchange(true)) m_host.postWriterReport();
}

}  // namespace zentrel::engine
