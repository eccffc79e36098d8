#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/CWaveBlock.h"
#include "audio/WaveFormat.h"
#include "audio/WaveInDriver.h"
#include "queue/MessageQueue.h"

namespace zentrel {

class CWave;

// Keeps eight buffers queued at the sound input and turns every buffer that
// comes back into a block of its wave. Returned buffers travel to the UI
// thread as MM_WIM_DATA for the "Wave Wnd" (WindowId::WaveWnd); the UI
// thread's dispatcher hands those to handleMessage(). Everything else runs on
// the UI thread too.
class CWaveInDevice {
public:
    static constexpr int QueuedBuffers = 8;
    static constexpr unsigned WaveMapper = ~0u;
    static constexpr int DefaultBufferBytes = 4096;

    CWaveInDevice(WaveInDriver& driver, MessageQueue& queue);
    ~CWaveInDevice();
    CWaveInDevice(const CWaveInDevice&) = delete;
    CWaveInDevice& operator=(const CWaveInDevice&) = delete;

    // Buffer size the recording start asks for: 4096 bytes per 11025 Hz of
    // rate (at least one) and per byte of sample width.
    static int bufferBytesFor(const WaveFormat& format);

    bool isOpen() const { return m_driver.isOpen(); }
    bool canRecordFormat(const WaveFormat& format);
    bool openDevice(unsigned deviceId, const WaveFormat& format);
    bool record(CWave* wave, int bufferBytes, bool startNow);
    void pause();
    void resume();
    // Hands back every queued buffer and dispatches the sound messages of the
    // UI queue (returned buffers, posted blocks) until none is left, so every
    // captured sample reaches the sound track before the recording goes on.
    // The dispatching goes through the queue's dispatcher.
    void drain();
    // MM_WIM_DATA for the "Wave Wnd", or a block handed to the main dialog.
    static bool isSoundMessage(const WindowMessage& message);
    bool closeDevice();

    // The "Wave Wnd" procedure: MM_WIM_DATA carries the returned buffer.
    intptr_t handleMessage(const WindowMessage& message);
    void onBufferDone(std::unique_ptr<WaveBuffer> buffer);

    int bufferLengthBytes() const { return m_bufferLengthBytes; }

    // A block whose samples have been written comes back here: its buffer
    // and the block itself serve the next buffers the source fills.
    void recycle(std::unique_ptr<CWaveBlock> block);
    // Buffers and blocks waiting for reuse (for the tests).
    std::size_t spareBuffers() const { return m_spareBuffers.size(); }

private:
    std::unique_ptr<WaveBuffer> makeBuffer(CWave* wave);
    std::unique_ptr<CWaveBlock> makeBlock(std::unique_ptr<uint8_t[]> data, uint32_t lengthBytes,
                                          uint32_t samples);

    WaveInDriver& m_driver;
    MessageQueue& m_queue;
    // 0 while draining: returned buffers are then not replaced.
    int32_t m_bufferLengthBytes = DefaultBufferBytes;
    // The sound's memory goes round in steady state: a buffer comes back
    // from the source, its memory moves into a block (one of the spare
    // blocks), the block is written and recycled, and its memory goes back
    // into a buffer (one of the spare shells) for the source. Nothing is
    // allocated per block once every buffer in flight has been round once;
    // the pool holds at most what was in flight, and buffers of another
    // recording's size are let go.
    std::vector<std::unique_ptr<WaveBuffer>> m_spareBuffers;  // with memory
    std::vector<std::unique_ptr<WaveBuffer>> m_spareShells;   // without
    std::vector<std::unique_ptr<CWaveBlock>> m_spareBlocks;   // without memory
};

}  // namespace zentrel
