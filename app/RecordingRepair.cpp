/*
 * Finds recordings that were cut off and has them repaired, on command or at start-up. Both ways
 * end in AviRepair::repair and count Repaired and NotDamaged alike as success. The start-up path
 * first scans the folder for reserve files, leaves out recordings whose file cannot be opened, and
 * only then asks about each one. No state is kept between calls.
 */
#include "app/RecordingRepair.h"

#include <cstdio>
#include <filesystem>

#include "avi/AviRepair.h"
#include "avi/ExistingFileIO.h"
#include "outside/ZenMessage.h"

namespace zentrel {

namespace fs = std::filesystem;

int RecordingRepair::runCommand(const std::string& path, std::int32_t keyFrameInterval) {
    const AviRepair::Outcome outcome = AviRepair::repair(path, keyFrameInterval);
    const bool done = outcome.result == AviRepair::Result::Repaired ||
                      outcome.result == AviRepair::Result::NotDamaged;
    std::fprintf(done ? stdout : stderr, "Zentrel: %s\n", outcome.message.c_str());
    return done ? 0 : 1;
}

std::vector<std::string> RecordingRepair::cutOffRecordingsIn(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    // The reserve name of an empty recording name is the bare suffix, so the naming rule stays in
    // AviRepair alone.
    const std::string reserveSuffix = AviRepair::reserveFileOf("");
    // Directory errors land in ec instead of being thrown: an unreadable folder gives an empty
    // list, and a failing step ends the scan with what was found so far.
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string reserve = it->path().string();
        if (reserve.size() <= reserveSuffix.size() ||
            reserve.compare(reserve.size() - reserveSuffix.size(), reserveSuffix.size(),
                            reserveSuffix) != 0) {
            continue;
        }
        const std::string recording = reserve.substr(0, reserve.size() - reserveSuffix.size());
        // A recording running in another instance holds its file locked.
        ExistingFileIO probe;
        if (probe.open(recording) == ExistingFileIO::OpenResult::Opened) found.push_back(recording);
    }
    return found;
}

void RecordingRepair::offerAtStartUp(const std::string& outputFileName,
                                     std::int32_t keyFrameInterval) {
    // A bare "clip.avi" has an empty parent path, which the scan takes as the current directory.
    const std::string folder = fs::path(outputFileName).parent_path().string();
    // The list is complete before the first question, so repairs cannot disturb the folder scan.
    for (const std::string& recording : cutOffRecordingsIn(folder)) {
        const MessageAnswer answer = ZenMessage::show(
            "The recording " + recording +
                " was cut off before it was finished: players may show nothing of it. Repair "
                "it now? (It can also be repaired later with Zenli2 -repair.)",
            "Zentrel", MessageButtons::YesNo, MessageIcon::Question);
        if (answer != MessageAnswer::Yes) continue;
        const AviRepair::Outcome outcome = AviRepair::repair(recording, keyFrameInterval);
        ZenMessage::show(outcome.message, "Zentrel", MessageButtons::Ok,
                         outcome.result == AviRepair::Result::Repaired ||
                                 outcome.result == AviRepair::Result::NotDamaged
                             ? MessageIcon::Information
                             : MessageIcon::Warning);
    }
}

}  // namespace zentrel
