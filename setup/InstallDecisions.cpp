/*
 * Works out the folders, launch commands and file texts of an installation from its arguments
 * alone, without reading or writing a file. launchers() builds the desktop entries: it trims the
 * target folder, passes paths through execArgument() and lets entry() assemble the text.
 * menuFileText() then takes such a list and refers to the entries by file name, so names and group
 * must match what is put on disk.
 */
#include "setup/InstallDecisions.h"

#include "setup/SetupFiles.h"

namespace zentrel::setup {

namespace {

// "/opt/zentrel//" becomes "/opt/zentrel", while a lone "/" is kept because the loop stops at one
// character.
std::string trimmedFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Values of a desktop entry's string keys keep to one line.
std::string entryValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            // Doubled so that a backslash followed by an n in the text isn't read back as a line
            // break.
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

// Quotes stay as they are, so the result suits element content but not attribute values.
std::string xmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Only `name` is escaped here. `exec` goes in unchanged, so callers must have quoted its paths
// with execArgument() already.
Launcher entry(const std::string& fileName, const std::string& name, const std::string& exec,
               const std::string& categories, bool terminalIcon = false) {
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + entryValue(name) + "\n";
    text += "Exec=" + exec + "\n";
    text += std::string("Icon=") + (terminalIcon ? "text-x-generic" : IconName) + "\n";
    text += "Terminal=false\n";
    text += "Categories=" + categories + "\n";
    return {fileName, text};
}

}  // namespace

DesktopFolders userDesktopFolders(const std::string& dataHome, const std::string& configHome) {
    return {dataHome + "/applications", dataHome + "/desktop-directories",
            configHome + "/menus/applications-merged", dataHome + "/icons/hicolor"};
}

DesktopFolders systemDesktopFolders(const std::string& systemRoot) {
    const std::string data = systemRoot + "/usr/share";
    return {data + "/applications", data + "/desktop-directories",
            systemRoot + "/etc/xdg/menus/applications-merged", data + "/icons/hicolor"};
}

std::string quotedPath(const std::string& file, const std::string& folder) {
    std::string path = trimmedFolder(folder);
    if (!file.empty()) path += "/" + file;
    if (path.find_first_of(" \t") != std::string::npos) return "\"" + path + "\"";
    return path;
}

std::string silentTarget(const std::string& argument, const std::string& defaultFolder) {
    // Arguments of one or two characters count as no folder, and so do options: "/x" gives the
    // default, "/xy" is taken.
    if (!argument.empty() && argument.front() != '-' && argument.size() > 2) return argument;
    return defaultFolder;
}

std::string defaultInstallFolder(const std::optional<std::string>& previous, Audience audience,
                                 const std::string& home, const std::string& systemRoot) {
    // An earlier installation's folder wins over the audience; an empty one counts as none.
    if (previous && !previous->empty()) return *previous;
    if (audience == Audience::AllUsers) return systemRoot + "/opt/zentrel";
    return home + "/.local/opt/zentrel";
}

bool sameFolder(const std::string& a, const std::string& b) {
    // Compares text only, apart from trailing slashes: "/opt/a/" equals "/opt/a", but "/opt/./a"
    // doesn't, and links aren't resolved.
    return trimmedFolder(a) == trimmedFolder(b);
}

std::vector<std::string> launcherFileNames() {
    // launchers() picks from this list by index, so a changed order would give entries the wrong
    // file names.
    return {"Zenli2.desktop", "Zenli2-help.desktop", "Zenli2-readme.desktop",
            "Zenli2-homepage.desktop", "UnZenli2.desktop"};
}

std::string execArgument(const std::string& value) {
    // Reserved characters force quoting; inside quotes ", `, $ and \ take a backslash, and
    // every % is doubled because Exec lines have field codes.
    bool quote = value.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string out;
    for (char c : value) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        // Done with or without quotes, since % alone doesn't force quoting: "a%b" becomes "a%%b".
        if (c == '%') out += '%';
        out += c;
    }
    // Nothing is left to escape in this case, because a backslash would have forced quoting.
    if (!quote) return out;
    // The desktop file's own string escapes apply on top: a backslash is written twice.
    std::string escaped;
    // A backslash in the value is doubled by the first loop and again here, ending as four. A
    // dollar sign ends up behind two backslashes, which the entry's reader reduces to one before
    // the quoting rules apply.
    for (char c : out) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return "\"" + escaped + "\"";
}

std::vector<Launcher> launchers(const LauncherNames& names, const std::string& targetFolder,
                                const std::string& helpPage, bool readme, bool uninstaller) {
    const std::string folder = trimmedFolder(targetFolder);
    const auto files = launcherFileNames();
    std::vector<Launcher> out;
    out.push_back(entry(files[0], names.product, execArgument(folder + "/" + ProgramFileName),
                        "AudioVideo;Video;Recorder;"));
    std::string help = folder + "/" + HelpFolderName;
    // Without a page the launcher opens the help folder itself.
    if (!helpPage.empty()) help += "/" + helpPage;
    out.push_back(entry(files[1], names.help, "xdg-open " + execArgument(help),
                        "AudioVideo;Video;Recorder;"));
    if (readme) {
        out.push_back(entry(files[2], names.readme,
                            "xdg-open " + execArgument(folder + "/" + ReadmeFileName),
                            "AudioVideo;Video;Recorder;", true));
    }
    if (uninstaller) {
        out.push_back(entry(files[4], names.uninstall,
                            execArgument(folder + "/" + UninstallerFileName),
                            "AudioVideo;Video;Recorder;"));
    }
    return out;
}

std::string directoryFileText(const std::string& product) {
    return "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=" + entryValue(product) +
           "\nIcon=" + IconName + "\n";
}

std::string menuFileText(const std::string& group, const std::vector<Launcher>& launchers) {
    // The document type is the desktop menu format's own, word for word as menu readers expect.
    std::string text =
        "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
        "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n    <Name>" +
        xmlText(group) + "</Name>\n    <Directory>" + DirectoryFileName +
        "</Directory>\n    <Include>\n";
    for (const auto& launcher : launchers) {
        // The group is part of the file name looked up: group "zentrel" lists
        // "zentrel-Zenli2.desktop", so the launcher must be installed with that prefix to appear
        // in the menu.
        text += "      <Filename>" + xmlText(group + "-" + launcher.fileName) + "</Filename>\n";
    }
    text += "    </Include>\n  </Menu>\n</Menu>\n";
    return text;
}

}  // namespace zentrel::setup
