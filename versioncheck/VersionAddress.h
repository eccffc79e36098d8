#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zentrel::versioncheck {

// The addresses the version check fetches and opens, and what it refuses. The version file
// comes from the network, so nothing in it may make the program open a local file, run a
// program or run script: links are opened only when they are web addresses.
class VersionAddress {
public:
    // The base address, then the language code of the build (nothing for "EN"), then ".txt".
    static std::string versionFileAddress(std::string_view base, std::string_view languageCode);

    // Only https is fetched; plain http only from this machine (loopback), which tests use.
    static bool isDownloadAllowed(std::string_view address);
    // http or https with a host, and no blanks, control characters or backslashes that a
    // browser or the desktop's opener might read differently.
    static bool isOpenableLink(std::string_view address);

    // The host of an "scheme://[user@]host[:port]/..." address, lower case, without the
    // brackets of an IPv6 address; nothing when the address has no host.
    static std::optional<std::string> host(std::string_view address);
    // The scheme before "://", lower case; nothing when there is none.
    static std::optional<std::string> scheme(std::string_view address);
    static bool isLoopbackHost(std::string_view host);

    // The bar's link: the new-version link when it is longer than 4 characters, else the home
    // page. The dialog's: the link for what it showed (the new-version link when a newer
    // version is out, else the message link), the home page when that is shorter than 8.
    static std::string barLink(std::string_view newVersionLink, std::string_view homePage);
    static std::string dialogLink(bool newerAvailable, std::string_view newVersionLink,
                                  std::string_view messageLink, std::string_view homePage);
};

}  // namespace zentrel::versioncheck
