/*
 * Reads the user's and the system's base folders from environment variables once, then answers
 * from those stored values which desktop folders an audience uses and whether this process may
 * write the system ones.
 */
#include "setup/InstallEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zentrel::setup {

namespace {

// Unset and empty give the same result, so an empty XDG variable also falls back to the default
// below home.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

InstallEnvironment InstallEnvironment::fromProcess() {
    InstallEnvironment env;
    env.home = variable("HOME");
    env.dataHome = variable("XDG_DATA_HOME");
    if (env.dataHome.empty()) env.dataHome = env.home + "/.local/share";
    env.configHome = variable("XDG_CONFIG_HOME");
    if (env.configHome.empty()) env.configHome = env.home + "/.config";
    env.systemRoot = variable("ZENTREL_SYSTEM_ROOT");
    return env;
}

DesktopFolders InstallEnvironment::folders(Audience audience) const {
    if (audience == Audience::AllUsers) return systemDesktopFolders(systemRoot);
    return userDesktopFolders(dataHome, configHome);
}

bool InstallEnvironment::canInstallForAllUsers() const {
    // The nearest existing folder of each place decides: /usr/share/applications may not
    // exist yet on a minimal system, /usr/share does.
    const DesktopFolders system = folders(Audience::AllUsers);
    // Both places must pass. With /etc/xdg/menus absent, the walk goes up to /etc/xdg and tests
    // that; a relative path that runs out of parents counts as not writable.
    for (const std::string& place : {system.applications, system.mergedMenus}) {
        std::filesystem::path p = place;
        std::error_code ec;
        while (!p.empty() && !std::filesystem::exists(p, ec)) p = p.parent_path();
        if (p.empty() || ::access(p.c_str(), W_OK) != 0) return false;
    }
    return true;
}

}  // namespace zentrel::setup
