/*
 * Moves the version check's state between the profile and memory, and merges a downloaded version
 * file into it. load comes first, since it also records the interval that save later compares
 * against. applyFile changes memory only, so its results reach the profile through a later save.
 * The two addresses and the certificate file are read but not written back.
 */
#include "versioncheck/VersionState.h"

namespace zentrel::versioncheck {

namespace {

int32_t asInt32(uint32_t stored) {
    return static_cast<int32_t>(stored);
}
// The profile holds unsigned integers, so a negative value is kept by its bit pattern: -7 is
// stored as 4294967289 and asInt32 turns it back into -7.
uint32_t asStored(int32_t value) {
    return static_cast<uint32_t>(value);
}

}  // namespace

void VersionState::load(ProfileValues& profile) {
    // Each read passes the field's current value as the fallback, which is how a missing entry
    // leaves the default in place.
    newest.major = profile.readInt(Section, "lvMajor", newest.major);
    newest.minor = profile.readInt(Section, "lvMinor", newest.minor);
    newest.build = profile.readInt(Section, "lvFix", newest.build);
    asked = profile.readInt(Section, "lvAsked", asked ? 1 : 0) != 0;
    checkDays = asInt32(profile.readInt(Section, "VerCheckDays", asStored(checkDays)));
    checkDaysAtStart = checkDays;
    lastVerCheckSec = asInt32(
        profile.readInt(Section, "LastVerCheck", asStored(static_cast<int32_t>(lastVerCheckSec))));
    adEngine = profile.readString(Section, "AdEngine", adEngine);
    newVersionLink = profile.readString(Section, "NewVerURL", newVersionLink);
    message = profile.readString(Section, "Message", message);
    messageLink = profile.readString(Section, "MessageURL", messageLink);
    homePageAddress = profile.readString(Section, "HomePageURL", homePageAddress);
    versionInfoAddress = profile.readString(Section, "VersionInfoURL", versionInfoAddress);
    trustedCertificatesFile =
        profile.readString(Section, "TrustedCertificates", trustedCertificatesFile);
}

bool VersionState::save(ProfileValues& profile) {
    bool ok = true;
    // &= does not short-circuit, so one failed write makes the result false but the remaining
    // values are still attempted.
    ok &= profile.writeInt(Section, "lvMajor", newest.major);
    ok &= profile.writeInt(Section, "lvMinor", newest.minor);
    ok &= profile.writeInt(Section, "lvFix", newest.build);
    ok &= profile.writeInt(Section, "lvAsked", asked ? 1 : 0);
    if (checkDays != checkDaysAtStart) {
        ok &= profile.writeInt(Section, "VerCheckDays", asStored(checkDays));
    }
    ok &=
        profile.writeInt(Section, "LastVerCheck", asStored(static_cast<int32_t>(lastVerCheckSec)));
    ok &= profile.writeString(Section, "AdEngine", adEngine);
    ok &= profile.writeString(Section, "NewVerURL", newVersionLink);
    ok &= profile.writeString(Section, "Message", message);
    ok &= profile.writeString(Section, "MessageURL", messageLink);
    return ok;
}

void VersionState::applyFile(const VersionFileValues& values, int64_t nowSec) {
    lastVerCheckSec = nowSec;
    // A value absent from the file keeps what an earlier check or load left here.
    if (values.version) newest = *values.version;
    if (values.adEngine) adEngine = *values.adEngine;
    if (values.newVersionMessage) newVersionMessage = *values.newVersionMessage;
    if (values.newVersionLink) newVersionLink = *values.newVersionLink;
    if (values.message) message = *values.message;
    if (values.messageLink) messageLink = *values.messageLink;
    // Reset for each applied file, even one that names the same version or none.
    asked = false;
}

}  // namespace zentrel::versioncheck
