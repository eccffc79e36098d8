/*
 * Passes the main dialog's reads and its window position straight through to the shared settings
 * record, so the dialog sees changes at once.
 */
#pragma once

#include "DialogSettings.h"
#include "app/RecordingSettings.h"

namespace zentrel {

// The main dialog's window onto the program's settings record. UI thread.
class SettingsDialogAccess : public DialogSettings {
public:
    explicit SettingsDialogAccess(RecordingSettings& settings) : m_settings(settings) {}

    int32_t winX() override { return m_settings.WinX; }
    int32_t winY() override { return m_settings.WinY; }
    void storeWindowPosition(int32_t x, int32_t y) override {
        m_settings.WinX = x;
        m_settings.WinY = y;
    }
    bool exitAfterRecording() override { return m_settings.ExitAfterRecording != 0; }
    int32_t wndHide() override { return m_settings.WndHide; }
    std::string aviFileName() override { return m_settings.AVIFileName; }
    // The 10 has to match HiddenTabCount: the loop runs over the local array, and a shorter
    // HiddenTabs would be read past its end.
    std::array<bool, 10> hiddenTabs() override {
        std::array<bool, 10> tabs{};
        for (size_t i = 0; i < tabs.size(); ++i) tabs[i] = m_settings.HiddenTabs[i] != 0;
        return tabs;
    }

private:
    RecordingSettings& m_settings;
};

}  // namespace zentrel
