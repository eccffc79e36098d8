#include "pulse/PulseWaveInDriver.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

namespace zentrel {

namespace {

// Holds the event loop's lock for a scope; the loop's callbacks run with it held.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

bool toSampleSpec(const WaveFormat& format, pa_sample_spec& sampleFormat) {
    if (format.formatTag != WaveFormat::PcmTag || format.channels != 1) return false;
    if (format.bitsPerSample == 8) {
        sampleFormat.format = PA_SAMPLE_U8;
    } else if (format.bitsPerSample == 16) {
        sampleFormat.format = PA_SAMPLE_S16LE;
    } else {
        return false;
    }
    sampleFormat.rate = format.samplesPerSec;
    sampleFormat.channels = 1;
    return pa_sample_spec_valid(&sampleFormat) != 0;
}

int64_t steadyNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void signalLoop(pa_stream*, int, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// Polls `settled` (true: ready, false: failed, nothing: not yet) with the loop
// locked, letting the event thread run in between. A server that accepts the
// connection but never answers must not hang the start of a recording, so the
// wait ends as a failure at the deadline.
template <typename Settled>
bool waitLocked(pa_threaded_mainloop* loop, std::chrono::milliseconds timeout, Settled settled) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const std::optional<bool> result = settled()) return *result;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pa_threaded_mainloop_unlock(loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pa_threaded_mainloop_lock(loop);
    }
}

}  // namespace

PulseWaveInDriver::PulseWaveInDriver(std::string server, std::chrono::milliseconds connectTimeout)
    : m_server(std::move(server)), m_connectTimeout(connectTimeout) {}

PulseWaveInDriver::~PulseWaveInDriver() {
    close();
}

bool PulseWaveInDriver::queryFormat(const WaveFormat& format) {
    pa_sample_spec sampleFormat{};
    if (!toSampleSpec(format, sampleFormat)) return false;
    // The server converts any valid mono PCM sample format from the source's own
    // format; what it cannot take is refused when the stream connects.
    return true;
}

bool PulseWaveInDriver::open(const WaveFormat& format, BufferDone done) {
    if (isOpen()) return false;
    pa_sample_spec sampleFormat{};
    if (!toSampleSpec(format, sampleFormat)) return false;
    m_format = format;
    m_done = std::move(done);
    m_cycle = ServerCycle(std::max(1, format.bitsPerSample / 8));
    m_loop = pa_threaded_mainloop_new();
    if (m_loop == nullptr) return false;
    pa_threaded_mainloop_set_name(m_loop, "zentrel-sound");
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        teardown();
        return false;
    }
    if (!connectContext() || !connectStream()) {
        teardown();
        return false;
    }
    LoopLock lock(m_loop);
    m_live = true;
    m_lost = false;
    m_wantRunning = false;
    m_interruptions = 0;
    m_retryDelay = FirstRetryDelay;
    m_open = true;
    return true;
}

pa_context* PulseWaveInDriver::newContext() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Zentrel");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    pa_context* context =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Zentrel", props);
    pa_proplist_free(props);
    if (context != nullptr) {
        pa_context_set_state_callback(context, &PulseWaveInDriver::onContextState, this);
    }
    return context;
}

pa_stream* PulseWaveInDriver::newStream(bool corked) {
    pa_sample_spec sampleFormat{};
    toSampleSpec(m_format, sampleFormat);
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    pa_stream* stream = pa_stream_new(m_context, "Recording", &sampleFormat, &map);
    if (stream == nullptr) return nullptr;
    pa_stream_set_state_callback(stream, &PulseWaveInDriver::onStreamState, this);
    pa_stream_set_read_callback(stream, &PulseWaveInDriver::onRead, this);
    // Small fragments keep the sound that waits at the server short, so a
    // stop loses at most a few tens of milliseconds at the very end.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &sampleFormat));
    const auto flags = static_cast<pa_stream_flags_t>(
        (corked ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS) | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream, nullptr, &attr, flags) < 0) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        return nullptr;
    }
    return stream;
}

