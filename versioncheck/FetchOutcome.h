#pragma once

#include <string>

namespace zentrel::versioncheck {

// What fetching the version file came to.
struct FetchOutcome {
    enum class Kind {
        // No attempt or no file: no TLS, offline, an address refused, a failed download
        // (no server, an error status, a certificate not trusted, a file over the limit).
        // Nothing changes.
        NotFetched = 1,
        // The file arrived but could not be kept or read back from the cache: the attempt
        // counts as a check that failed, so the next automatic one waits its interval.
        Unreadable,
        Fetched,
    };
    Kind kind = Kind::NotFetched;
    std::string text;    // the file, when fetched
    std::string reason;  // why not, for the log of a test or a developer
};

}  // namespace zentrel::versioncheck
