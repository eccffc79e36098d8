#pragma once

#include <string_view>
#include <vector>

#include "app/RecordingSettings.h"
#include "engine/RecorderSettingsAccess.h"

namespace zentrel::engine {

// The recorder's view of the process-wide settings record. Every field of StartSettings and
// CaptureSettings is bound to a setting by its stored name and read through the settings
// table, so the engine has no defaults or field list of its own. The capture fields are the
// record's SharedInt32 words, read fresh at every tick; StartX and StartY are written back by
// panning.
class SettingsRecordAccess : public RecorderSettingsAccess {
public:
    explicit SettingsRecordAccess(RecordingSettings& settings) : m_settings(settings) {}

    StartSettings startSettings() override;                            // UI thread
    void storeAviFileName(const std::string& name) override;           // UI thread
    CaptureSettings captureSettings() override;                        // capture thread
    void storeStartPosition(int32_t startX, int32_t startY) override;  // capture thread

    // The stored names the start and the tick read, in field order. Any thread.
    static std::vector<std::string_view> startSettingNames();
    static std::vector<std::string_view> captureSettingNames();

private:
    RecordingSettings& m_settings;
};

// The settings a fresh settings record gives the recorder (AVIFileName a bare "clip.avi"),
// for recordings made without the program's record. Any thread.
StartSettings defaultStartSettings();
CaptureSettings defaultCaptureSettings();

}  // namespace zentrel::engine
