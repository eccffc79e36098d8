#include "audio/SoundRecorder.h"

#include <system_error>

namespace zentrel {

SoundRecorder::SoundRecorder(WaveInDriver& driver, MessageQueue& queue,
                             std::filesystem::path clickFolder)
    : m_driver(driver), m_queue(queue), m_clickFolder(std::move(clickFolder)), m_notify(queue) {}

SoundRecorder::~SoundRecorder() {
    if (m_device) {
        m_wave.stopCapture();
        m_device->closeDevice();
    }
}

bool SoundRecorder::prepareWaveFormat(int rateHz, int bits) {
    m_wave.clearBlocks();
    const bool accepted = m_wave.setPcmFormat(rateHz, bits, 0);
    m_track.setFormat(m_wave.format());
    return accepted;
}

void SoundRecorder::prepareWaveStream(IVDMediaOutput& writer) {
    m_aviStream =
        std::make_unique<AviSoundStream>(zentrel::prepareWaveStream(writer, m_wave.format()));
    setOutput(m_aviStream.get());
}

void SoundRecorder::setOutput(SoundTrackOutput* output) {
    m_track.setOutput(output);
    m_writeFailed = false;
}

void SoundRecorder::loadClickSounds(int clickVolumePercent) {
    m_track.setFormat(m_wave.format());
    m_track.loadClickSounds(m_clickFolder, clickVolumePercent);
}

bool SoundRecorder::startCapture(bool captureNow) {
    if (!m_device) m_device = std::make_unique<CWaveInDevice>(m_driver, m_queue);
    m_track.setFormat(m_wave.format());
    m_track.timeline().reset();
    m_interruptions = 0;
    // Until the first frame says when the picture starts, the start of
    // capture stands in for it.
    if (captureNow) m_track.timeline().startAt(SoundTimeline::nowUs());
    const bool started = m_wave.startCapture(
        m_device.get(), CWaveInDevice::bufferBytesFor(m_wave.format()), &m_notify, captureNow);
    m_capturing = started && captureNow;
    return started;
}

void SoundRecorder::pauseCapture() {
    if (m_device) m_device->pause();
    m_capturing = false;
}

void SoundRecorder::resumeCapture() {
    if (!m_device) return;
    m_track.timeline().resumeAt(SoundTimeline::nowUs());
    m_device->resume();
    m_capturing = m_device->isOpen();
}

void SoundRecorder::setVideoStart(int64_t captureTimeUs) {
    if (m_capturing) m_track.timeline().startAt(captureTimeUs);
}

void SoundRecorder::stopCapture() {
    const int64_t stopUs = SoundTimeline::nowUs();
    const bool capturing = m_capturing && m_device && m_device->isOpen();
    if (capturing) m_driver.waitCaptured(stopUs, DrainBound);
    m_capturing = false;
    if (m_device && m_device->isOpen()) m_interruptions = m_driver.interruptions();
    m_wave.stopCapture();
    // A server that was away at the stop (or came back too late to deliver
    // the end) left the track short of the picture: silence takes it to the
    // stop. Without an interruption the drain has brought the sound there.
    if (capturing && m_interruptions > 0 && !m_writeFailed &&
        m_track.writeSilenceUntil(stopUs) == SoundWriteResult::Failed) {
        m_writeFailed = true;
    }
    if (m_device) m_device->closeDevice();
}

void SoundRecorder::endRecording() {
    m_track.releaseClickSounds();
    m_track.setOutput(nullptr);
    m_aviStream.reset();
}

SoundWriteResult SoundRecorder::writeSilenceFrame(double fpsPlay) {
    if (m_writeFailed) return SoundWriteResult::Discarded;
    const SoundWriteResult result = m_track.writeSilenceFrame(fpsPlay);
    if (result == SoundWriteResult::Failed) m_writeFailed = true;
    return result;
}

SoundMessage SoundRecorder::handleMessage(const WindowMessage& message, bool recording) {
    if (message.target == WindowId::WaveWnd) {
        onWaveMessage(message);
        return SoundMessage::Handled;
    }
    if (message.target != WindowId::MainDialog) return SoundMessage::NotSound;
    if (CZtWaveNotifyObj::isBlockMessage(message)) {
        return onBlockMessage(message) == SoundWriteResult::Failed ? SoundMessage::WriteFailed
                                                                   : SoundMessage::Handled;
    }
    if (message.message == msg::WM_HOOK_CLICK) {
        if (recording) triggerClickSound(static_cast<uint32_t>(message.wParam));
        return SoundMessage::Handled;
    }
    return SoundMessage::NotSound;
}

intptr_t SoundRecorder::onWaveMessage(const WindowMessage& message) {
    if (!m_device) {
        // A buffer can only come from a device; without one there is nothing
        // to hand it to, but its memory is still ours to free.
        if (message.message == msg::MM_WIM_DATA && message.lParam != 0) {
            delete reinterpret_cast<WaveBuffer*>(message.lParam);
        }
        return 0;
    }
    return m_device->handleMessage(message);
}

SoundWriteResult SoundRecorder::onBlockMessage(const WindowMessage& message) {
    std::unique_ptr<CWaveBlock> block = CZtWaveNotifyObj::takePostedBlock(message);
    if (!block) return SoundWriteResult::Discarded;
    const std::vector<uint32_t> clicks = SoundTrack::takePendingClicks(m_queue);
    SoundWriteResult result = SoundWriteResult::Discarded;
    // After a failed write, clicks still waiting belong to the block; they go with it.
    if (!m_writeFailed) result = m_track.writeAudioBlock(*block, clicks);
    if (result == SoundWriteResult::Failed) m_writeFailed = true;
    if (m_device) m_device->recycle(std::move(block));
    return result;
}

std::filesystem::path SoundRecorder::programFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::filesystem::current_path(error);
    return self.parent_path();
}

}  // namespace zentrel
