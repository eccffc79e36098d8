#pragma once

#include <QString>
#include <atomic>
#include <cstdint>

#include "versioncheck/FetchOutcome.h"

namespace zentrel::versioncheck {

// Fetches the version file through Qt Network: https with the certificate checked (plain http
// only from a loopback address), always a fresh copy from the server, at most SizeLimitBytes,
// kept in the user's cache folder while it is read and deleted afterwards.
//
// Runs on whatever thread calls fetch(), with an event loop of its own, and touches no widgets:
// the background check calls it on its worker thread, the version-check dialog on the UI thread.
class VersionDownloader {
public:
    static constexpr int64_t SizeLimitBytes = 64 * 1024;
    static constexpr int DefaultTimeoutMs = 30000;

    struct Request {
        QString address;
        // A PEM file whose certificate authorities alone are trusted; empty: the system's.
        QString trustedCertificatesFile;
        // Where the file is kept while it is read; empty: "Zentrel" in the XDG cache folder.
        QString cacheFolder;
        int timeoutMs = DefaultTimeoutMs;
        // Set from another thread to give up (the program is ending).
        const std::atomic<bool>* cancel = nullptr;
    };

    // Any thread. True when Qt Network can make TLS connections here; asked once per process.
    static bool tlsAvailable();
    // UI thread. True when the system says the machine is offline; unknown counts as online.
    static bool systemOffline();

    static FetchOutcome fetch(const Request& request);
};

}  // namespace zentrel::versioncheck
