#pragma once

#include "app/RecordingOptions.h"
#include "app/RecordingSettings.h"

namespace zentrel {

// Writes the options the command line named into the settings record, as the option pages
// would; settings no argument named keep their values. A file name longer than the setting
// can hold (a path longer than the system's) changes nothing and gives false. UI thread.
bool applyRecordingOptions(const RecordingOptions& options, RecordingSettings& settings);

}  // namespace zentrel
