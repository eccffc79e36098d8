#include "setup/InstalledFiles.h"

#include <algorithm>

#include "setup/SetupFiles.h"

namespace zentrel::setup {

namespace fs = std::filesystem;

std::vector<fs::path> InstalledFiles::present() const {
    std::vector<fs::path> found;
    for (const std::string& pattern : uninstallPatterns()) {
        const auto slash = pattern.rfind('/');
        const fs::path dir =
            slash == std::string::npos ? m_folder : m_folder / pattern.substr(0, slash);
        const std::string namePattern =
            slash == std::string::npos ? pattern : pattern.substr(slash + 1);
        std::error_code ec;
        std::vector<fs::path> matches;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            // Only plain files (and links) are ours to delete; a folder of that name is not.
            if (it->is_directory(typeError)) continue;
            if (matchesPattern(it->path().filename().string(), namePattern)) {
                matches.push_back(it->path());
            }
        }
        std::sort(matches.begin(), matches.end());
        for (auto& match : matches) {
            if (std::find(found.begin(), found.end(), match) == found.end()) found.push_back(match);
        }
    }
    return found;
}

size_t InstalledFiles::deleteAll(std::vector<fs::path>* kept) const {
    size_t deleted = 0;
    for (const fs::path& file : present()) {
        std::error_code ec;
        // A read-only file goes as well: deleting needs the folder's rights, not the file's,
        // but a read-only file is plainly one the user expects gone with the rest.
        if (fs::remove(file, ec)) {
            ++deleted;
        } else if (kept) {
            kept->push_back(file);
        }
    }
    for (const std::string& folder : uninstallFolders()) {
        std::error_code ec;
        if (fs::is_empty(m_folder / folder, ec)) fs::remove(m_folder / folder, ec);
    }
    std::error_code ec;
    if (fs::is_empty(m_folder, ec)) fs::remove(m_folder, ec);
    return deleted;
}

}  // namespace zentrel::setup
