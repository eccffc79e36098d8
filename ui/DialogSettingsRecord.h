/*
 * Adapts the settings record to the narrow interface the main dialog uses. Reads and writes go
 * straight to the record, so a value changed elsewhere shows at the next call.
 */
#pragma once

#include "app/RecordingSettings.h"
#include "ui/DialogSettings.h"

namespace zentrel {

// The process-wide settings record as the main dialog sees it. UI thread.
class DialogSettingsRecord : public DialogSettings {
public:
    explicit DialogSettingsRecord(RecordingSettings& settings) : m_settings(settings) {}

    int32_t winX() override { return m_settings.WinX; }
    int32_t winY() override { return m_settings.WinY; }
    void storeWindowPosition(int32_t x, int32_t y) override;
    bool exitAfterRecording() override { return m_settings.ExitAfterRecording != 0; }
    int32_t wndHide() override { return m_settings.WndHide; }
    std::string aviFileName() override { return m_settings.AVIFileName; }
    std::array<bool, 10> hiddenTabs() override;

private:
    // Not owned: the record must outlive this object.
    RecordingSettings& m_settings;
};

}  // namespace zentrel
