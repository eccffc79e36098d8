/*
 * Copies the shared settings record into the plain structures the recording engine works with, and
 * writes back the file name and the capture position. Integer switches become bools here, any
 * non-zero value counting as on. Each call reads the record afresh, so a capture setting changed
 * during recording takes effect at the next captureSettings call.
 */
#include "app/SettingsRecorderAccess.h"

namespace zentrel {

engine::StartSettings SettingsRecorderAccess::startSettings() {
    const RecordingSettings& s = m_settings;
    engine::StartSettings start;
    start.aviFileName = s.AVIFileName;
    start.incFilename = s.IncFilename != 0;
    start.width = s.Width;
    start.height = s.Height;
    start.fps = s.FPS;
    start.fpsPlay = s.FPSPlay;
    start.compressor = s.Compressor;
    start.compress = s.Compress;
    start.keyFrames = s.KeyFrames;
    start.recSound = s.RecSound != 0;
    start.wndHide = s.WndHide;
    start.useLayeredCapture = s.UseLayeredCapture != 0;
    start.exitAfterRecording = s.ExitAfterRecording != 0;
    return start;
}

void SettingsRecorderAccess::storeAviFileName(const std::string& name) {
    m_settings.AVIFileName = name;
}

engine::CaptureSettings SettingsRecorderAccess::captureSettings() {
    const RecordingSettings& s = m_settings;
    engine::CaptureSettings capture;
    capture.startX = s.StartX;
    capture.startY = s.StartY;
    capture.panLocked = s.PanLocked != 0;
    // The casts keep the bits: the engine takes modifiers and colours as unsigned numbers.
    capture.panModifiers = static_cast<uint32_t>(s.PanModifiers.load());
    capture.cursFrame = s.CursFrame;
    capture.recordCursor = s.RecordCursor != 0;
    capture.addStarburst = s.AddStarburst != 0;
    capture.starSize = s.StarSize;
    capture.lClickColor = static_cast<uint32_t>(s.LClickColor.load());
    capture.rClickColor = static_cast<uint32_t>(s.RClickColor.load());
    return capture;
}

// These are two separate stores, so another thread may see the new StartX with the old StartY.
void SettingsRecorderAccess::storeStartPosition(int32_t startX, int32_t startY) {
    m_settings.StartX = startX;
    m_settings.StartY = startY;
}

}  // namespace zentrel
