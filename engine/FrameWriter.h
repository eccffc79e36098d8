#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compressor/VideoCompressorService.h"
#include "engine/FrameFormat.h"
#include "engine/FrameRing.h"
#include "engine/RecordingOutput.h"
#include "engine/RecordingStatus.h"

namespace zentrel::engine {

// Compresses and writes what the grabs left in the ring, one slot per frame notice, in the
// order they were grabbed; a drop becomes an empty chunk that repeats the previous frame. The
// stop drains the ring the same way. One thread at a time: set up on the UI thread, driven by
// the recording's writer thread while it runs (FrameWriterThread), finished on the UI thread
// after that thread has been joined. The capture thread reaches the ring and the shared
// counters, never this.
class FrameWriter {
public:
    FrameWriter(FrameRing& ring, RecordingStatus& status);

    // At the start: forgets the last recording.
    void reset();

    // At the start, once the compressor's sequence has begun with `input`: every frame goes
    // through it. Without one, frames go into the file as they were grabbed.
    void useCompressor(std::unique_ptr<compressor::VideoCompressor> compressor,
                       const BitmapInfo& input);
    bool compressing() const { return m_compressor != nullptr; }

    // At the start: the stream the frames go into, given the format they are written in.
    // Throws RecordingOutputError when the stream refuses the format.
    void attach(OutputStream& video, const FrameFormat& format);
    bool attached() const { return m_video != nullptr; }

    // A frame notice from the tick: writes the next full slot (when `recording`; while paused
    // the slot is only emptied), or the empty chunk of a drop. False when a write failed: the
    // recording must stop with failure(). `handedOverUs` (steady clock) is when the UI thread
    // dispatched the notice: a paused notice empties only a slot grabbed before that.
    bool writeNotice(bool dropped, bool recording, int64_t handedOverUs = INT64_MAX);

    // At the stop of a recording that was running: writes every frame still in the ring, then
    // the empty chunks of drops whose notices are still queued. Nothing after an abort or a
    // failed write. False when a write failed now.
    bool drain();

    // The same steps for frames compressed elsewhere (a compression pool), in this order:
    // the slot a frame notice writes, or nullptr when it finds none or only empties one
    // (paused); it stays full until written or released.
    // Slots in `taken` (taken before, not written yet) count as empty.
    FrameSlot* takeSlot(bool recording, int64_t handedOverUs = INT64_MAX,
                        std::span<FrameSlot* const> taken = {});
    // Before a taken slot is compressed: tells the first frame's listener.
    void announceFirstFrame(const FrameSlot& slot);
    // Writes a taken slot's compressed frame and empties the slot; false when that failed.
    bool writeCompressed(FrameSlot& slot, const std::optional<compressor::CompressedFrame>& packet);
    // Empties a taken slot without writing it (after an abort or a failed write).
    void releaseSlot(FrameSlot& slot);
    // The drain's second half: the empty chunks of drops whose notices are still queued.
    bool writeQueuedDrops();
    // Whether the ring may still hold frames worth a drain.
    bool drainable() const;

    // At the stop: ends the compressor's sequence and lets the compressor and the stream go.
    void finish();

    // The message of the last failed write.
    const std::string& failure() const { return m_failure; }
    // Frames written by this recording, drops not counted.
    int32_t framesWritten() const { return m_framesWritten; }
    // The capture time (steady clock, microseconds) of this recording's first written frame,
    // given once: empty until that frame is written, and after it was taken.
    std::optional<int64_t> takeFirstFrameTime();
    // Told the capture time of the recording's first frame as soon as its slot is found,
    // before it is compressed and written; on the thread that writes. nullptr: nobody.
    void setFirstFrameListener(std::function<void(int64_t)> listener) {
        m_firstFrameListener = std::move(listener);
    }

private:
    std::vector<uint8_t> compressedFormat() const;  // empty when the codec gave none
    bool writeSlot(FrameSlot& slot);
    void writePaletteChange(const FrameSlot& slot);
    bool writeDropChunk();
    bool failWith(std::string message);

    FrameRing& m_ring;
    RecordingStatus& m_status;
    std::unique_ptr<compressor::VideoCompressor> m_compressor;
    BitmapInfo m_compressorInput;  // the format the compressor's sequence was begun with
    OutputStream* m_video = nullptr;
    std::vector<uint8_t> m_streamFormat;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bitCount = 0;
    int32_t m_readPosition = -1;
    int32_t m_writtenPaletteVersion = -1;
    int32_t m_framesWritten = 0;
    std::optional<int64_t> m_firstFrameTimeUs;
    std::function<void(int64_t)> m_firstFrameListener;
    bool m_writeFailed = false;  // the stop must not retry the ring
    std::string m_failure;
};

}  // namespace zentrel::engine
