#include "app/ApplyRecordingOptions.h"

#include "app/SettingsTable.h"

namespace zentrel {

bool applyRecordingOptions(const RecordingOptions& options, RecordingSettings& settings) {
    // A name the setting cannot hold refuses the whole line: recording under the previous
    // name would overwrite a file the user never named.
    if (options.aviFileName &&
        options.aviFileName->size() > findSetting("AVIFileName")->maxTextLength) {
        return false;
    }
    if (options.recordAtStart) settings.RecordAtStart = *options.recordAtStart ? 1 : 0;
    if (options.exitAfterRecording) {
        settings.ExitAfterRecording = *options.exitAfterRecording ? 1 : 0;
    }
    if (options.startX) settings.StartX = *options.startX;
    if (options.startY) settings.StartY = *options.startY;
    if (options.width) settings.Width = *options.width;
    if (options.height) settings.Height = *options.height;
    if (options.fps) {
        settings.FPS = *options.fps;
        settings.FPSPlay = *options.fps;
    }
    if (options.aviFileName) settings.AVIFileName = *options.aviFileName;
    if (options.incFilename) settings.IncFilename = *options.incFilename ? 1 : 0;
    if (options.recSound) settings.RecSound = *options.recSound ? 1 : 0;
    if (options.keyFrames) settings.KeyFrames = *options.keyFrames;
    if (options.recordCursor) settings.RecordCursor = *options.recordCursor ? 1 : 0;
    const SettingDescriptor& hiddenTabs = *findSetting("HiddenTabs");
    for (size_t i = 0; i < options.hideTabs.size(); ++i) {
        if (options.hideTabs[i]) writeFlagAt(settings, hiddenTabs, i, 1);
    }
    return true;
}

}  // namespace zentrel
