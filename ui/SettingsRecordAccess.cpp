/*
 * Translates between the settings record and the plain structures that the dialog and the recorder
 * work with. Reads build a new structure by value on each call, and stores write straight into the
 * record, so the next read sees them. Integer flags become bool by a test against zero, so any
 * nonzero value counts as set.
 */
#include "SettingsRecordAccess.h"

namespace zentrel {

void SettingsRecordAccess::storeWindowPosition(int32_t x, int32_t y) {
    m_settings.WinX = x;
    m_settings.WinY = y;
}

std::array<bool, 10> SettingsRecordAccess::hiddenTabs() {
    std::array<bool, 10> hidden{};
    for (size_t i = 0; i < hidden.size(); ++i) hidden[i] = m_settings.HiddenTabs[i] != 0;
    return hidden;
}

// The result is a copy: settings changed after the call do not reach it. WndHide is passed on as
// its number, unlike the flags around it.
engine::StartSettings SettingsRecordAccess::startSettings() {
    engine::StartSettings start;
    start.aviFileName = m_settings.AVIFileName;
    start.incFilename = m_settings.IncFilename != 0;
    start.width = m_settings.Width;
    start.height = m_settings.Height;
    start.fps = m_settings.FPS;
    start.fpsPlay = m_settings.FPSPlay;
    start.compressor = m_settings.Compressor;
    start.compress = m_settings.Compress;
    start.keyFrames = m_settings.KeyFrames;
    start.recSound = m_settings.RecSound != 0;
    start.wndHide = m_settings.WndHide;
    start.useLayeredCapture = m_settings.UseLayeredCapture != 0;
    start.exitAfterRecording = m_settings.ExitAfterRecording != 0;
    return start;
}

void SettingsRecordAccess::storeAviFileName(const std::string& name) {
    m_settings.AVIFileName = name;
}

// Fields are loaded one after another, so each holds its value at the moment of its own read. A
// position written by storeStartPosition shows up in the next call.
engine::CaptureSettings SettingsRecordAccess::captureSettings() {
    engine::CaptureSettings capture;
    capture.startX = m_settings.StartX;
    capture.startY = m_settings.StartY;
    capture.panLocked = m_settings.PanLocked != 0;
    capture.panModifiers = static_cast<uint32_t>(m_settings.PanModifiers.load());
    capture.cursFrame = m_settings.CursFrame;
    capture.recordCursor = m_settings.RecordCursor != 0;
    capture.addStarburst = m_settings.AddStarburst != 0;
    capture.starSize = m_settings.StarSize;
    capture.lClickColor = static_cast<uint32_t>(m_settings.LClickColor.load());
    capture.rClickColor = static_cast<uint32_t>(m_settings.RClickColor.load());
    return capture;
}

void SettingsRecordAccess::storeStartPosition(int32_t startX, int32_t startY) {
    m_settings.StartX = startX;
    m_settings.StartY = startY;
}

}  // namespace zentrel