bool PulseWaveInDriver::connectContext() {
    LoopLock lock(m_loop);
    m_context = newContext();
    if (m_context == nullptr) return false;
    if (pa_context_connect(m_context, m_server.empty() ? nullptr : m_server.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    const bool ready = waitLocked(m_loop, m_connectTimeout, [this]() -> std::optional<bool> {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) return true;
        if (!PA_CONTEXT_IS_GOOD(state)) return false;
        return std::nullopt;
    });
    if (!ready) return false;
    waitFor(askServerKind());
    return true;
}

pa_operation* PulseWaveInDriver::askServerKind() {
    // Which server answers decides how its timing of a monitor is read.
    m_serverRunsInCycles = false;
    const auto onServer = [](pa_context* context, const pa_server_info* info, void* self) {
        auto* driver = static_cast<PulseWaveInDriver*>(self);
        if (context != driver->m_context) return;
        driver->m_serverRunsInCycles = info != nullptr && info->server_name != nullptr &&
                                       std::strstr(info->server_name, "PipeWire") != nullptr;
        pa_threaded_mainloop_signal(driver->m_loop, 0);
    };
    return pa_context_get_server_info(m_context, onServer, this);
}

pa_operation* PulseWaveInDriver::askMonitorLag() {
    m_monitorLags = false;
    if (!m_serverRunsInCycles) return nullptr;
    const auto onSource = [](pa_context* context, const pa_source_info* info, int eol, void* self) {
        auto* driver = static_cast<PulseWaveInDriver*>(self);
        if (context != driver->m_context) return;
        if (eol == 0 && info != nullptr) {
            driver->m_monitorLags = info->monitor_of_sink != PA_INVALID_INDEX;
        }
        pa_threaded_mainloop_signal(driver->m_loop, 0);
    };
    return pa_context_get_source_info_by_index(m_context, pa_stream_get_device_index(m_stream),
                                               onSource, this);
}

void PulseWaveInDriver::waitFor(pa_operation* op) {
    if (op == nullptr) return;
    waitLocked(m_loop, m_connectTimeout, [op]() -> std::optional<bool> {
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) return std::nullopt;
        return true;
    });
    pa_operation_unref(op);
}

bool PulseWaveInDriver::connectStream() {
    LoopLock lock(m_loop);
    m_streamBytes = 0;
    beginSegment();
    m_stream = newStream(true);
    if (m_stream == nullptr) return false;
    const bool ready = waitLocked(m_loop, m_connectTimeout, [this]() -> std::optional<bool> {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY) return true;
        if (!PA_STREAM_IS_GOOD(state)) return false;
        return std::nullopt;
    });
    if (!ready) return false;
    waitFor(askMonitorLag());
    return true;
}

void PulseWaveInDriver::onContextState(pa_context* context, void* self) {
    auto* driver = static_cast<PulseWaveInDriver*>(self);
    pa_threaded_mainloop_signal(driver->m_loop, 0);
    if (!driver->m_live || context != driver->m_context) return;
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY && driver->m_lost) {
        driver->reconnectStream();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        if (driver->m_lost) {
            driver->scheduleRetry();
        } else {
            driver->serverLost();
        }
    }
}

void PulseWaveInDriver::onStreamState(pa_stream* stream, void* self) {
    auto* driver = static_cast<PulseWaveInDriver*>(self);
    pa_threaded_mainloop_signal(driver->m_loop, 0);
    if (!driver->m_live || stream != driver->m_stream) return;
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY && driver->m_lost) {
        driver->streamBack();
    } else if (!PA_STREAM_IS_GOOD(state)) {
        if (driver->m_lost) {
            driver->scheduleRetry();
        } else {
            driver->serverLost();
        }
    }
}

void PulseWaveInDriver::serverLost() {
    m_lost = true;
    ++m_interruptions;
    // A context that fails tells us before its stream: what the server sent
    // until then is still readable and belongs to the recording, and the
    // partly filled buffer goes back with it, so no captured sound is lost.
    if (m_stream != nullptr && pa_stream_get_state(m_stream) == PA_STREAM_READY) readAvailable();
    if (!m_queued.empty() && m_queued.front()->recordedBytes > 0) handBackFront();
    m_retryDelay = FirstRetryDelay;
    scheduleRetry();
}

void PulseWaveInDriver::scheduleRetry() {
    dropConnection();
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(m_retryDelay.count()) * PA_USEC_PER_MSEC);
    if (m_retryEvent != nullptr) {
        api->time_restart(m_retryEvent, &when);
    } else {
        m_retryEvent = api->time_new(api, &when, &PulseWaveInDriver::onRetry, this);
    }
    m_retryDelay = std::min(m_retryDelay * 2, LastRetryDelay);
}

void PulseWaveInDriver::onRetry(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    static_cast<PulseWaveInDriver*>(self)->retry();
}

