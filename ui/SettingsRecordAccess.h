#pragma once

#include "DialogSettings.h"
#include "RecorderSettingsAccess.h"
#include "app/RecordingSettings.h"

namespace zentrel {

// The process-wide settings record as the main dialog and the recorder see it. The capture
// fields are the record's shared words, so the capture thread reads them straight from the
// record at every tick.
class SettingsRecordAccess : public DialogSettings, public engine::RecorderSettingsAccess {
public:
    explicit SettingsRecordAccess(RecordingSettings& settings) : m_settings(settings) {}

    // DialogSettings (UI thread)
    int32_t winX() override { return m_settings.WinX; }
    int32_t winY() override { return m_settings.WinY; }
    void storeWindowPosition(int32_t x, int32_t y) override;
    bool exitAfterRecording() override { return m_settings.ExitAfterRecording != 0; }
    int32_t wndHide() override { return m_settings.WndHide; }
    std::string aviFileName() override { return m_settings.AVIFileName; }
    std::array<bool, 10> hiddenTabs() override;

    // engine::RecorderSettingsAccess
    engine::StartSettings startSettings() override;                    // UI thread
    void storeAviFileName(const std::string& name) override;           // UI thread
    engine::CaptureSettings captureSettings() override;                // capture thread
    void storeStartPosition(int32_t startX, int32_t startY) override;  // capture thread

private:
    RecordingSettings& m_settings;
};

}  // namespace zentrel
