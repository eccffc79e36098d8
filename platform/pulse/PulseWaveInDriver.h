#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "audio/WaveInDriver.h"
#include "pulse/ServerCycle.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;
struct pa_mainloop_api;
struct pa_time_event;
struct timeval;

namespace zentrel {

// The sound input on the PulseAudio asynchronous API (also served by PipeWire
// desktops): the default source, mono u8 or s16le. The stream runs on the
// library's own event thread, which fills the queued buffers in order and
// hands each one back when it is full. Corking pauses; a reset flushes and
// hands back every buffer, the partly filled one with its samples.
// When the server goes away (stopped, crashed, restarted) the driver stays
// open: the sound that reached it is handed back, and the event thread
// reconnects to the default source on its own, 100 ms after the loss and then
// at doubling intervals up to 2 s, so neither the UI thread nor the event
// thread ever waits for a server that is not there. The new stream has the
// same format; its buffers carry capture times from its own timing, which is
// what lets the timeline fill the gap with silence of the right length.
// Public functions: UI thread.
class PulseWaveInDriver : public WaveInDriver {
public:
    // server: empty for the user's default server (PULSE_SERVER, then the
    // session's), else a server string such as "unix:/path/native".
    explicit PulseWaveInDriver(std::string server = {},
                               std::chrono::milliseconds connectTimeout = std::chrono::seconds(5));
    ~PulseWaveInDriver() override;
    PulseWaveInDriver(const PulseWaveInDriver&) = delete;
    PulseWaveInDriver& operator=(const PulseWaveInDriver&) = delete;

    bool queryFormat(const WaveFormat& format) override;
    bool open(const WaveFormat& format, BufferDone done) override;
    bool isOpen() const override { return m_open; }
    bool addBuffer(std::unique_ptr<WaveBuffer> buffer) override;
    bool start() override;
    void stop() override;
    void reset() override;
    void close() override;
    void waitCaptured(int64_t captureTimeUs, std::chrono::milliseconds bound) override;
    int interruptions() const override;

    // Whether the stream is connected now (false while the server is away).
    bool connected() const;

    // Bytes the source delivered while no buffer was queued (lost sound).
    uint64_t overrunBytes() const;

    static constexpr std::chrono::milliseconds FirstRetryDelay{100};
    static constexpr std::chrono::milliseconds LastRetryDelay{2000};

private:
    pa_context* newContext();
    pa_stream* newStream(bool corked);
    bool connectContext();
    bool connectStream();
    // With the loop locked.
    bool corkLocked(bool corked);
    // Waits (loop locked) until the server has answered `op`, then drops it.
    void waitFor(pa_operation* op);
    void teardown();
    // The callbacks below run on the event thread with the loop locked.
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    static void onTiming(pa_stream* stream, int success, void* self);
    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const timeval* when,
                        void* self);
    // The server's kind and whether the source is a monitor, answered on the
    // event thread; null when nothing was asked.
    pa_operation* askServerKind();
    pa_operation* askMonitorLag();
    void serverLost();
    void scheduleRetry();
    void retry();
    void reconnectStream();
    void streamBack();
    void dropConnection();
    void releaseDropped();
    void noteServerWriteIndex();
    void beginSegment();
    int64_t captureTimeOf(uint64_t streamBytes) const;
    void readAvailable();
    // data nullptr: `bytes` of silence.
    void store(const uint8_t* data, size_t bytes);
    void handBackFront();

    std::string m_server;
    std::chrono::milliseconds m_connectTimeout;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    BufferDone m_done;
    WaveFormat m_format;
    bool m_open = false;  // UI thread: from a successful open() to close()
    // Guarded by the loop's lock.
    // Losses are acted on only once open() has finished; before, its own
    // waits see the failure.
    bool m_live = false;
    bool m_wantRunning = false;      // start() called and not stopped since
    bool m_lost = false;             // server away, reconnecting
    bool m_connectedCorked = false;  // how the reconnecting stream was asked to start
    int m_interruptions = 0;
    std::chrono::milliseconds m_retryDelay = FirstRetryDelay;
    pa_time_event* m_retryEvent = nullptr;
    // A connection that failed is released at the next attempt, outside the
    // library's callbacks on it.
    pa_context* m_droppedContext = nullptr;
    pa_stream* m_droppedStream = nullptr;
    std::deque<std::unique_ptr<WaveBuffer>> m_queued;
    uint64_t m_overrunBytes = 0;
    // Where the stream's sound sits in time. Bytes are counted from the
    // stream's first, lost ones included, so a byte's index gives its capture
    // time: origin (capture time of index 0, steady clock) plus its duration.
    // A resume starts a new segment whose origin the server's timing gives
    // anew.
    uint64_t m_streamBytes = 0;
    uint64_t m_frontStartBytes = 0;  // index of the front buffer's first byte
    int64_t m_originUs = -1;
    uint32_t m_segment = 0;
    uint32_t m_timingSegment = 0;  // segment the outstanding timing request is for
    bool m_timingAsked = false;
    // A monitor on a server that runs in cycles lags one cycle behind its
    // sink (see captureTimeOf); the cycle's length comes from the steps of the
    // server's write index between timing replies.
    bool m_serverRunsInCycles = false;
    bool m_monitorLags = false;
    ServerCycle m_cycle;
};

}  // namespace zentrel
