#pragma once

#include <cstdint>

#include "versioncheck/VersionState.h"

namespace zentrel::versioncheck {

// When the main dialog shows the version bar and starts a check in the background. The times
// are seconds of the wall clock, which the user may set back: a clock that went backwards
// counts as no time passed. UI thread only.
class CheckSchedule {
public:
    // At most one background check per this many seconds, whatever the interval.
    static constexpr int64_t MinAttemptGapSec = 600;
    static constexpr int64_t SecondsPerDay = 86400;

    // On activation, or on any activation change while recording: a bar is due when none is
    // open, the user has not closed it for this version and the newest version is higher.
    static bool barDue(const VersionState& state, bool barOpen);

    // On deactivation while idle: true when a background check is to start now. Records the
    // attempt whenever the 600 seconds have passed, also when no check is due by the days.
    bool onDeactivation(const VersionState& state, int64_t nowSec);

    int64_t lastAttemptSec() const { return m_lastAttemptSec; }
    // The program counts its start as an attempt a little under 600 seconds ago, so the first
    // background check comes about a minute into the run, not at the first deactivation.
    void setLastAttempt(int64_t whenSec) { m_lastAttemptSec = whenSec; }

private:
    // No attempt yet in this run: the first deactivation may try.
    int64_t m_lastAttemptSec = 0;
};

}  // namespace zentrel::versioncheck
