#pragma once

#include <cstdint>

#include "versioncheck/FetchOutcome.h"
#include "versioncheck/ProfileValues.h"
#include "versioncheck/VersionState.h"

namespace zentrel::versioncheck {

// The end of one check, on the UI thread: a fetched file sets the state and the stored values
// and yields true; anything else yields false and changes nothing, except that an unreadable
// file records the time of the attempt as the last check.
bool CheckForNewVersion(VersionState& state, ProfileValues& profile, const FetchOutcome& outcome,
                        int64_t nowSec);

}  // namespace zentrel::versioncheck
