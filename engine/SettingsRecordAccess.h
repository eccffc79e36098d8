#pragma once

#include "app/RecordingSettings.h"
#include "engine/RecorderSettingsAccess.h"

namespace zentrel::engine {

// The recorder's view of the process-wide settings record. The capture fields are the record's
// SharedInt32 words, read fresh at every tick; StartX and StartY are written back by panning.
class SettingsRecordAccess : public RecorderSettingsAccess {
public:
    explicit SettingsRecordAccess(RecordingSettings& settings) : m_settings(settings) {}

    StartSettings startSettings() override;                            // UI thread
    void storeAviFileName(const std::string& name) override;           // UI thread
    CaptureSettings captureSettings() override;                        // capture thread
    void storeStartPosition(int32_t startX, int32_t startY) override;  // capture thread

private:
    RecordingSettings& m_settings;
};

}  // namespace zentrel::engine