void PulseWaveInDriver::retry() {
    releaseDropped();
    if (!m_live || !m_lost) return;
    pa_context* context = newContext();
    if (context == nullptr) {
        scheduleRetry();
        return;
    }
    m_context = context;
    // A missing socket fails at once, inside the connect, through the state
    // callback, which has then scheduled the next attempt already.
    if (pa_context_connect(context, m_server.empty() ? nullptr : m_server.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 &&
        m_context == context) {
        scheduleRetry();
    }
}

void PulseWaveInDriver::reconnectStream() {
    pa_operation* op = askServerKind();
    if (op != nullptr) pa_operation_unref(op);
    // A recording paused meanwhile must not start capturing; one running
    // goes on at once.
    m_connectedCorked = !m_wantRunning;
    m_stream = newStream(m_connectedCorked);
    if (m_stream == nullptr) scheduleRetry();
}

void PulseWaveInDriver::streamBack() {
    m_lost = false;
    m_retryDelay = FirstRetryDelay;
    // A new stream counts its bytes and its time from nothing: its sound is
    // placed by its own timing, the gap before it becomes silence.
    m_streamBytes = 0;
    m_cycle.reset();
    m_timingAsked = false;
    beginSegment();
    pa_operation* op = askMonitorLag();
    if (op != nullptr) pa_operation_unref(op);
    if (m_connectedCorked == m_wantRunning) {
        op = pa_stream_cork(m_stream, m_wantRunning ? 0 : 1, nullptr, nullptr);
        if (op != nullptr) pa_operation_unref(op);
    }
}

void PulseWaveInDriver::dropConnection() {
    // Called inside the library's callbacks on these objects: they are only
    // set aside here, and released at the next attempt.
    releaseDropped();
    if (m_stream != nullptr) {
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        m_droppedStream = m_stream;
        m_stream = nullptr;
    }
    if (m_context != nullptr) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        m_droppedContext = m_context;
        m_context = nullptr;
    }
}

void PulseWaveInDriver::releaseDropped() {
    if (m_droppedStream != nullptr) {
        pa_stream_unref(m_droppedStream);
        m_droppedStream = nullptr;
    }
    if (m_droppedContext != nullptr) {
        pa_context_disconnect(m_droppedContext);
        pa_context_unref(m_droppedContext);
        m_droppedContext = nullptr;
    }
}

void PulseWaveInDriver::onRead(pa_stream*, size_t, void* self) {
    static_cast<PulseWaveInDriver*>(self)->readAvailable();
}

void PulseWaveInDriver::onTiming(pa_stream* stream, int success, void* self) {
    auto* driver = static_cast<PulseWaveInDriver*>(self);
    if (driver->m_stream != stream || !driver->m_timingAsked) return;
    driver->m_timingAsked = false;
    if (!success) return;
    if (driver->m_monitorLags) driver->noteServerWriteIndex();
    // A reply for a segment that has ended (a resume in between) says nothing
    // about the current one.
    if (driver->m_originUs >= 0 || driver->m_timingSegment != driver->m_segment) return;
    pa_usec_t streamTimeUs = 0;
    if (pa_stream_get_time(stream, &streamTimeUs) < 0) return;
    // The stream time is how much sound the source has captured by now,
    // counted in the stream's bytes; the sound at index 0 is that much older.
    driver->m_originUs = steadyNowUs() - static_cast<int64_t>(streamTimeUs);
}

void PulseWaveInDriver::noteServerWriteIndex() {
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    if (timing == nullptr || timing->write_index < 0) return;
    m_cycle.noteWriteIndex(static_cast<uint64_t>(timing->write_index));
}

void PulseWaveInDriver::beginSegment() {
    m_originUs = -1;
    ++m_segment;
}

int64_t PulseWaveInDriver::captureTimeOf(uint64_t streamBytes) const {
    if (m_originUs < 0) return -1;
    const uint64_t bytesPerSecond = uint64_t{m_format.samplesPerSec} * (m_format.bitsPerSample / 8);
    if (bytesPerSecond == 0) return -1;
    // A server that runs in cycles hands a monitor, in one cycle, what its
    // sink took in the cycle before, and counts that sound as captured when it
    // is handed on: it was played, and so captured, one cycle earlier.
    const uint64_t lagBytes = m_monitorLags ? m_cycle.cycleBytes() : 0;
    return m_originUs + static_cast<int64_t>(streamBytes * 1000000 / bytesPerSecond) -
           static_cast<int64_t>(lagBytes * 1000000 / bytesPerSecond);
}

void PulseWaveInDriver::readAvailable() {
    // Sound flows in this segment: ask the server where it is in time. A
    // monitor's cycle is learnt from every reply, so it is asked on.
    if ((m_originUs < 0 || m_monitorLags) && !m_timingAsked && !m_lost) {
        pa_operation* op =
            pa_stream_update_timing_info(m_stream, &PulseWaveInDriver::onTiming, this);
        if (op != nullptr) {
            m_timingAsked = true;
            m_timingSegment = m_segment;
            pa_operation_unref(op);
        }
    }
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0) return;
        // A hole in the server's buffer (no data) is stored as silence: it keeps the track's
        // timing.
        store(static_cast<const uint8_t*>(data), bytes);
        pa_stream_drop(m_stream);
    }
}

