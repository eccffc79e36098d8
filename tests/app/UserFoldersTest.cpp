/*
 * Checks where the documents folder is looked for, and that a settings reset uses it. The fixture
 * points HOME at a temporary folder and clears XDG_CONFIG_HOME, so the machine's real
 * configuration plays no part; cases then add a user-dirs.dirs file and folders. documentsFolder
 * tries the configured folder, then Documents, then the home folder itself, and passes over those
 * that do not exist.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "TempFolder.h"
#include "app/RecordingSettings.h"
#include "app/UserFolders.h"

using namespace zentrel;
namespace fs = std::filesystem;

namespace {

// Each case runs in its own process (one CTest test per case), so changing
// HOME here reaches no other test.
struct UserFoldersFixture : ::testing::Test {
    zentrel::test::TempFolder dir;
    fs::path home = dir / "home";
    UserFoldersFixture() {
        fs::create_directories(home / ".config");
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // The comment and the desktop entry come first, so a reader that took the first path in the
    // file would give the wrong folder.
    void userDirs(const std::string& documents) {
        zentrel::test::writeFile(home / ".config" / "user-dirs.dirs",
                                 "# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                 "XDG_DOCUMENTS_DIR=\"" +
                                     documents + "\"\n");
    }
};

TEST_F(UserFoldersFixture, TheXdgDocumentsFolderCountsWhenItExists) {
    userDirs("$HOME/Dokumente");
    fs::create_directories(home / "Dokumente");
    fs::create_directories(home / "Documents");
    EXPECT_EQ(documentsFolder(), (home / "Dokumente").string());
}

TEST_F(UserFoldersFixture, AMissingFolderFallsBackToDocumentsThenHome) {
    userDirs("$HOME/Dokumente");
    // The configured folder is named but never created here, so the name alone must not be enough.
    EXPECT_EQ(documentsFolder(), home.string());
    fs::create_directories(home / "Documents");
    EXPECT_EQ(documentsFolder(), (home / "Documents").string());
}

TEST_F(UserFoldersFixture, AnAbsoluteFolderAndAnotherConfigFolderAreRead) {
    fs::path config = dir / "config";
    fs::create_directories(config);
    fs::create_directories(dir / "docs");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    zentrel::test::writeFile(config / "user-dirs.dirs",
                             "XDG_DOCUMENTS_DIR=\"" + (dir / "docs").string() + "\"\n");
    EXPECT_EQ(documentsFolder(), (dir / "docs").string());
}

TEST_F(UserFoldersFixture, AResetNamesTheClipInTheDocumentsFolderAndMovesThere) {
    fs::create_directories(home / "Documents");
    RecordingSettings s;
    s.resetToDefaults();
    EXPECT_EQ(s.AVIFileName, (home / "Documents" / "clip.avi").string());
    // A reset also changes the working directory, which belongs to the whole process and so would
    // reach other tests sharing it.
    EXPECT_EQ(fs::current_path(), home / "Documents");
}

}  // namespace
