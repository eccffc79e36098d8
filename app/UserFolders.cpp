/*
 * Looks for the documents folder by trying candidates in turn, and starts afresh on each call
 * since nothing is cached. A configured or conventional folder must exist as a directory to be
 * chosen; the home folder is returned unchecked.
 */
#include "app/UserFolders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zentrel {

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Reads XDG_DOCUMENTS_DIR="$HOME/..." from user-dirs.dirs, the file the
// desktop's own folder tools write; "$HOME/" is the only expansion it uses.
std::string documentsFromUserDirs(const std::string& home) {
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty()) config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        // The first matching line decides: an unquoted value ends the search, and the caller falls
        // back.
        if (value.size() < 2 || value.front() != '"') return "";
        size_t close = value.find('"', 1);
        if (close == std::string::npos) return "";
        value = value.substr(1, close - 1);
        // Only the five characters of $HOME go, so the slash stays: $HOME/Papers under /home/u
        // becomes /home/u/Papers.
        if (value.starts_with("$HOME")) value = home + value.substr(5);
        return value.starts_with("/") ? value : "";
    }
    return "";
}

}  // namespace

std::string documentsFolder() {
    std::string home = env("HOME");
    if (home.empty()) return "";
    std::error_code ec;
    std::string fromUserDirs = documentsFromUserDirs(home);
    // Passing ec makes a failed check count as false instead of throwing.
    if (!fromUserDirs.empty() && fs::is_directory(fromUserDirs, ec)) return fromUserDirs;
    std::string documents = home + "/Documents";
    if (fs::is_directory(documents, ec)) return documents;
    return home;
}

}  // namespace zentrel
