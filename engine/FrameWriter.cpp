#include "engine/FrameWriter.h"

#include <algorithm>
#include <span>
#include <utility>

namespace zentrel::engine {

FrameWriter::FrameWriter(FrameRing& ring, RecordingStatus& status)
    : m_ring(ring), m_status(status) {}

void FrameWriter::reset() {
    m_compressor.reset();
    m_video = nullptr;
    m_readPosition = -1;
    m_writtenPaletteVersion = -1;
    m_framesWritten = 0;
    m_firstFrameTimeUs.reset();
    m_writeFailed = false;
    m_failure.clear();
}

void FrameWriter::useCompressor(std::unique_ptr<compressor::VideoCompressor> compressor,
                                const BitmapInfo& input) {
    m_compressor = std::move(compressor);
    m_compressorInput = input;
}

std::vector<uint8_t> FrameWriter::compressedFormat() const {
    const std::optional<BitmapInfo> format = m_compressor->outputFormat(m_compressorInput);
    return format ? format->toBytes() : std::vector<uint8_t>{};
}

void FrameWriter::attach(OutputStream& video, const FrameFormat& format) {
    m_video = &video;
    m_width = format.width();
    m_height = format.height();
    m_bitCount = format.bitCount();
    m_streamFormat = m_compressor ? compressedFormat() : format.bitmapInfo().toBytes();
    m_video->setFormat(m_streamFormat);
}

bool FrameWriter::writeNotice(bool dropped, bool recording, int64_t handedOverUs) {
    // The tick counted a dropped frame when it dropped it; counting it again here would let
    // the frame count run ahead of the chunks in the file and the abort never come.
    if (dropped) return writeDropChunk();
    FrameSlot* slot = takeSlot(recording, handedOverUs);
    if (!slot) return true;
    if (!writeSlot(*slot)) return false;
    slot->full.store(false, std::memory_order_release);
    return true;
}

FrameSlot* FrameWriter::takeSlot(bool recording, int64_t handedOverUs,
                                 std::span<FrameSlot* const> taken) {
    int32_t position = m_readPosition;
    const int32_t index = m_ring.findFull(position);
    if (index < 0) {
        m_readPosition = position;
        return nullptr;
    }
    FrameSlot& slot = m_ring.slot(index);
    // The search came round to a frame still being compressed: every other slot is empty,
    // where a writer that had finished it would have stopped too.
    if (std::find(taken.begin(), taken.end(), &slot) != taken.end()) {
        m_readPosition = std::max(m_readPosition, 0);
        return nullptr;
    }
    // While paused the frame is discarded: frames grabbed just before a pause are not written.
    // The writer may reach a paused notice late, after a single frame was grabbed behind it:
    // that frame has a notice of its own, so the slot stays for it.
    if (!recording && slot.captureTimeUs > handedOverUs) return nullptr;
    m_readPosition = position;
    if (!recording) {
        slot.full.store(false, std::memory_order_release);
        return nullptr;
    }
    return &slot;
}

void FrameWriter::announceFirstFrame(const FrameSlot& slot) {
    if (m_framesWritten == 0 && m_firstFrameListener) m_firstFrameListener(slot.captureTimeUs);
}

bool FrameWriter::writeCompressed(FrameSlot& slot,
                                  const std::optional<compressor::CompressedFrame>& packet) {
    if (!packet || !packet->data) return failWith("video compression failure");
    try {
        m_video->writeChunk(packet->keyFrame, packet->data, uint32_t(packet->sizeBytes), 1);
    } catch (const RecordingOutputError& e) {
        return failWith(e.what());
    }
    if (++m_framesWritten == 1) m_firstFrameTimeUs = slot.captureTimeUs;
    m_status.countFrame();
    slot.full.store(false, std::memory_order_release);
    return true;
}

void FrameWriter::releaseSlot(FrameSlot& slot) {
    slot.full.store(false, std::memory_order_release);
}

bool FrameWriter::drainable() const {
    return m_video && !m_writeFailed && !m_status.aborted() && m_ring.frameByteSize() != 0;
}

bool FrameWriter::drain() {
    // An abort discards what the ring holds (the frame count is negative then).
    if (!drainable()) return true;
    int32_t index;
    while (!m_status.aborted() && (index = m_ring.findFull(m_readPosition)) >= 0) {
        FrameSlot& slot = m_ring.slot(index);
        if (!writeSlot(slot)) return false;
        slot.full.store(false, std::memory_order_release);
    }
    return writeQueuedDrops();
}

bool FrameWriter::writeQueuedDrops() {
    // Drop notices still queued: their empty chunks go in now, at the end.
    while (!m_status.aborted() && m_status.pendingDropChunks.load() > 0) {
        if (!writeDropChunk()) return false;
    }
    return true;
}

void FrameWriter::finish() {
    if (m_compressor) m_compressor->endSequence();
    m_compressor.reset();
    m_video = nullptr;
}

bool FrameWriter::writeSlot(FrameSlot& slot) {
    announceFirstFrame(slot);
    try {
        if (m_bitCount <= 8 && slot.paletteVersion > m_writtenPaletteVersion) {
            writePaletteChange(slot);
        }
        if (m_compressor) {
            const std::optional<compressor::CompressedFrame> packet =
                m_compressor->compressFrame(slot.bits.data());
            if (!packet || !packet->data) return failWith("video compression failure");
            m_video->writeChunk(packet->keyFrame, packet->data, uint32_t(packet->sizeBytes), 1);
        } else {
            // The slot's room around the pixels lets the file frame them and write them
            // without a copy.
            m_video->writeChunkInPlace(true, slot.bits.data(), m_ring.frameByteSize(),
                                       SlotMemory::HeadRoomBytes,
                                       slot.bits.tailRoom(m_ring.frameByteSize()), 1);
        }
    } catch (const RecordingOutputError& e) {
        return failWith(e.what());
    }
    if (++m_framesWritten == 1) m_firstFrameTimeUs = slot.captureTimeUs;
    m_status.countFrame();
    return true;
}

void FrameWriter::writePaletteChange(const FrameSlot& slot) {
    // A new colour table reaches the stream with the first frame grabbed with it.
    if (m_compressor) {
        // The compressor codes the following frames in the new colours and says how its
        // output format shows them; one that cannot follow keeps its format.
        const std::span<const uint8_t> table(reinterpret_cast<const uint8_t*>(slot.colours.data()),
                                             slot.colours.size() * sizeof(PaletteEntry));
        if (m_compressor->changePalette(table)) {
            const std::vector<uint8_t> format = compressedFormat();
            if (!format.empty()) m_streamFormat = format;
        }
    } else {
        m_streamFormat =
            FrameFormat::bitmapInfo(m_width, m_height, m_bitCount, slot.colours).toBytes();
    }
    m_video->setFormat(m_streamFormat);
    m_writtenPaletteVersion = slot.paletteVersion;
}

bool FrameWriter::writeDropChunk() {
    int32_t pending = m_status.pendingDropChunks.load();
    do {
        if (pending <= 0) return true;
    } while (!m_status.pendingDropChunks.compare_exchange_weak(pending, pending - 1));
    try {
        m_video->writeChunk(false, nullptr, 0, 1);
    } catch (const RecordingOutputError& e) {
        return failWith(e.what());
    }
    return true;
}

std::optional<int64_t> FrameWriter::takeFirstFrameTime() {
    return std::exchange(m_firstFrameTimeUs, std::nullopt);
}

bool FrameWriter::failWith(std::string message) {
    m_writeFailed = true;
    m_failure = std::move(message);
    return false;
}

}  // namespace zentrel::engine
