#include "audio/CWaveInDevice.h"

#include <algorithm>

#include "audio/CWave.h"
#include "audio/CWaveBlock.h"
#include "audio/CWaveNotifyObj.h"

namespace zentrel {

CWaveInDevice::CWaveInDevice(WaveInDriver& driver, MessageQueue& queue)
    : m_driver(driver), m_queue(queue) {}

CWaveInDevice::~CWaveInDevice() {
    if (m_driver.isOpen()) m_driver.close();
}

int CWaveInDevice::bufferBytesFor(const WaveFormat& format) {
    const int rateSteps = std::max(1, static_cast<int>(format.samplesPerSec) / 11025);
    return rateSteps * (format.bitsPerSample / 8) * 4096;
}

bool CWaveInDevice::canRecordFormat(const WaveFormat& format) {
    if (!isOpen()) return false;
    return m_driver.queryFormat(format);
}

bool CWaveInDevice::openDevice(unsigned /*deviceId*/, const WaveFormat& format) {
    // Only the default source exists here; the id is kept for the callers.
    if (isOpen()) return canRecordFormat(format);
    return m_driver.open(format, [this](std::unique_ptr<WaveBuffer> buffer) {
        m_queue.post(WindowMessage{WindowId::WaveWnd, msg::MM_WIM_DATA, 0,
                                   reinterpret_cast<intptr_t>(buffer.release())});
    });
}

std::unique_ptr<WaveBuffer> CWaveInDevice::makeBuffer(CWave* wave) {
    const auto lengthBytes = static_cast<uint32_t>(m_bufferLengthBytes);
    std::unique_ptr<WaveBuffer> buffer;
    while (!buffer && !m_spareBuffers.empty()) {
        buffer = std::move(m_spareBuffers.back());
        m_spareBuffers.pop_back();
        // Made for another recording's buffer size: not of use any more.
        if (buffer->lengthBytes != lengthBytes) buffer.reset();
    }
    if (!buffer) {
        if (!m_spareShells.empty()) {
            buffer = std::move(m_spareShells.back());
            m_spareShells.pop_back();
        } else {
            buffer = std::make_unique<WaveBuffer>();
        }
        buffer->data = CWaveBlock::allocateBuffer(lengthBytes);
        buffer->lengthBytes = lengthBytes;
    }
    // A reused buffer still holds the samples of its last round; only the
    // recorded part of it is ever read.
    buffer->recordedBytes = 0;
    buffer->captureTimeUs = -1;
    buffer->wave = wave;
    return buffer;
}

std::unique_ptr<CWaveBlock> CWaveInDevice::makeBlock(std::unique_ptr<uint8_t[]> data,
                                                     uint32_t lengthBytes, uint32_t samples) {
    if (m_spareBlocks.empty()) {
        return std::make_unique<CWaveBlock>(std::move(data), lengthBytes, samples);
    }
    std::unique_ptr<CWaveBlock> block = std::move(m_spareBlocks.back());
    m_spareBlocks.pop_back();
    block->assign(std::move(data), lengthBytes, samples);
    return block;
}

void CWaveInDevice::recycle(std::unique_ptr<CWaveBlock> block) {
    if (!block) return;
    const uint32_t lengthBytes = block->bufferSizeBytes();
    std::unique_ptr<uint8_t[]> data = block->releaseData();
    m_spareBlocks.push_back(std::move(block));
    if (!data || m_spareShells.empty()) return;
    std::unique_ptr<WaveBuffer> buffer = std::move(m_spareShells.back());
    m_spareShells.pop_back();
    buffer->data = std::move(data);
    buffer->lengthBytes = lengthBytes;
    m_spareBuffers.push_back(std::move(buffer));
}

bool CWaveInDevice::record(CWave* wave, int bufferBytes, bool startNow) {
    if (wave == nullptr || bufferBytes <= 0) return false;
    if (isOpen()) {
        if (!canRecordFormat(wave->format())) return false;
    } else if (!openDevice(WaveMapper, wave->format())) {
        return false;
    }
    m_bufferLengthBytes = bufferBytes;
    for (int i = 0; i < QueuedBuffers; ++i) {
        if (!m_driver.addBuffer(makeBuffer(wave))) return false;
    }
    if (startNow && !m_driver.start()) return false;
    return true;
}

void CWaveInDevice::pause() {
    if (isOpen()) m_driver.stop();
}

void CWaveInDevice::resume() {
    if (isOpen()) m_driver.start();
}

void CWaveInDevice::drain() {
    if (!isOpen()) return;
    m_bufferLengthBytes = 0;
    m_driver.reset();
    // Every buffer is in the queue now. Dispatching them turns them into
    // blocks, whose hand-over messages are dispatched by the same loop, in the
    // order the source returned them. Only sound messages are dispatched here:
    // the drain runs inside the stop of a recording, and a frame notice, a hot
    // key or a button dispatched from within it would re-enter the recorder
    // half-way through its stop. The rest stays queued, in order.
    WindowMessage message;
    while (m_queue.peek(message, &CWaveInDevice::isSoundMessage, MessageQueue::Peek::Remove)) {
        m_queue.send(message);
    }
}

bool CWaveInDevice::isSoundMessage(const WindowMessage& message) {
    if (message.target == WindowId::WaveWnd) return message.message == msg::MM_WIM_DATA;
    return message.target == WindowId::MainDialog && message.message == msg::WM_TIMER &&
           message.wParam > msg::TimerFrameDropped;
}

bool CWaveInDevice::closeDevice() {
    if (isOpen()) m_driver.close();
    return true;
}

intptr_t CWaveInDevice::handleMessage(const WindowMessage& message) {
    if (message.message == msg::MM_WIM_DATA && message.lParam != 0) {
        onBufferDone(std::unique_ptr<WaveBuffer>(reinterpret_cast<WaveBuffer*>(message.lParam)));
    }
    return 0;
}

void CWaveInDevice::onBufferDone(std::unique_ptr<WaveBuffer> buffer) {
    CWave* wave = buffer->wave;
    // The replacement goes in before the returned buffer is looked at, so the
    // source is never short of a buffer while a block is being handled.
    if (m_bufferLengthBytes != 0 && m_driver.isOpen()) m_driver.addBuffer(makeBuffer(wave));
    if (buffer->recordedBytes == 0 || wave == nullptr) {
        m_spareBuffers.push_back(std::move(buffer));
        return;
    }
    const uint32_t bytesPerSample = std::max<uint32_t>(1, wave->format().bitsPerSample / 8u);
    const uint32_t recordedBytes = std::min(buffer->recordedBytes, buffer->lengthBytes);
    CWaveBlock* block = wave->blocks().append(
        makeBlock(std::move(buffer->data), buffer->lengthBytes, recordedBytes / bytesPerSample));
    block->setCaptureTimeUs(buffer->captureTimeUs);
    buffer->wave = nullptr;
    m_spareShells.push_back(std::move(buffer));
    if (wave->notifyObj() != nullptr) wave->notifyObj()->newData(wave, block);
}

}  // namespace zentrel
