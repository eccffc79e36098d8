#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "versioncheck/VersionNumber.h"

namespace zentrel::versioncheck {

// What one downloaded version file says. A key that the file does not carry stays empty, and
// the stored value it would have set is kept.
struct VersionFileValues {
    std::optional<VersionNumber> version;
    std::optional<std::string> adEngine;
    std::optional<std::string> newVersionMessage;
    std::optional<std::string> newVersionLink;
    std::optional<std::string> message;
    std::optional<std::string> messageLink;
};

// The version file: plain text, one "Key: value" per line; unknown lines are ignored.
class VersionFile {
public:
    // A line is read in pieces of at most this many characters; the rest of a longer line is
    // read as a line of its own.
    static constexpr size_t MaxLineChars = 254;

    // The lines as read: split at line feeds and into pieces of MaxLineChars, each trimmed of
    // leading and trailing bytes up to 32 (bytes of 128 and above are text, never trimmed).
    static std::vector<std::string> readLines(std::string_view text);

    static VersionFileValues parse(std::string_view text);

    // "2 10 5": three unsigned decimal numbers separated by blanks; anything after the third is
    // ignored. Nothing when fewer than three numbers are there or one does not fit 32 bits.
    static std::optional<VersionNumber> parseVersion(std::string_view text);
};

}  // namespace zentrel::versioncheck
