#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/AreaIndicator.h"
#include "engine/CaptureTick.h"
#include "engine/CursorOverlay.h"
#include "engine/CustomCursorTable.h"
#include "engine/FrameFormat.h"
#include "engine/FrameGrabber.h"
#include "engine/FrameRing.h"
#include "engine/FrameWriter.h"
#include "engine/FrameWriterThread.h"
#include "engine/RecorderHost.h"
#include "engine/RecorderPlatform.h"
#include "engine/RecorderSettingsAccess.h"
#include "engine/RecorderTypes.h"
#include "engine/RecordingControl.h"
#include "engine/RecordingStatus.h"
#include "engine/WriterRoutedOutput.h"
#include "outside/ResourceFormat.h"

namespace zentrel::engine {

// The life of one recording: the start sets up the file, the compressor and the frame ring and
// starts the capture tick and the writer thread; the stop drains and closes. Along the way the
// data runs from the tick (CaptureTick, timer thread) through the grab into the ring
// (FrameGrabber) to the compression and the file (FrameWriter on the recording's writer thread,
// FrameWriterThread, one frame notice at a time as the UI thread hands them over). One Recorder
// per process, owned by the program session.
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

    // UI thread: WM_TIMER with wParam 0, 1 or 2 (a frame is ready, the writer thread reports,
    // a frame was dropped).
    void onTimerMessage(uintptr_t wParam) override;

    // Any thread.
    RecordingState recordingState() const override { return m_status.state.load(); }
    int32_t frameCount() const override { return m_status.frameCount.load(); }
    int32_t dropCount() const { return m_status.dropCount.load(); }
    // UI thread: the file the running (or last) recording writes.
    const std::string& fileName() const { return m_fileName; }
    // UI thread: what the running recording's file holds so far (0 when none runs).
    int64_t bytesWritten() const;
    // UI thread: returns once the writer thread has handled every notice handed to it (for
    // tests and benchmarks that look into the file while it is written).
    void waitForWriter() { m_writerThread.waitIdle(); }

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
    // The start's steps, in order; each one that fails has stopped the recording and shown why.
    void beginStart();
    bool checkStartSettings();
    bool openScreen();
    void chooseFileName();
    bool createReserveFile();
    bool createOutput();
    bool openCompressor(uint32_t handler);
    // The pool's compressors beside the first, opened but not begun; none when the codec's
    // frames depend on each other or the frames are too small to share out.
    std::vector<std::unique_ptr<compressor::VideoCompressor>> openPoolCompressors(
        uint32_t handler, compressor::CompressorOpenMode mode, const BitmapInfo& input);
    // Begins every sequence side by side: whether each began, the first's at index 0.
    std::vector<char> beginSequences(
        compressor::VideoCompressor& first,
        const std::vector<std::unique_ptr<compressor::VideoCompressor>>& more,
        const BitmapInfo& input);
    void usePoolIfAlike(compressor::VideoCompressor& first,
                        std::vector<std::unique_ptr<compressor::VideoCompressor>> more,
                        const std::vector<char>& begun, const BitmapInfo& input);
    bool openStreams(uint32_t handler);
    bool allocateRing();
    bool startWriter();
    void hideWindowForStart(StartMode mode);
    void prepareGrabber();
    bool startSound(StartMode mode);
    void startIndicator();

    // The stop's steps, in order.
    void stopIndicator();
    void stopSound();
    void closeFile();
    void restoreWindow();
    RecordingResult collectResult() const;
    std::string reportResult(const RecordingResult& result);
    // What the recording held besides the file, let go once the window is back to idle.
    void releaseRecording();
    void showPendingMessage();

    void writeFrame(uintptr_t wParam);  // UI thread
    void takeWriterReport();            // UI thread
    void failWrite(const FrameWriterThread::Failure& failure);
    void fail(const std::string& message);  // UI thread: stop, then show the message
    // UI thread, after frames were written: once the first one is, the sound track is placed
    // against its capture time.
    void placeSound();
    std::string formatString(int32_t id, const char* fallback,
                             std::initializer_list<FormatArg> args);

    // What the start learnt from the screen, for the grabs.
    struct ScreenLayout {
        Rect bounds;
        int32_t bitsPerPixel = 0;
        uint32_t paletteVersion = 0;
    };

    RecorderHost& m_host;
    RecorderPlatform& m_platform;
    RecorderSettingsAccess& m_settings;
    const CustomCursorTable* m_customCursors = nullptr;
    AreaIndicator* m_indicator = nullptr;
    bool m_indicatorStarted = false;  // UI thread: recordingStarted was called

    // Shared with the capture thread.
    RecordingStatus m_status;
    // Set by the start before the first tick, read by the tick; released after the last tick.
    StartSettings m_start;
    FrameFormat m_format;
    FrameRing m_ring;
    FrameGrabber m_grabber{m_host, m_platform, m_settings, m_ring, m_status};
    CaptureTick m_tick{m_platform, m_status, m_grabber};

    // Driven by the writer thread while it runs; set up and finished on the UI thread.
    FrameWriter m_writer{m_ring, m_status};
    FrameWriterThread m_writerThread{m_writer, m_status, m_host};

    // UI thread only.
    std::unique_ptr<RecordingOutput> m_output;
    std::unique_ptr<WriterRoutedOutput> m_routedOutput;  // the sound's view of m_output
    std::unique_ptr<RecordingSound> m_sound;
    std::unique_ptr<ScreenCapture> m_screen;  // from its opening to the grabber's setup
    ScreenLayout m_screenLayout;
    bool m_active = false;  // a start ran and its stop has not finished yet
    bool m_writerOpened = false;
    bool m_stopping = false;
    std::string m_fileName;
    std::string m_pendingMessage;
    RecordingResult m_lastResult;
};

}  // namespace zentrel::engine
