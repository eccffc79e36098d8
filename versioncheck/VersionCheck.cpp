/*
 * Turns the outcome of one fetch into changes of the state and the profile, with the result
 * telling whether a file was applied.
 */
#include "versioncheck/VersionCheck.h"

#include "versioncheck/VersionFile.h"

namespace zentrel::versioncheck {

bool CheckForNewVersion(VersionState& state, ProfileValues& profile, const FetchOutcome& outcome,
                        int64_t nowSec) {
    switch (outcome.kind) {
        case FetchOutcome::Kind::NotFetched:
            return false;
        case FetchOutcome::Kind::Unreadable:
            state.lastVerCheckSec = nowSec;
            // The profile holds 32-bit values, so only the low 32 bits of the time are stored.
            profile.writeInt(VersionState::Section, "LastVerCheck",
                             static_cast<uint32_t>(static_cast<int32_t>(nowSec)));
            return false;
        case FetchOutcome::Kind::Fetched:
            state.applyFile(VersionFile::parse(outcome.text), nowSec);
            state.save(profile);
            return true;
    }
    return false;
}

}  // namespace zentrel::versioncheck
