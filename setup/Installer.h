#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "setup/InstallDecisions.h"
#include "setup/InstallEnvironment.h"

namespace zentrel {

class RegistryStore;

namespace setup {

// The installer: copies the program's files from the folder it runs in into the installation
// folder, writes the uninstall entry and the installation folder into the registry, and puts
// the product's submenu, launchers and icon where the desktop finds them.
// Runs on the UI thread during start-up; blocks in its dialogs and message boxes.
class Installer {
public:
    Installer(RegistryStore& store, InstallEnvironment environment, std::string product);

    // The whole installation; `argument` given makes it silent (into that folder, or the default
    // one for an argument that is no folder name). True when it ran to its end.
    bool installProgram(const std::string& sourceFolder,
                        const std::optional<std::string>& argument);

    // The default value of the installation folder key, all users' before the user's.
    static std::optional<std::string> previousFolder(RegistryStore& store);

private:
    // Makes the folder (and its parents); false, after the message, when it cannot be made,
    // is too long or cannot be written.
    bool prepareTarget(const std::string& folder);
    // Copies the list; on a failure deletes what this run created, says so and returns false.
    bool copyFiles(const std::filesystem::path& source, const std::filesystem::path& target,
                   bool* readme);
    void undoCopies();
    void writeRegistry(Audience audience, const std::string& target);
    void writeLaunchers(Audience audience, const std::string& target, bool readme,
                        const std::string& helpPage);
    void startRegistration(const std::string& target);

    RegistryStore& m_store;
    InstallEnvironment m_environment;
    std::string m_product;
    // What this run created, newest last, so a failed copy can take it back.
    std::vector<std::filesystem::path> m_created;
};

}  // namespace setup
}  // namespace zentrel
