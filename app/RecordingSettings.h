#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/SettingValues.h"
#include "app/SharedInt32.h"
#include "media/FourCC.h"

namespace zentrel {

// The process-wide recording settings (owned by CZentrelApp). Fields carry the
// names under which they are stored, without spaces ("Pan Locked" is
// PanLocked). Types, defaults, limits and storage keys are in SettingsTable;
// a new record holds the table's defaults with AVIFileName a bare "clip.avi".
//
// Threads: everything is read and written on the user-interface thread, except
// the SharedInt32 fields, which the capture thread reads at every tick and
// (StartX, StartY) writes while panning.
struct RecordingSettings {
    RecordingSettings();

    // Capture rectangle, virtual-screen pixels.
    SharedInt32 StartX;
    SharedInt32 StartY;
    SharedInt32 Width;
    SharedInt32 Height;
    int32_t SizeMult4;  // round Width/Height set by the user to multiples of 4

    // Frame rates and compression.
    double FPS;             // capture rate, frames per second
    double FPSPlay;         // playback rate written into the video stream header
    uint32_t Compressor;    // four-character code, first character in the lowest byte; 0 = auto
    int32_t Compress;       // quality, percent
    int32_t KeyFrames;      // key-frame interval, frames
    SharedInt32 CursFrame;  // the screen is copied into every CursFrame-th frame

    // Output file.
    std::string AVIFileName;
    int32_t IncFilename;

    // Sound.
    int32_t RecSound;
    int32_t SoundSampRate;  // samples per second
    int32_t SoundSampSize;  // bits per sample, 8 or 16
    int32_t ClickVolume;    // percent; 0 and 1 both mean no click sounds

    // Main window.
    int32_t WinX;
    int32_t WinY;
    int32_t WndHide;  // a WndHide code; the record keeps whatever was stored

    // Area indicator and capture method.
    SharedInt32 ShowRect;
    SharedInt32 BlinkRect;
    int32_t UseLayeredCapture;

    // Cursor and clicks.
    SharedInt32 RecordCursor;
    SharedInt32 AddStarburst;
    SharedInt32 StarSize;     // pixels
    SharedInt32 LClickColor;  // colour reference, red in the lowest byte
    SharedInt32 RClickColor;

    // Panning.
    SharedInt32 PanLocked;
    SharedInt32 PanModifiers;  // 4 Shift, 2 Ctrl, 1 Alt; 0 never inverts

    // Hot keys: virtual-key code (0 none), modifier set (1 Alt, 2 Ctrl, 4 Shift,
    // 8 Win), description of at most 59 characters.
    int32_t StartKey;
    int32_t StartMod;
    std::string StartDesc;
    int32_t PauseKey;
    int32_t PauseMod;
    std::string PauseDesc;
    int32_t SingleShotKey;
    int32_t SingleShotMod;
    std::string SingleShotDesc;
    int32_t LockPanKey;
    int32_t LockPanMod;
    std::string LockPanDesc;  // set at start-up from the Shift text; untouched by a reset

    // Run-time only, never stored.
    int32_t RecordAtStart;
    int32_t ExitAfterRecording;
    std::array<int32_t, HiddenTabCount> HiddenTabs;  // 1: the tab of that index is removed

    // Every field except LockPanDesc to its default, AVIFileName to "clip.avi"
    // in the user's documents folder, which also becomes the current directory.
    // UI thread.
    void resetToDefaults();
    // As resetToDefaults, with the documents folder given ("" for none) and the
    // current directory left alone.
    void applyDefaults(const std::string& documentsFolder);
};

// The SizeMult4 rounding applied wherever the user sets Width or Height:
// ((v + 1) / 4) * 4 for a value that is not a multiple of 4.
int32_t roundToMultipleOf4(int32_t value);

// Rates are stored as the rate times 1000, rounded with halves going up.
uint32_t encodeRate(double rate);
double decodeRate(uint32_t stored);

}  // namespace zentrel
