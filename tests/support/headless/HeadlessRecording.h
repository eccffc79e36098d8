#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "HeadlessRecorderHost.h"
#include "engine/Recorder.h"
#include "queue/MessageQueue.h"

namespace zentrel::engine {

// Settings kept in the object itself, for recordings made without the program's settings
// record (the headless run, tests, benchmarks). Thread-safe.
class OwnRecorderSettings : public RecorderSettingsAccess {
public:
    OwnRecorderSettings(StartSettings start, CaptureSettings capture)
        : m_start(std::move(start)), m_capture(capture) {}

    StartSettings startSettings() override;
    void storeAviFileName(const std::string& name) override;
    CaptureSettings captureSettings() override;
    void storeStartPosition(int32_t startX, int32_t startY) override;

    // Any thread: change the capture fields while recording.
    void updateCapture(const std::function<void(CaptureSettings&)>& change);

private:
    std::mutex m_mutex;
    StartSettings m_start;
    CaptureSettings m_capture;
};

// A recording driven without a main window: owns the UI queue (the constructing thread is the
// UI thread), a headless host and the recorder, and pumps the queue while the caller waits.
class HeadlessRecording {
public:
    HeadlessRecording(RecorderPlatform& platform, RecorderSettingsAccess& settings,
                      bool echoMessages = true);

    // UI thread.
    bool start(StartMode mode = StartMode::Record) { return m_recorder.StartRecording(mode); }
    // UI thread: dispatches queued messages for `duration`, or until the recording has ended.
    void runFor(std::chrono::milliseconds duration);
    // UI thread: dispatches until `done` holds or `timeout` passes; true when it held.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // UI thread: stops (draining) and returns the result.
    RecordingResult stop();

    // UI thread: sees every dispatched message first (the sound side's wave-in and block
    // messages); returns true when it has handled one.
    void setMessageHook(std::function<bool(const WindowMessage&)> hook) {
        m_hook = std::move(hook);
    }

    Recorder& recorder() { return m_recorder; }
    MessageQueue& queue() { return m_queue; }
    HeadlessRecorderHost& host() { return m_host; }

private:
    MessageQueue m_queue;
    HeadlessRecorderHost m_host;
    Recorder m_recorder;
    std::function<bool(const WindowMessage&)> m_hook;
};

}  // namespace zentrel::engine
