/*
 * Decides from the state and the clock when to show the bar or start a check, remembering only the
 * last attempt.
 */
#include "versioncheck/CheckSchedule.h"

namespace zentrel::versioncheck {

bool CheckSchedule::barDue(const VersionState& state, bool barOpen) {
    return !barOpen && !state.asked && state.newerAvailable();
}

bool CheckSchedule::onDeactivation(const VersionState& state, int64_t nowSec) {
    if (state.checkDays <= 0) return false;
    const int64_t sinceAttempt = nowSec >= m_lastAttemptSec ? nowSec - m_lastAttemptSec : 0;
    if (sinceAttempt <= MinAttemptGapSec) return false;
    m_lastAttemptSec = nowSec;
    // Distance counts both ways: with 7 days set, a check dated 8 days ahead is also due.
    int64_t sinceCheck = nowSec - state.lastVerCheckSec;
    if (sinceCheck < 0) sinceCheck = -sinceCheck;
    return sinceCheck > int64_t{state.checkDays} * SecondsPerDay;
}

}  // namespace zentrel::versioncheck
