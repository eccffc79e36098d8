#pragma once

#include <cstdint>
#include <string>

namespace zentrel::engine {

// The settings a recording takes once, when it starts (UI thread). Filled from the settings
// record by SettingsRecordAccess, which also gives their defaults; a bare value is all zero.
struct StartSettings {
    std::string aviFileName;          // `AVIFileName`
    bool incFilename = false;         // `IncFilename`
    int32_t width = 0;                // `Width`
    int32_t height = 0;               // `Height`
    double fps = 0;                   // `FPS`
    double fpsPlay = 0;               // `FPSPlay`
    uint32_t compressor = 0;          // `Compressor`: FourCC, 0 picks the default for the depth
    int32_t compress = 0;             // `Compress`, percent
    int32_t keyFrames = 0;            // `KeyFrames`
    bool recSound = false;            // `RecSound`
    int32_t wndHide = 0;              // `WndHide`, a WndHideMode code
    bool useLayeredCapture = false;   // `UseLayeredCapture`
    bool exitAfterRecording = false;  // `ExitAfterRecording`
};

// The settings the capture tick reads at every tick.
struct CaptureSettings {
    int32_t startX = 0;         // `StartX`
    int32_t startY = 0;         // `StartY`
    bool panLocked = false;     // `Pan Locked`
    uint32_t panModifiers = 0;  // `Pan Modifiers`: Shift 4, Ctrl 2, Alt 1; 0 never inverts
    int32_t cursFrame = 0;      // `CursFrame`
    bool recordCursor = false;  // `RecordCursor`
    bool addStarburst = false;  // `AddStarburst`
    int32_t starSize = 0;       // `StarSize`
    uint32_t lClickColor = 0;   // `LClickColor`: red in the lowest byte
    uint32_t rClickColor = 0;   // `RClickColor`
    bool showRect = false;      // `ShowRect`: read at the start (which indicator) and every tick
    bool blinkRect = false;     // `BlinkRect`
};

// The engine's window onto the process-wide recording settings record. The capture fields are
// single aligned words that the UI thread may change while a recording runs, so the capture
// thread reads them fresh at every tick and writes back only the panned position.
class RecorderSettingsAccess {
public:
    virtual ~RecorderSettingsAccess() = default;

    // UI thread, when a recording starts.
    virtual StartSettings startSettings() = 0;

    // UI thread: the numbered name that replaced `AVIFileName`.
    virtual void storeAviFileName(const std::string& name) = 0;

    // Capture thread (or UI thread for a single frame).
    virtual CaptureSettings captureSettings() = 0;

    // Capture thread: the area moved by panning.
    virtual void storeStartPosition(int32_t startX, int32_t startY) = 0;
};

}  // namespace zentrel::engine
