#include "engine/SettingsRecordAccess.h"

namespace zentrel::engine {

StartSettings SettingsRecordAccess::startSettings() {
    const RecordingSettings& s = m_settings;
    StartSettings start;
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

void SettingsRecordAccess::storeAviFileName(const std::string& name) {
    m_settings.AVIFileName = name;
}

CaptureSettings SettingsRecordAccess::captureSettings() {
    const RecordingSettings& s = m_settings;
    CaptureSettings c;
    c.startX = s.StartX;
    c.startY = s.StartY;
    c.panLocked = s.PanLocked != 0;
    c.panModifiers = uint32_t(int32_t(s.PanModifiers));
    c.cursFrame = s.CursFrame;
    c.recordCursor = s.RecordCursor != 0;
    c.addStarburst = s.AddStarburst != 0;
    c.starSize = s.StarSize;
    c.lClickColor = uint32_t(int32_t(s.LClickColor));
    c.rClickColor = uint32_t(int32_t(s.RClickColor));
    return c;
}

void SettingsRecordAccess::storeStartPosition(int32_t startX, int32_t startY) {
    m_settings.StartX = startX;
    m_settings.StartY = startY;
}

}  // namespace zentrel::engine
