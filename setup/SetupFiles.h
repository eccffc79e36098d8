#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zentrel::setup {

// One entry of what the installer copies from the distribution's folder into the installation
// folder, in copy order.
struct SetupFile {
    enum class Kind {
        File = 1,    // one file
        Folder,      // a folder copied whole (the help pages)
        Pattern,     // every file of the folder matching the name (the click sounds)
        DeleteOnly,  // nothing is copied; a file of this name left in the target is deleted
    };
    std::string name;
    Kind kind = Kind::File;
    // Without an essential file the installation is incomplete and the user is told so.
    bool essential = false;
};

// The installer's list. Names of files that exist only in the Windows distribution (its
// manifest, its help contents file) stay in the list: they are never in our source folder and
// are skipped like any missing file.
const std::vector<SetupFile>& installFileList();

// The file name patterns the uninstaller deletes from the installation folder, in order; a
// pattern with a '/' reaches into a subfolder ("help/*.html"), which is removed when it is empty
// afterwards.
const std::vector<std::string>& uninstallPatterns();

// Subfolders the installer may have made, removed (when empty) after the patterns.
const std::vector<std::string>& uninstallFolders();

// '*' matches any run of characters, '?' one character; everything else matches itself.
bool matchesPattern(std::string_view name, std::string_view pattern);

constexpr const char* ProgramFileName = "Zenli2";
constexpr const char* UninstallerFileName = "UnZenli2";
constexpr const char* HelpFolderName = "help";
constexpr const char* ReadmeFileName = "readme.txt";
constexpr const char* AgreementFileName = "agreement.txt";
constexpr const char* OptionsFileName = "Zenli2.ini";

}  // namespace zentrel::setup
