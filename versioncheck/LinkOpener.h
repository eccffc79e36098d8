#pragma once

#include <functional>
#include <string>

namespace zentrel::versioncheck {

// Hands a web address to the desktop's browser. The bar and the dialog call it only for
// addresses that passed VersionAddress::isOpenableLink, and only when the user clicks.
using LinkOpener = std::function<void(const std::string& address)>;

// The desktop's opener. UI thread.
LinkOpener desktopLinkOpener();

// Opens `address` through `opener` when it is a web address; false (and nothing opened)
// otherwise. UI thread.
bool openLinkIfSafe(const LinkOpener& opener, const std::string& address);

}  // namespace zentrel::versioncheck
