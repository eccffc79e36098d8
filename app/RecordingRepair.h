#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zentrel {

// The program's side of repairing recordings that were cut off: the "-repair FILE" command and
// the offer at start-up. A recording in progress keeps a reserve file NAME.avi.bak beside its
// output and removes it when it stops; one that is still there (and whose recording is not
// running in another instance) shows that the recording was cut off. UI thread.
class RecordingRepair {
public:
    // Repairs `path`, telling the outcome on standard output (standard error when the file was
    // not repaired). Exit code 0 when the file is repaired or was complete, else 1.
    static int runCommand(const std::string& path, std::int32_t keyFrameInterval);

    // Recordings in `folder` cut off with their reserve file still beside them, not being
    // recorded now.
    static std::vector<std::string> cutOffRecordingsIn(const std::string& folder);

    // Offers the repair of each cut-off recording in the folder of `outputFileName` with a
    // question box, and repairs those the user accepts, telling the outcome.
    static void offerAtStartUp(const std::string& outputFileName, std::int32_t keyFrameInterval);
};

}  // namespace zentrel
