#pragma once

#include <cstdint>
#include <string>

#include "versioncheck/ProfileValues.h"
#include "versioncheck/VersionFile.h"
#include "versioncheck/VersionNumber.h"

namespace zentrel::versioncheck {

// What the version check knows: the running version, the newest one named by the last
// successful check with its messages and links, the user's choices, and the two addresses it
// works with. One instance for the program, owned and changed on the UI thread only (a check in
// the background hands its file to the UI thread before anything here changes).
struct VersionState {
    static constexpr const char* Section = "Vcheck";
    // Placeholders under the maker's domain; the profile holds the real ones.
    static constexpr const char* DefaultVersionInfoAddress =
        "https://morvanix.example.com/zentrel/version";
    static constexpr const char* DefaultHomePageAddress = "https://morvanix.example.com/zentrel/";
    static constexpr int32_t DefaultCheckDays = 7;
    static constexpr int32_t MaxCheckDays = 365;

    VersionNumber running;
    int32_t runningBeta = 0;  // 0: a release

    VersionNumber newest;
    bool asked = false;  // the user closed the version bar for this newest version
    // 0: no automatic check; negative: the dialog does not offer the interval.
    int32_t checkDays = DefaultCheckDays;
    int32_t checkDaysAtStart = DefaultCheckDays;
    int64_t lastVerCheckSec = 0;  // seconds since 1970, stored as a 32-bit int
    std::string adEngine;
    std::string newVersionMessage;  // not stored
    std::string newVersionLink;
    std::string message;
    std::string messageLink;
    std::string homePageAddress = DefaultHomePageAddress;
    std::string versionInfoAddress = DefaultVersionInfoAddress;
    // A certificate file whose authorities alone are trusted for the download; empty: the
    // system's store.
    std::string trustedCertificatesFile;

    bool newerAvailable() const { return newest.isNewerThan(running); }

    // Reads the values once at start-up; missing ones keep the defaults.
    void load(ProfileValues& profile);
    // Writes the values a check or the user changed; the interval only when it is no longer
    // the one read at start-up. False when one of them could not be written.
    bool save(ProfileValues& profile);

    // A downloaded file read: its values, the check's time, and the bar may show again.
    void applyFile(const VersionFileValues& values, int64_t nowSec);
};

}  // namespace zentrel::versioncheck
