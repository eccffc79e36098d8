// The start-up offer finds recordings cut off in the output folder by their reserve files,
// and none that another instance is still recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "TempFolder.h"
#include "app/RecordingRepair.h"
#include "avi/SampleFileIO.h"

namespace zentrel {
namespace {

using test::TempFolder;

TEST(RecordingRepair, CutOffRecordingsAreThoseWithAReserveFileNotBeingRecorded) {
    TempFolder dir;
    const auto put = [&](const std::string& name) { std::ofstream((dir / name).string()) << "x"; };
    put("cut.avi");
    put("cut.avi.bak");
    put("done.avi");        // stopped: no reserve file
    put("orphan.avi.bak");  // its recording is gone
    put("notes.bak");       // not a reserve file of ours
    put("live.avi.bak");
    SampleFileIO live((dir / "live.avi").string());  // still being recorded
    std::vector<std::string> found = RecordingRepair::cutOffRecordingsIn(dir.path().string());
    EXPECT_EQ(found, std::vector<std::string>{(dir / "cut.avi").string()});
}

}  // namespace
}  // namespace zentrel
