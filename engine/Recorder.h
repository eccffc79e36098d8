#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/AreaIndicator.h"
#include "engine/CaptureSchedule.h"
#include "engine/CursorOverlay.h"
#include "engine/CustomCursorTable.h"
#include "engine/FrameFormat.h"
#include "engine/FrameRing.h"
#include "engine/RecorderHost.h"
#include "engine/RecorderPlatform.h"
#include "engine/RecorderSettingsAccess.h"
#include "engine/RecorderTypes.h"
#include "engine/RecordingControl.h"
#include "outside/ResourceFormat.h"

namespace zentrel::engine {

// The life of one recording and its frame loop: the start sets up the file, the compressor and
// the frame ring and arms the capture tick; the tick (timer thread) copies the screen into the
// ring; the frame writer (UI thread, WM_TIMER) compresses and writes what the tick left there;
// the stop drains and closes. One Recorder per process, owned by the main dialog.
class Recorder : public RecordingControl {
public:
    Recorder(RecorderHost& host, RecorderPlatform& platform, RecorderSettingsAccess& settings);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // UI thread, only while idle. True when the recording runs; on failure the stop has run,
    // the message has been shown and nothing of the recording is left on disk.
    bool StartRecording(StartMode mode) override;

    // UI thread: drains and closes the recording (any state; also cleans up a failed start),
    // then calls RecorderHost::recordingEnded.
    void StopRecording() override;

    // UI thread, as soon as a stop command is received, before it waits in the queue behind
    // frame notices: from the next tick on nothing more is grabbed and the sound pauses, so the
    // recording ends where the user asked. StopRecording still writes what the ring holds.
    void requestStop() override;

    // UI thread: recording -> paused and back. The tick keeps running but grabs nothing.
    void pauseRecording() override;
    void resumeRecording() override;

    // UI thread, while paused: appends exactly one frame (and one frame of silence).
    void CaptureOneFrame() override;

    // UI thread: WM_TIMER with wParam 0, 1 or 2 (a frame is ready or was dropped).
    void onTimerMessage(uintptr_t wParam) override;

    // Any thread.
    RecordingState recordingState() const override { return m_state.load(); }
    int32_t frameCount() const override { return m_frameCount.load(); }
    int32_t dropCount() const { return m_dropCount.load(); }

    // UI thread, while idle: the user's cursor files drawn in place of the display's cursors
    // of the same role (nullptr: none). The table must outlive the recordings.
    void setCustomCursors(const CustomCursorTable* table) { m_customCursors = table; }

    // UI thread, while idle: what shows the recorded area during recordings (nullptr: nothing).
    // It must outlive the recordings.
    void setAreaIndicator(AreaIndicator* indicator) { m_indicator = indicator; }

    // UI thread: the result of the last finished recording.
    const RecordingResult& lastResult() const { return m_lastResult; }

    // The output name of `AVIFileName`: "capture.avi" when empty, ".avi" appended unless the
    // last five characters hold ".avi" in any case.
    static std::string normalisedOutputName(const std::string& aviFileName);

    // The first free numbered name for `name` (clip.avi -> clip0001.avi, take9500.avi ->
    // take9500_0001.avi), looking at the files that exist now.
    static std::string NextFreeFileName(const std::string& name);

private:
    void captureTick();                             // timer thread
    void grabLocked();                              // capture thread, or UI for a single frame
    void writeFrame(uintptr_t wParam);              // UI thread
    bool writeSlot(FrameSlot& slot);                // UI thread; false when the recording failed
    bool writeDropChunk();                          // UI thread; false when the recording failed
    void fail(const std::string& message);          // UI thread: stop, then show the message
    std::vector<uint8_t> compressedFormat() const;  // UI thread; empty when the codec gave none
    std::string formatString(int32_t id, const char* fallback,
                             std::initializer_list<FormatArg> args);

    RecorderHost& m_host;
    RecorderPlatform& m_platform;
    RecorderSettingsAccess& m_settings;
    const CustomCursorTable* m_customCursors = nullptr;
    AreaIndicator* m_indicator = nullptr;
    bool m_indicatorStarted = false;  // UI thread: recordingStarted was called

    // Shared with the capture thread.
    std::atomic<RecordingState> m_state{RecordingState::Idle};
    std::atomic<int32_t> m_frameCount{0};
    std::atomic<int32_t> m_dropCount{0};
    // Drops counted by the tick whose empty chunk is not in the file yet: the stop writes them,
    // so the file holds as many chunks as the frame count says, and a drop notice still queued
    // from an earlier recording finds nothing to write.
    std::atomic<int32_t> m_pendingDropChunks{0};
    std::atomic<int32_t> m_grabCount{0};
    std::atomic<bool> m_timerGrab{true};
    std::atomic<bool> m_stopRequested{false};  // set by requestStop, read by the tick
    std::atomic<bool> m_grabFailed{false};     // a screen copy failed: the recording must stop
    std::mutex m_grabMutex;  // a single-frame capture and a tick never grab at once

    // Set by the start before the first tick, read by the tick; released after the last tick.
    StartSettings m_start;
    std::unique_ptr<ScreenCapture> m_screen;
    FrameFormat m_format;
    FrameRing m_ring;
    CaptureSchedule m_schedule;
    CursorOverlay m_overlay;
    Rect m_bounds;
    int32_t m_prevX = 0;
    int32_t m_prevY = 0;
    int32_t m_lastIndicatedX = 0;  // capture thread: the area's position at the previous tick
    int32_t m_lastIndicatedY = 0;
    int32_t m_writePosition = -1;  // capture thread
    std::atomic<int32_t> m_paletteVersion{0};
    uint32_t m_screenPaletteVersion = 0;         // capture thread
    std::vector<PaletteEntry> m_paletteScratch;  // capture thread
    std::vector<PaletteEntry> m_captureColours;  // capture thread: the colours new grabs get

    // UI thread only.
    std::unique_ptr<RecordingOutput> m_output;
    OutputStream* m_video = nullptr;
    std::unique_ptr<compressor::VideoCompressor> m_compressor;
    BitmapInfo m_compressorInput;  // the format the compressor's sequence was begun with
    std::unique_ptr<RecordingSound> m_sound;
    std::vector<uint8_t> m_streamFormat;
    bool m_active = false;  // a start ran and its stop has not finished yet
    int32_t m_framesWritten = 0;
    bool m_writeFailed = false;  // a frame write failed: the stop must not retry the ring
    bool m_compressing = false;
    bool m_writerOpened = false;
    bool m_stopping = false;
    int32_t m_readPosition = -1;
    int32_t m_writtenPaletteVersion = -1;
    std::string m_fileName;
    std::string m_pendingMessage;
    int64_t m_startTimeMs = 0;
    RecordingResult m_lastResult;
};

}  // namespace zentrel::engine
