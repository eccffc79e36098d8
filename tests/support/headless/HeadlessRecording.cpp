#include "HeadlessRecording.h"

#include <algorithm>

namespace zentrel::engine {

StartSettings OwnRecorderSettings::startSettings() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_start;
}

void OwnRecorderSettings::storeAviFileName(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_start.aviFileName = name;
}

CaptureSettings OwnRecorderSettings::captureSettings() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_capture;
}

void OwnRecorderSettings::storeStartPosition(int32_t startX, int32_t startY) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_capture.startX = startX;
    m_capture.startY = startY;
}

void OwnRecorderSettings::updateCapture(const std::function<void(CaptureSettings&)>& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    change(m_capture);
}

HeadlessRecording::HeadlessRecording(RecorderPlatform& platform, RecorderSettingsAccess& settings,
                                     bool echoMessages)
    : m_host(m_queue, echoMessages), m_recorder(m_host, platform, settings) {
    m_queue.setDispatcher([this](const WindowMessage& message) -> intptr_t {
        if (m_hook && m_hook(message)) return 0;
        QueuedRecorderHost::dispatchToRecorder(m_recorder, message);
        return 0;
    });
}

bool HeadlessRecording::runUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (m_queue.waitForMessage(int(std::min<int64_t>(left.count(), 50)))) {
            m_queue.dispatchPending();
        }
    }
    return true;
}

void HeadlessRecording::runFor(std::chrono::milliseconds duration) {
    runUntil([this] { return m_recorder.recordingState() == RecordingState::Idle; }, duration);
}

RecordingResult HeadlessRecording::stop() {
    if (m_recorder.recordingState() != RecordingState::Idle) m_recorder.StopRecording();
    m_queue.dispatchPending();  // notices posted by the last ticks find the recorder idle
    return m_recorder.lastResult();
}

}  // namespace zentrel::engine
