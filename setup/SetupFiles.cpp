/*
 * Supplies the fixed tables behind copying in and deleting, plus the name matcher for their
 * wildcards. Each table is a function-local static, built on the first call and handed out by
 * const reference, so callers share one list. The two tables are kept by hand and differ, so a new
 * file usually needs an entry in both.
 */
#include "setup/SetupFiles.h"

namespace zentrel::setup {

const std::vector<SetupFile>& installFileList() {
    using Kind = SetupFile::Kind;
    static const std::vector<SetupFile> files = {
        {"file_id.diz", Kind::File, false},
        {ReadmeFileName, Kind::File, false},
        {AgreementFileName, Kind::File, false},
        {UninstallerFileName, Kind::File, false},
        {"HomePage.url", Kind::File, false},
        {ProgramFileName, Kind::File, true},
        // The help pages stand for the compiled help file.
        {HelpFolderName, Kind::Folder, true},
        {"ZenRes2.rcc", Kind::File, true},
        {"Zenli2.exe.manifest", Kind::File, false},
        {"libZnHelper.so", Kind::DeleteOnly, false},
        {"libTapmon2.so", Kind::File, true},
        {"Zenli2.cnt", Kind::File, false},
        {OptionsFileName, Kind::File, false},
        // The automation interface description stands for the type library.
        {"org.zentrel.Zenli2.Application.xml", Kind::File, false},
        {"*.wav", Kind::Pattern, false},
    };
    return files;
}

// The sound patterns are narrower than the "*.wav" that is copied: a file such as "my.wav" matches
// neither "8-*.wav" nor "16-*.wav".
const std::vector<std::string>& uninstallPatterns() {
    static const std::vector<std::string> patterns = {
        ProgramFileName,
        "Zenli2.exe.manifest",
        UninstallerFileName,
        "Setup",
        "ZenRes2.rcc",
        "libTapmon2.so",
        "file_id.diz",
        "8-*.wav",
        "16-*.wav",
        "help/*.html",
        "help/*.png",  // the pictures of the help pages
        "Zenli2.hlp",
        "Zenli2.cnt",
        "Zenli2.gid",
        OptionsFileName,
        "org.zentrel.Zenli2.Application.xml",
        "setup.sh",
        ReadmeFileName,
        AgreementFileName,
        "HomePage.url",
    };
    return patterns;
}

const std::vector<std::string>& uninstallFolders() {
    static const std::vector<std::string> folders = {HelpFolderName};
    return folders;
}

// With "a.b.wav" and "*.wav", the first dot matches but 'b' is not 'w', so the star takes in one
// more character and the match resumes until the second dot fits.
bool matchesPattern(std::string_view name, std::string_view pattern) {
    // Iterative glob with one back-tracking point: the last '*' seen.
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for nothing; starN marks where its run ends.
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left over match an empty run, while any other remaining pattern character means the
    // name was too short.
    return p == pattern.size();
}

}  // namespace zentrel::setup
