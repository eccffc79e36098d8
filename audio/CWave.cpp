/*
 * Sets up a mono PCM format and runs capture through the device, whose returned buffers find their
 * format, block list and notification object here.
 */
#include "audio/CWave.h"

#include "audio/CWaveInDevice.h"

namespace zentrel {

bool CWave::isSupportedRate(int rateHz) {
    return rateHz == 8000 || rateHz == 11025 || rateHz == 22050 || rateHz == 44100;
}

bool CWave::isSupportedBits(int bits) {
    return bits == 8 || bits == 16;
}

bool CWave::setPcmFormat(int rateHz, int bits, int samples) {
    // Checked before anything changes, so a refusal keeps the blocks as well as the format.
    if (!isSupportedRate(rateHz) || !isSupportedBits(bits)) return false;
    m_blocks.clear();
    if (samples > 0) {
        // 16 bits and 100 samples give 200 bytes; the block starts with a sample count of 0.
        const uint32_t sizeBytes = static_cast<uint32_t>(bits) * static_cast<uint32_t>(samples) / 8;
        m_blocks.append(
            std::make_unique<CWaveBlock>(CWaveBlock::allocateBuffer(sizeBytes), sizeBytes, 0));
    }
    m_format.formatTag = WaveFormat::PcmTag;
    m_format.channels = 1;
    m_format.samplesPerSec = static_cast<uint32_t>(rateHz);
    m_format.blockAlign = static_cast<uint16_t>(bits / 8);
    m_format.bitsPerSample = static_cast<uint16_t>(bits);
    m_format.avgBytesPerSec = static_cast<uint32_t>(rateHz * (bits / 8));
    m_format.extraSize = 0;
    return true;
}

bool CWave::startCapture(CWaveInDevice* device, int bufferBytes, CWaveNotifyObj* notify,
                         bool startNow) {
    m_notify = notify;
    m_device = device;
    if (m_device == nullptr) return false;
    return m_device->record(this, bufferBytes, startNow);
}

void CWave::stopCapture() {
    // Draining dispatches the returned buffers, whose blocks reach the notification object only
    // while it is still set.
    if (m_device != nullptr) m_device->drain();
    m_notify = nullptr;
}

}  // namespace zentrel
