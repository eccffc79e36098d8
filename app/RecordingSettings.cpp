#include "app/RecordingSettings.h"

#include <unistd.h>

#include "app/SettingsTable.h"
#include "app/UserFolders.h"

namespace zentrel {

RecordingSettings::RecordingSettings() {
    for (const auto& setting : settingsTable()) applyDefault(*this, setting);
}

void RecordingSettings::applyDefaults(const std::string& documentsFolder) {
    for (const auto& setting : settingsTable()) {
        if (!setting.keptByReset) applyDefault(*this, setting);
    }
    std::string folder = documentsFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    AVIFileName = folder + AVIFileName;
}

void RecordingSettings::resetToDefaults() {
    std::string folder = documentsFolder();
    // Relative names (the "capture.avi" fallback of an empty file name) then
    // land in the documents folder too.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
        // The file name still names the folder; only relative names stay where they were.
    }
    applyDefaults(folder);
}

int32_t roundToMultipleOf4(int32_t value) {
    if (value % 4 == 0) return value;
    return (value + 1) / 4 * 4;
}

uint32_t encodeRate(double rate) {
    return static_cast<uint32_t>(static_cast<int64_t>(rate * 1000.0 + 0.5));
}

double decodeRate(uint32_t stored) {
    return stored / 1000.0;
}

}  // namespace zentrel
