#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zentrel::setup {

// Who an installation is for: it picks the menu folders and the registry hive.
enum class Audience { CurrentUser = 1, AllUsers };

// Where the desktop finds launchers, menus and icons for one audience (XDG base folders).
struct DesktopFolders {
    std::string applications;  // <data>/applications: the launchers' folder ("Programs")
    std::string directories;   // <data>/desktop-directories: the submenu's description
    std::string mergedMenus;   // <config>/menus/applications-merged: the submenu itself
    std::string icons;         // <data>/icons/hicolor
};

// The folders for one user below its data and config folders, and for all users below
// `systemRoot` (empty for the real system: /usr/share and /etc/xdg).
DesktopFolders userDesktopFolders(const std::string& dataHome, const std::string& configHome);
DesktopFolders systemDesktopFolders(const std::string& systemRoot);

// The registry entries the installer writes. The uninstall entry is "<UninstallKey>\<product>";
// the installation folder is the default value of InstallFolderKey.
constexpr const char* UninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* InstallFolderKey = "SOFTWARE\\Morvanix\\Zenli2";
constexpr const char* Maker = "Morvanix";

// folder + "/" + file, in double quotes when either contains a blank or a tab; an empty file
// names the folder itself (no trailing slash).
std::string quotedPath(const std::string& file, const std::string& folder);

// The target of a silent installation: `argument` when it does not begin with '-' and is
// longer than 2 characters, else the default folder.
std::string silentTarget(const std::string& argument, const std::string& defaultFolder);

// The proposed installation folder: a previous installation's, else ~/.local/opt/zentrel for
// one user and /opt/zentrel (below systemRoot) for all users.
std::string defaultInstallFolder(const std::optional<std::string>& previous, Audience audience,
                                 const std::string& home, const std::string& systemRoot);

// Whether two folders are the same place, as written (trailing slashes ignored).
bool sameFolder(const std::string& a, const std::string& b);

// Folder names longer than this are refused before anything is copied.
constexpr size_t MaxFolderLength = 260;

// A .desktop launcher of the product's submenu: its file name in the group folder and text.
struct Launcher {
    std::string fileName;
    std::string text;
};

// The texts the launchers and the submenu show.
struct LauncherNames {
    std::string product;    // the program's item and the submenu
    std::string help;       // the help item
    std::string readme;     // the readme item
    std::string homePage;   // no launcher; its file is removed when found
    std::string uninstall;  // the uninstaller's item
};

// The launcher file names, in the group folder, that an uninstall removes.
std::vector<std::string> launcherFileNames();

// The launchers for an installation in `targetFolder`: the program, its help (the first page
// `helpPage`, when there is one), the readme (only with `readme`) and the uninstaller.
std::vector<Launcher> launchers(const LauncherNames& names, const std::string& targetFolder,
                                const std::string& helpPage, bool readme, bool uninstaller);

// The icon name in the hicolor theme, and the submenu's file names.
constexpr const char* IconName = "zentrel";
constexpr const char* DirectoryFileName = "zentrel.directory";
constexpr const char* MenuFileName = "zentrel.menu";

// The submenu's description (.directory) and the merged menu that gathers the group folder's
// launchers (their ids are "<group>-<file>") under it.
std::string directoryFileText(const std::string& product);
std::string menuFileText(const std::string& group, const std::vector<Launcher>& launchers);

// A value of an Exec line: quoted by the desktop entry rules when it needs to be.
std::string execArgument(const std::string& value);

}  // namespace zentrel::setup
