#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/CompressionPool.h"
#include "engine/FrameWriter.h"
#include "engine/RecorderHost.h"
#include "engine/RecordingOutput.h"
#include "engine/RecordingStatus.h"

namespace zentrel::engine {

// The recording's own writer thread: compresses the frames and makes every write into the
// output file while a recording runs (frames, the empty chunks of drops, the sound track's
// chunks), so that a slow compressor or a slow disk never holds up the UI thread. The UI thread
// hands over each frame notice and each sound chunk in the order it dispatches them, and the
// thread handles them in exactly that order, so the file's chunks and their interleave are
// those the UI thread's queue gives. The queue and the sound buffers are taken at the start:
// the steady state allocates nothing. Calls are from the UI thread unless said otherwise.
class FrameWriterThread {
public:
    // What a failed write was writing: the message the user is shown follows it.
    enum class FailedWrite { Video = 1, Sound };
    struct Failure {
        FailedWrite what = FailedWrite::Video;
        std::string message;  // the writer's text, for a video write
    };

    FrameWriterThread(FrameWriter& writer, RecordingStatus& status, RecorderHost& host);
    ~FrameWriterThread();
    FrameWriterThread(const FrameWriterThread&) = delete;
    FrameWriterThread& operator=(const FrameWriterThread&) = delete;

    // At the start, before start(), for frames that depend on no other frame: `shared` (the
    // writer's compressor) and `more` (opened and begun alike) compress several frames at
    // once; the writes stay in capture order. Without this call the thread compresses alone.
    void usePool(compressor::VideoCompressor& shared,
                 std::vector<std::unique_ptr<compressor::VideoCompressor>> more);
    int32_t poolSize() const { return m_poolCompressor ? 1 + int32_t(m_poolMore.size()) : 0; }

    // At the start, with the writer attached and `output` open: takes the queue's memory and
    // starts the thread (and the pool's workers). Throws std::system_error when no thread can
    // be started.
    void start(RecordingOutput& output);
    bool running() const { return m_thread.joinable(); }

    // A frame notice: the thread writes the next full slot (`recording`) or only empties it
    // (paused). Until the recording's first frame is written the call waits for the thread to
    // reach this notice, which then has nothing slow before it: it returns the capture time of
    // the first frame once, so that the sound is placed against it before the next sound block.
    std::optional<int64_t> postFrame(bool recording);
    // A drop notice: its empty chunk goes in at this place in the order.
    void postDrop();
    // A chunk of the sound track for `stream`; the bytes are copied.
    void postChunk(OutputStream& stream, bool keyFrame, const void* data, uint32_t sizeBytes,
                   uint32_t samples);

    // Waits until everything handed over so far has been handled.
    void waitIdle();

    // At the stop: with `drain`, the thread writes what the ring still holds and the queued
    // drops' empty chunks after everything handed over before; then it ends and is joined.
    // Harmless when it does not run. A pool's compressors stay begun until releasePool.
    void finish(bool drain);
    // After finish, once the file is closed: the pool's workers end and its compressors end
    // their sequences, which puts nothing more into the file but takes tens of milliseconds
    // at full HD. Harmless without a pool.
    void releasePool();

    // The first failed write, given once; the recording must stop with it. Also takes the
    // report, so that the next write that adds to the figures posts one again.
    std::optional<Failure> takeFailure();
    // The first frame's capture time when it has not been given yet (a stop's drain wrote it).
    std::optional<int64_t> takeFirstFrameTime();
    // What the file holds so far, as of the last write: any thread.
    int64_t bytesWritten() const { return m_bytesWritten.load(); }

private:
    enum class Task : uint8_t { Frame = 1, Drop, Chunk, Drain, Quit };
    struct Entry {
        Task task = Task::Quit;
        bool recording = false;  // Frame
        bool keyFrame = false;   // Chunk
        int32_t count = 0;       // Drop: notices folded into this entry
        uint32_t samples = 0;    // Chunk
        OutputStream* stream = nullptr;
        std::vector<uint8_t> data;  // Chunk: a buffer of the pool
        int64_t handedOverUs = 0;   // Frame: steady clock, when the UI thread handed it over
        uint64_t sequence = 0;
    };

    uint64_t push(Entry entry);  // with the lock held; the entry's sequence number
    void run();                  // writer thread
    void handle(Entry& entry);   // writer thread
    void writeChunk(const Entry& entry);
    void failWith(FailedWrite what, std::string message);
    void updateFigures(bool framesAdded);
    // Writer thread, with a pool: frames in flight, oldest first.
    void submit(FrameSlot& slot);
    bool oldestDone() const;
    void waitAndWriteOldest();
    void writeOldest();
    void flushInFlight();
    void drainThroughPool();
    void report();

    FrameWriter& m_writer;
    RecordingStatus& m_status;
    RecorderHost& m_host;
    RecordingOutput* m_output = nullptr;
    std::thread m_thread;
    std::atomic<int64_t> m_bytesWritten{0};

    // The pool, while one is used; its compressors are handed over at the start.
    CompressionPool m_pool;
    compressor::VideoCompressor* m_poolCompressor = nullptr;
    std::vector<std::unique_ptr<compressor::VideoCompressor>> m_poolMore;
    struct InFlight {
        int32_t worker = -1;
        FrameSlot* slot = nullptr;
    };
    static constexpr size_t MaxInFlight = 8;

    // Writer thread only.
    bool m_failed = false;
    std::array<InFlight, MaxInFlight> m_inFlight;
    size_t m_inFlightHead = 0;
    std::atomic<size_t> m_inFlightCount{0};  // read by waitIdle
    // A report is on its way to the UI thread: the next ones wait until it is taken, so a
    // writer that catches up on many frames at once posts one.
    std::atomic<bool> m_reportPosted{false};

    // Behind the lock.
    std::mutex m_mutex;
    std::condition_variable m_wake;     // the thread: an entry was queued
    std::condition_variable m_settled;  // the UI thread: an entry was resolved or handled
    std::vector<Entry> m_queue;         // a ring: m_head, m_size
    size_t m_head = 0;
    size_t m_size = 0;
    std::vector<std::vector<uint8_t>> m_spareBuffers;
    uint64_t m_posted = 0;   // the last sequence number given out
    uint64_t m_handled = 0;  // entries up to this one are done
    std::optional<int64_t> m_firstFrameTimeUs;
    bool m_firstFrameGiven = false;  // UI thread
    std::optional<Failure> m_failure;
    bool m_failureTaken = false;
};

}  // namespace zentrel::engine
