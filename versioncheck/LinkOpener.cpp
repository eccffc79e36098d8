/*
 * Supplies the desktop's link opener and puts two checks in front of whichever opener is used.
 */
#include "versioncheck/LinkOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "versioncheck/VersionAddress.h"

namespace zentrel::versioncheck {

LinkOpener desktopLinkOpener() {
    return [](const std::string& address) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
    };
}

bool openLinkIfSafe(const LinkOpener& opener, const std::string& address) {
    // Calling an empty std::function would throw, so a missing opener counts as a refusal.
    if (!opener || !VersionAddress::isOpenableLink(address)) return false;
    // Qt must read the address as the same web address the check accepted.
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    // QUrl lowers the scheme's case, so "HTTP" matches too.
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") ||
        url.host().isEmpty()) {
        return false;
    }
    opener(address);
    return true;
}

}  // namespace zentrel::versioncheck
