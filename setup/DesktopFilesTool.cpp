// Writes the desktop files of an installed tree: the launchers of the program and its help,
// and the bus activation file of the automation server, each naming the program where the
// tree will live. Prints every file written, one per line, for the install manifest.
//
//   zentrel-desktop-files <root> <prefix> <program folder below prefix> <strings file>
//
// <root> is where the tree is put together now (DESTDIR + prefix), <prefix> where it will run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "automation/AutomationRegistration.h"
#include "setup/InstallDecisions.h"
#include "setup/SetupFiles.h"

namespace fs = std::filesystem;
using namespace zentrel;

namespace {

std::map<int, std::string> readStrings(const std::string& file) {
    std::map<int, std::string> strings;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        try {
            strings[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
        } catch (const std::exception&) {
        }
    }
    return strings;
}

bool write(const fs::path& file, const std::string& text) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "zentrel-desktop-files: cannot write %s\n", file.c_str());
        return false;
    }
    std::printf("%s\n", file.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: zentrel-desktop-files ROOT PREFIX PROGRAM_FOLDER STRINGS_FILE\n");
        return 2;
    }
    const fs::path root = argv[1];
    const std::string prefix = argv[2];
    const std::string programFolder = prefix + "/" + argv[3];
    auto strings = readStrings(argv[4]);
    setup::LauncherNames names{strings[148], strings[158], strings[159], strings[160],
                               strings[161]};
    if (names.product.empty()) names.product = "Zentrel";
    // A packaged tree has no uninstaller item (the package manager removes it) and no readme.
    std::string helpPage;
    const fs::path help = root / argv[3] / setup::HelpFolderName;
    std::error_code ec;
    for (fs::directory_iterator it(help, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (setup::matchesPattern(name, "*.html") && (helpPage.empty() || name < helpPage)) {
            helpPage = name;
        }
    }
    bool ok = true;
    for (const auto& launcher : setup::launchers(names, programFolder, helpPage, false, false)) {
        ok &= write(root / "share/applications" / ("zentrel-" + launcher.fileName), launcher.text);
    }
    ok &= write(root / "share/dbus-1/services/org.zentrel.Zenli2.service",
                automation::serviceFileText(programFolder + "/" + setup::ProgramFileName));
    return ok ? 0 : 1;
}
