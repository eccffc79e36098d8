#pragma once

#include "RecorderSettingsAccess.h"
#include "app/RecordingSettings.h"

namespace zentrel {

// The recording engine's window onto the program's settings record. The
// capture fields are SharedInt32, so the capture thread reads them without a
// lock while the UI thread may change them.
class SettingsRecorderAccess : public engine::RecorderSettingsAccess {
public:
    explicit SettingsRecorderAccess(RecordingSettings& settings) : m_settings(settings) {}

    // UI thread.
    engine::StartSettings startSettings() override;
    // UI thread.
    void storeAviFileName(const std::string& name) override;
    // Capture thread, or UI thread for a single frame.
    engine::CaptureSettings captureSettings() override;
    // Capture thread.
    void storeStartPosition(int32_t startX, int32_t startY) override;

private:
    RecordingSettings& m_settings;
};

}  // namespace zentrel
