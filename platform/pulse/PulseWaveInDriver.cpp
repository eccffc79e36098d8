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
    if (!connectContext() || !connectStream(format)) {
        teardown();
        return false;
    }
    return true;
}

bool PulseWaveInDriver::connectContext() {
    LoopLock lock(m_loop);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Zentrel");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    m_context =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Zentrel", props);
    pa_proplist_free(props);
    if (m_context == nullptr) return false;
    pa_context_set_state_callback(m_context, &PulseWaveInDriver::onContextState, this);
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
    // Which server answers decides how its timing of a monitor is read.
    m_serverRunsInCycles = false;
    const auto onServer = [](pa_context*, const pa_server_info* info, void* self) {
        auto* driver = static_cast<PulseWaveInDriver*>(self);
        driver->m_serverRunsInCycles = info != nullptr && info->server_name != nullptr &&
                                       std::strstr(info->server_name, "PipeWire") != nullptr;
        pa_threaded_mainloop_signal(driver->m_loop, 0);
    };
    waitFor(pa_context_get_server_info(m_context, onServer, this));
    return true;
}

void PulseWaveInDriver::waitFor(pa_operation* op) {
    if (op == nullptr) return;
    waitLocked(m_loop, m_connectTimeout, [op]() -> std::optional<bool> {
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) return std::nullopt;
        return true;
    });
    pa_operation_unref(op);
}

bool PulseWaveInDriver::connectStream(const WaveFormat& format) {
    pa_sample_spec sampleFormat{};
    toSampleSpec(format, sampleFormat);
    LoopLock lock(m_loop);
    m_streamBytes = 0;
    beginSegment();
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    m_stream = pa_stream_new(m_context, "Recording", &sampleFormat, &map);
    if (m_stream == nullptr) return false;
    pa_stream_set_state_callback(m_stream, &PulseWaveInDriver::onStreamState, this);
    pa_stream_set_read_callback(m_stream, &PulseWaveInDriver::onRead, this);
    // Small fragments keep the sound that waits at the server short, so a
    // stop loses at most a few tens of milliseconds at the very end.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &sampleFormat));
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(m_stream, nullptr, &attr, flags) < 0) return false;
    const bool ready = waitLocked(m_loop, m_connectTimeout, [this]() -> std::optional<bool> {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY) return true;
        if (!PA_STREAM_IS_GOOD(state)) return false;
        return std::nullopt;
    });
    if (!ready) return false;
    m_monitorLags = false;
    if (m_serverRunsInCycles) {
        const auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* self) {
            auto* driver = static_cast<PulseWaveInDriver*>(self);
            if (eol == 0 && info != nullptr) {
                driver->m_monitorLags = info->monitor_of_sink != PA_INVALID_INDEX;
            }
            pa_threaded_mainloop_signal(driver->m_loop, 0);
        };
        waitFor(pa_context_get_source_info_by_index(m_context, pa_stream_get_device_index(m_stream),
                                                    onSource, this));
    }
    return true;
}

void PulseWaveInDriver::onContextState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseWaveInDriver*>(self)->m_loop, 0);
}

void PulseWaveInDriver::onStreamState(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseWaveInDriver*>(self)->m_loop, 0);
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
    if ((m_originUs < 0 || m_monitorLags) && !m_timingAsked) {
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

bool PulseWaveInDriver::cork(bool corked) {
    if (!isOpen()) return false;
    LoopLock lock(m_loop);
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY) return false;
    pa_operation* op = pa_stream_cork(m_stream, corked ? 1 : 0, &signalLoop, m_loop);
    if (op == nullptr) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(m_loop);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

bool PulseWaveInDriver::start() {
    if (isOpen()) {
        LoopLock lock(m_loop);
        beginSegment();
    }
    return cork(false);
}

void PulseWaveInDriver::waitCaptured(int64_t captureTimeUs, std::chrono::milliseconds bound) {
    if (!isOpen()) return;
    LoopLock lock(m_loop);
    waitLocked(m_loop, bound, [&]() -> std::optional<bool> {
        if (m_stream == nullptr || pa_stream_get_state(m_stream) != PA_STREAM_READY) return false;
        if (m_originUs >= 0 && captureTimeOf(m_streamBytes) >= captureTimeUs) return true;
        return std::nullopt;
    });
}

void PulseWaveInDriver::stop() {
    if (!isOpen()) return;
    cork(true);
    LoopLock lock(m_loop);
    // What reached us before the cork took effect belongs to this part of the
    // recording; the partly filled buffer goes back with it.
    if (pa_stream_get_state(m_stream) == PA_STREAM_READY) readAvailable();
    if (!m_queued.empty() && m_queued.front()->recordedBytes > 0) handBackFront();
}

void PulseWaveInDriver::reset() {
    if (!isOpen()) return;
    stop();
    LoopLock lock(m_loop);
    if (pa_stream_get_state(m_stream) == PA_STREAM_READY) {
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
    // Buffers never handed back (a failed open) are released here.
    m_queued.clear();
}

uint64_t PulseWaveInDriver::overrunBytes() const {
    if (m_loop == nullptr) return m_overrunBytes;
    LoopLock lock(m_loop);
    return m_overrunBytes;
}

}  // namespace zentrel
