#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "audio/WaveFormat.h"

namespace zentrel {

class CWave;

// One buffer queued at the sound input: filled from the start, handed back
// when full or when capture is stopped or reset.
struct WaveBuffer {
    std::unique_ptr<uint8_t[]> data;  // lengthBytes plus one eighth spare
    uint32_t lengthBytes = 0;
    uint32_t recordedBytes = 0;
    CWave* wave = nullptr;  // the wave the buffer records for
    // When the first sample in it was captured, on the steady clock, as the
    // sound server's own timing tells it; -1 when the server gave no timing.
    int64_t captureTimeUs = -1;
};

// The sound input behind CWaveInDevice: the system's default capture source,
// mono PCM. Buffers come back in the order they were added. All functions are
// called on the UI thread; the BufferDone callback may run on the driver's
// own thread, and also on the caller's thread inside stop(), reset() and
// close().
class WaveInDriver {
public:
    using BufferDone = std::function<void(std::unique_ptr<WaveBuffer>)>;

    virtual ~WaveInDriver() = default;

    // Whether the source would record this format (nothing is kept open).
    virtual bool queryFormat(const WaveFormat& format) = 0;
    // Opens capture, not yet running.
    virtual bool open(const WaveFormat& format, BufferDone done) = 0;
    virtual bool isOpen() const = 0;
    // Queues a buffer; false when refused (the buffer is then released).
    virtual bool addBuffer(std::unique_ptr<WaveBuffer> buffer) = 0;
    virtual bool start() = 0;
    // Pauses capture; the partly filled buffer comes back before this returns,
    // the others stay queued.
    virtual void stop() = 0;
    // Stops capture and hands back every queued buffer before returning, the
    // partly filled one with its samples.
    virtual void reset() = 0;
    // reset(), then releases the source.
    virtual void close() = 0;

    // Blocks until the sound captured up to captureTimeUs (steady clock) has
    // been read into the queued buffers, or at most `bound`; full buffers go
    // back as usual meanwhile. Used by a stop, so the sound recorded up to the
    // last frame is in the file. A source without timing returns at once.
    virtual void waitCaptured(int64_t /*captureTimeUs*/, std::chrono::milliseconds /*bound*/) {}
    // How often the sound server went away (stopped, restarted) since open().
    virtual int interruptions() const { return 0; }
};

}  // namespace zentrel
