#pragma once

#include <string>

#include "setup/InstallDecisions.h"

namespace zentrel::setup {

// The places an installation touches outside its own folder, read from the process's
// environment: the user's home and XDG data and config folders, and the system's folders for
// all users (below $ZENTREL_SYSTEM_ROOT when that is set, so tests never touch the real ones).
struct InstallEnvironment {
    std::string home;
    std::string dataHome;
    std::string configHome;
    std::string systemRoot;

    static InstallEnvironment fromProcess();
    DesktopFolders folders(Audience audience) const;
    // All users' menus live in system folders: without the rights to write there (root),
    // an installation for all users cannot be made.
    bool canInstallForAllUsers() const;
};

}  // namespace zentrel::setup
