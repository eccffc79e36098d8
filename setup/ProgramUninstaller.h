#pragma once

#include <string>

#include "setup/InstallEnvironment.h"

namespace zentrel {

class RegistryStore;

namespace setup {

// The recorder's side of an uninstallation: the product's launchers, submenu and icon, the
// registry entries of the installation and the program's settings.
// UI thread, during start-up.
class ProgramUninstaller {
public:
    ProgramUninstaller(RegistryStore& store, InstallEnvironment environment, std::string product);

    // Whether anything of an installation is there to remove (an uninstall entry, the
    // installation folder value or a launcher of the product's group).
    bool installed();

    // Removes launchers, submenu, icon and registry entries for both the user and all users.
    // When `programFolder` is the installation folder recorded, the installed files there go
    // too (the running program's own file included: a process may unlink its file), and the
    // automation registration that names the installed program.
    void uninstallProgram(const std::string& programFolder);

    // The registry part: the maker's keys of the product, the installation folder value and
    // the uninstall entry, in both hives.
    void removeRegistryEntries(const std::string& maker, const std::string& product);

private:
    void removeDesktopEntries(Audience audience);
    // The bus's activation file in the user's data folder and the interface document, when
    // they are the registration of the program in `folder`.
    void removeAutomationRegistration(const std::string& folder);

    RegistryStore& m_store;
    InstallEnvironment m_environment;
    std::string m_product;
};

}  // namespace setup
}  // namespace zentrel
