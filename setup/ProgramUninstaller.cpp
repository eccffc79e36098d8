#include "setup/ProgramUninstaller.h"

#include <filesystem>
#include <vector>

#include "automation/AutomationRegistration.h"
#include "registry/RegistryStore.h"
#include "setup/InstallDecisions.h"
#include "setup/InstalledFiles.h"
#include "setup/Installer.h"
#include "setup/SetupFiles.h"

namespace zentrel::setup {

namespace fs = std::filesystem;

ProgramUninstaller::ProgramUninstaller(RegistryStore& store, InstallEnvironment environment,
                                       std::string product)
    : m_store(store), m_environment(std::move(environment)), m_product(std::move(product)) {}

bool ProgramUninstaller::installed() {
    const std::string uninstallKey = std::string(UninstallKey) + "\\" + m_product;
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        if (m_store.keyExists(hive, uninstallKey) || m_store.keyExists(hive, InstallFolderKey)) {
            return true;
        }
    }
    for (Audience audience : {Audience::AllUsers, Audience::CurrentUser}) {
        const fs::path group = fs::path(m_environment.folders(audience).applications) / m_product;
        for (const std::string& name : launcherFileNames()) {
            std::error_code ec;
            if (fs::exists(group / name, ec)) return true;
        }
    }
    return false;
}

void ProgramUninstaller::uninstallProgram(const std::string& programFolder) {
    const auto recorded = Installer::previousFolder(m_store);
    for (Audience audience : {Audience::AllUsers, Audience::CurrentUser}) {
        removeDesktopEntries(audience);
    }
    removeRegistryEntries(Maker, m_product);
    // Only the recorded installation is emptied: the same program run from a build or an
    // unpacked archive must not delete its own folder.
    if (recorded && sameFolder(*recorded, programFolder)) {
        removeAutomationRegistration(*recorded);
        InstalledFiles(*recorded).deleteAll();
    }
}

void ProgramUninstaller::removeAutomationRegistration(const std::string& folder) {
    // The installed program's "-regonly" named itself by its resolved path; looked up while
    // the program's file is still there to resolve it.
    const fs::path program = fs::path(folder) / ProgramFileName;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(program, ec);
    std::vector<std::string> paths{program.string()};
    if (!ec && resolved != program) paths.push_back(resolved.string());
    automation::removeRegistration(automation::userRegistrationFiles(), paths);
}

void ProgramUninstaller::removeDesktopEntries(Audience audience) {
    const DesktopFolders folders = m_environment.folders(audience);
    const fs::path group = fs::path(folders.applications) / m_product;
    std::error_code ec;
    for (const std::string& name : launcherFileNames()) fs::remove(group / name, ec);
    fs::remove(group, ec);  // only when empty: a launcher the user added keeps it
    fs::remove(fs::path(folders.mergedMenus) / MenuFileName, ec);
    fs::remove(fs::path(folders.directories) / DirectoryFileName, ec);
    for (fs::directory_iterator it(folders.icons, ec), end; !ec && it != end; it.increment(ec)) {
        fs::remove(it->path() / "apps" / (std::string(IconName) + ".png"), ec);
    }
}

void ProgramUninstaller::removeRegistryEntries(const std::string& maker,
                                               const std::string& product) {
    const std::string makerKey = "SOFTWARE\\" + maker;
    const std::string productKey = makerKey + "\\" + product;
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        // The product's keys with everything below them (the user's settings among them).
        m_store.deleteKey(hive, productKey);
        // The installer's own entries; the folder value sits under the program's name.
        m_store.deleteKey(hive, InstallFolderKey);
        m_store.deleteKey(hive, std::string(UninstallKey) + "\\" + product);
        if (m_store.keyExists(hive, makerKey) && m_store.subkeyNames(hive, makerKey).empty() &&
            m_store.valueNames(hive, makerKey).empty()) {
            m_store.deleteKey(hive, makerKey);
        }
        m_store.save(hive);
    }
}

}  // namespace zentrel::setup
