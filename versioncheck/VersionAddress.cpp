/*
 * Builds the version file's address, splits addresses into scheme and host, and decides which may
 * be fetched or opened. host() relies on scheme(), isOpenableLink() on both, and
 * isDownloadAllowed() starts from isOpenableLink() and narrows it to https or loopback. Results
 * depend on the arguments alone; no state is kept between calls.
 */
#include "versioncheck/VersionAddress.h"

#include <algorithm>
#include <cctype>

namespace zentrel::versioncheck {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isDottedLoopback(std::string_view host) {
    // 127.0.0.0/8 written as four decimal parts.
    int parts = 0;
    // The loop runs while `at` is at most the size, so a trailing dot, as in "127.0.0.1.", still
    // yields an empty last part and is refused.
    size_t at = 0;
    std::string first;
    while (at <= host.size()) {
        size_t dot = host.find('.', at);
        std::string_view part =
            host.substr(at, dot == std::string_view::npos ? host.size() - at : dot - at);
        // At most three digits also keep std::stoi below far from overflow.
        if (part.empty() || part.size() > 3) return false;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
        }
        if (std::stoi(std::string(part)) > 255) return false;
        if (parts == 0) first = part;
        ++parts;
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    return parts == 4 && first == "127";
}

}  // namespace

std::string VersionAddress::versionFileAddress(std::string_view base,
                                               std::string_view languageCode) {
    std::string address(base);
    // With the base "ver", "DE" gives "verDE.txt" and "EN" gives "ver.txt".
    if (languageCode != "EN") address += languageCode;
    address += ".txt";
    return address;
}

std::optional<std::string> VersionAddress::scheme(std::string_view address) {
    size_t colon = address.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (char c : address.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    return lower(address.substr(0, colon));
}

std::optional<std::string> VersionAddress::host(std::string_view address) {
    size_t colon = address.find("://");
    if (!scheme(address)) return std::nullopt;
    // scheme() has succeeded, so "://" was found and skipping its three characters stays inside
    // the address.
    std::string_view rest = address.substr(colon + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    std::string_view name;
    // An IPv6 address has colons of its own, so its end is the bracket; elsewhere the first colon
    // starts the port.
    if (authority.starts_with('[')) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        name = authority.substr(1, close - 1);
    } else {
        name = authority.substr(0, authority.find(':'));
    }
    if (name.empty()) return std::nullopt;
    return lower(name);
}

bool VersionAddress::isLoopbackHost(std::string_view host) {
    return host == "localhost" || host == "::1" || isDottedLoopback(host);
}

bool VersionAddress::isDownloadAllowed(std::string_view address) {
    // This must come first: it guarantees a scheme and a host, so the optionals below can be
    // dereferenced.
    if (!isOpenableLink(address)) return false;
    if (*scheme(address) == "https") return true;
    return isLoopbackHost(*host(address));
}

bool VersionAddress::isOpenableLink(std::string_view address) {
    for (char c : address) {
        // A backslash reads as a slash to some parsers and as text to others, so the host
        // two readers see could differ.
        if (static_cast<unsigned char>(c) <= 32 || c == 127 || c == '\\') return false;
    }
    auto kind = scheme(address);
    if (!kind || (*kind != "http" && *kind != "https")) return false;
    return host(address).has_value();
}

std::string VersionAddress::barLink(std::string_view newVersionLink, std::string_view homePage) {
    return std::string(newVersionLink.size() > 4 ? newVersionLink : homePage);
}

std::string VersionAddress::dialogLink(bool newerAvailable, std::string_view newVersionLink,
                                       std::string_view messageLink, std::string_view homePage) {
    std::string_view link = newerAvailable ? newVersionLink : messageLink;
    return std::string(link.size() < 8 ? homePage : link);
}

}  // namespace zentrel::versioncheck
