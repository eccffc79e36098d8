#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/AreaIndicator.h"
#include "engine/CustomCursorTable.h"
#include "engine/FrameRing.h"
#include "engine/Guarded.h"
#include "engine/RecorderHost.h"
#include "engine/RecorderPlatform.h"
#include "engine/RecorderSettingsAccess.h"
#include "engine/RecordingStatus.h"

namespace zentrel::engine {

// The grab into the ring: follows the pan, copies the screen into the next slot with its
// colours, draws the cursor and the starburst, and applies the drop and abort rule when the
// writer is behind. The capture thread grabs on every tick and the UI thread for a single frame;
// what a grab works on is reachable only with its lock held, so the two never grab at once.
class FrameGrabber {
public:
    // What the start measured, for the grabs of one recording.
    struct Setup {
        std::unique_ptr<ScreenCapture> screen;
        Rect bounds;
        int32_t width = 0;
        int32_t height = 0;
        int32_t bitCount = 0;
        uint32_t rowBytes = 0;
        uint32_t screenPaletteVersion = 0;
        std::vector<PaletteEntry> colours;  // the colours every slot starts with
        const CustomCursorTable* customCursors = nullptr;
    };

    FrameGrabber(RecorderHost& host, RecorderPlatform& platform, RecorderSettingsAccess& settings,
                 FrameRing& ring, RecordingStatus& status);

    // UI thread, before the first tick, with the ring allocated.
    void prepare(Setup setup);
    // UI thread, after the last tick: lets the screen go.
    void release();

    // UI thread: from the next grab on, the indicator is told of every grab (nullptr: no
    // longer). Set once the indicator knows the recording started, cleared before it is told
    // of the stop.
    void indicateTo(AreaIndicator* indicator) { m_indicator = indicator; }

    // Capture thread: one tick's grab, unless a single-frame capture runs or the recording is
    // over.
    void grabOnTick();

    // UI thread, while paused: grabs one frame as if recording; ticks grab nothing until
    // endSingleFrame.
    void grabSingleFrame();
    void endSingleFrame();

private:
    struct State {
        Setup setup;
        int32_t prevX = 0;
        int32_t prevY = 0;
        int32_t lastIndicatedX = 0;  // the area's position at the previous grab
        int32_t lastIndicatedY = 0;
        int32_t writePosition = -1;
        int32_t grabCount = 0;
        int32_t paletteVersion = 0;
        std::vector<PaletteEntry> paletteScratch;
    };

    void grab(State& state);
    void followPan(State& state, CaptureSettings& cs, const PointerState& pointer);
    void grabRecording(State& state, const CaptureSettings& cs, const PointerState& pointer);
    void countDrop();
    void refreshColours(State& state, FrameSlot& slot);
    bool copyScreen(State& state, const CaptureSettings& cs, FrameSlot& slot);
    void drawPointer(const State& state, const CaptureSettings& cs, const PointerState& pointer,
                     FrameSlot& slot);

    RecorderHost& m_host;
    RecorderPlatform& m_platform;
    RecorderSettingsAccess& m_settings;
    FrameRing& m_ring;
    RecordingStatus& m_status;
    std::atomic<AreaIndicator*> m_indicator{nullptr};
    Guarded<State> m_state;
};

}  // namespace zentrel::engine
