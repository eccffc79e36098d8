#pragma once

#include "app/RecordingOptions.h"
#include "app/RecordingSettings.h"

namespace zentrel {

// Writes the options the command line named into the settings record, as the option pages
// would; settings no argument named keep their values. A file name longer than the setting
// can hold is not taken. UI thread.
void applyRecordingOptions(const RecordingOptions& options, RecordingSettings& settings);

}  // namespace zentrel