void PulseWaveInDriver::store(const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        if (m_queued.empty()) {
            // Every buffer is waiting for the UI thread: the sound has nowhere
            // to go, as with a device whose buffers are all in use.
            m_overrunBytes += bytes;
            m_streamBytes += bytes;
            return;
        }
        WaveBuffer& buffer = *m_queued.front();
        if (buffer.recordedBytes == 0) m_frontStartBytes = m_streamBytes;
        const size_t n = std::min<size_t>(bytes, buffer.lengthBytes - buffer.recordedBytes);
        if (data != nullptr) {
            std::memcpy(buffer.data.get() + buffer.recordedBytes, data, n);
            data += n;
        } else {
            // Silence is written straight into the buffer: the event thread allocates nothing.
            std::memset(buffer.data.get() + buffer.recordedBytes,
                        m_format.bitsPerSample == 8 ? 128 : 0, n);
        }
        buffer.recordedBytes += static_cast<uint32_t>(n);
        m_streamBytes += n;
        bytes -= n;
        if (buffer.recordedBytes == buffer.lengthBytes) handBackFront();
    }
}

void PulseWaveInDriver::handBackFront() {
    std::unique_ptr<WaveBuffer> buffer = std::move(m_queued.front());
    m_queued.pop_front();
    buffer->captureTimeUs = buffer->recordedBytes > 0 ? captureTimeOf(m_frontStartBytes) : -1;
    if (m_done) m_done(std::move(buffer));
}

bool PulseWaveInDriver::addBuffer(std::unique_ptr<WaveBuffer> buffer) {
    if (!isOpen() || !buffer || buffer->lengthBytes == 0) return false;
    LoopLock lock(m_loop);
    buffer->recordedBytes = 0;
    m_queued.push_back(std::move(buffer));
    return true;
}

bool PulseWaveInDriver::corkLocked(bool corked) {
    // While the server is away there is no stream to cork: the new one
    // starts the way the recording is by then.
    if (m_lost) return true;
    if (m_stream == nullptr || pa_stream_get_state(m_stream) != PA_STREAM_READY) return false;
    pa_operation* op = pa_stream_cork(m_stream, corked ? 1 : 0, &signalLoop, m_loop);
    if (op == nullptr) return false;
    // A server that goes away meanwhile cancels the operation, and its
    // context's state change wakes this wait.
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(m_loop);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done || m_lost;
}

bool PulseWaveInDriver::start() {
    if (!isOpen()) return false;
    LoopLock lock(m_loop);
    m_wantRunning = true;
    beginSegment();
    return corkLocked(false);
}

void PulseWaveInDriver::waitCaptured(int64_t captureTimeUs, std::chrono::milliseconds bound) {
    if (!isOpen()) return;
    LoopLock lock(m_loop);
    waitLocked(m_loop, bound, [&]() -> std::optional<bool> {
        // No server, no sound to wait for: the stop fills the end with silence.
        if (m_lost || m_stream == nullptr || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            return false;
        }
        if (m_originUs >= 0 && captureTimeOf(m_streamBytes) >= captureTimeUs) return true;
        return std::nullopt;
    });
}

void PulseWaveInDriver::stop() {
    if (!isOpen()) return;
    LoopLock lock(m_loop);
    m_wantRunning = false;
    corkLocked(true);
    // What reached us before the cork took effect belongs to this part of the
    // recording; the partly filled buffer goes back with it.
    if (!m_lost && m_stream != nullptr && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        readAvailable();
    }
    if (!m_queued.empty() && m_queued.front()->recordedBytes > 0) handBackFront();
}

void PulseWaveInDriver::reset() {
    if (!isOpen()) return;
    stop();
    LoopLock lock(m_loop);
    if (!m_lost && m_stream != nullptr && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr);
        if (op != nullptr) pa_operation_unref(op);
    }
    while (!m_queued.empty()) handBackFront();
}

void PulseWaveInDriver::close() {
    if (m_loop == nullptr) return;
    reset();
    teardown();
}

void PulseWaveInDriver::teardown() {
    if (m_loop == nullptr) return;
    {
        LoopLock lock(m_loop);
        m_live = false;
        if (m_retryEvent != nullptr) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
            api->time_free(m_retryEvent);
            m_retryEvent = nullptr;
        }
        releaseDropped();
        if (m_stream != nullptr) {
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            if (pa_stream_get_state(m_stream) == PA_STREAM_READY) pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        if (m_context != nullptr) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    m_open = false;
    m_lost = false;
    // Buffers never handed back (a failed open) are released here.
    m_queued.clear();
}

int PulseWaveInDriver::interruptions() const {
    if (m_loop == nullptr) return 0;
    LoopLock lock(m_loop);
    return m_interruptions;
}

bool PulseWaveInDriver::connected() const {
    if (m_loop == nullptr) return false;
    LoopLock lock(m_loop);
    return !m_lost && m_stream != nullptr && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

uint64_t PulseWaveInDriver::overrunBytes() const {
    if (m_loop == nullptr) return m_overrunBytes;
    LoopLock lock(m_loop);
    return m_overrunBytes;
}

}  // namespace zentrel
