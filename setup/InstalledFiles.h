#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zentrel::setup {

// The uninstaller's file part: every file of the installation folder matching the uninstall
// patterns, in their order, and then the folders the installer made, when they are empty.
// Files the user put there are not touched, and then the folder stays too.
// Any thread; plain file system work.
class InstalledFiles {
public:
    explicit InstalledFiles(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    // The installed files present now, in deletion order.
    std::vector<std::filesystem::path> present() const;

    // Deletes them (read-only ones too), then the empty installer-made subfolders and the
    // folder itself when empty. Returns how many files were deleted; the ones that could not be
    // deleted are added to `kept` when given.
    size_t deleteAll(std::vector<std::filesystem::path>* kept = nullptr) const;

private:
    std::filesystem::path m_folder;
};

}  // namespace zentrel::setup
