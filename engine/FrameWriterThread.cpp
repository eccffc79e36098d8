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
}

void FrameWriterThread::start(RecordingOutput& output) {
    finish(false);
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
            m_firstFrameTimeUs = captureTimeUs;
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
    m_settled.wait(lock, [&] { return m_handled >= m_posted; });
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
            m_wake.wait(lock, [&] { return m_size > 0; });
            entry = std::move(m_queue[m_head]);
            m_head = (m_head + 1) % m_queue.size();
            --m_size;
        }
        if (entry.task == Task::Quit) {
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
    switch (entry.task) {
        case Task::Frame:
            if (aborted) return;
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
            if (!m_failed && !m_writer.drain()) failWith(FailedWrite::Video, m_writer.failure());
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

void FrameWriterThread::report() {
    if (!m_reportPosted.exchange(true)) m_host.postWriterReport();
}

}  // namespace zentrel::engine
