/*
 * Exercises the setup helpers directly in the test process, without starting the installer. Most
 * suites are tables: one row of arguments and the expected result goes through one function, so a
 * new case is a new row. The text and path functions get folders as plain strings that need not
 * exist on disk. The removal and version tests do touch the disk, in a temporary folder made for
 * each test. The copy list and the removal list are also checked against each other, so a change
 * to one has to be followed in the other.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "setup/FileVersion.h"
#include "setup/InstallDecisions.h"
#include "setup/InstalledFiles.h"
#include "setup/SetupFiles.h"

namespace zentrel::setup {
namespace {

namespace fs = std::filesystem;

// Here `name` is the file name put to the matcher, not a label for the row.
struct PatternCase {
    const char* name;
    const char* pattern;
    bool matches;
};

class PatternMatch : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternMatch, MatchesLikeAShellGlob) {
    EXPECT_EQ(matchesPattern(GetParam().name, GetParam().pattern), GetParam().matches)
        << GetParam().name << " against " << GetParam().pattern;
}

// The pattern has to cover the whole name: "18-8000d.wav" fails at its start and "8-x.wav.bak" at
// its end. A star may stand for nothing, as in "8-.wav", and must not settle for the first fit: in
// "a.wav.wav" it has to take "a.wav" for the rest to match.
INSTANTIATE_TEST_SUITE_P(Cases, PatternMatch,
                         ::testing::Values(PatternCase{"8-8000d.wav", "8-*.wav", true},
                                           PatternCase{"18-8000d.wav", "8-*.wav", false},
                                           PatternCase{"16-44100u.wav", "16-*.wav", true},
                                           PatternCase{"8-.wav", "8-*.wav", true},
                                           PatternCase{"8-x.wav.bak", "8-*.wav", false},
                                           PatternCase{"Zenli2", "Zenli2", true},
                                           PatternCase{"Zenli2.ini", "Zenli2", false},
                                           PatternCase{"a.wav.wav", "*.wav", true},
                                           PatternCase{"abc", "a?c", true},
                                           PatternCase{"", "*", true}));

// An empty `file` asks for the folder itself, without a slash at its end.
struct QuoteCase {
    const char* file;
    const char* folder;
    const char* quoted;
};

class QuotedPath : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedPath, QuotesOnlyPathsWithBlanksAndDropsTheTrailingSlash) {
    EXPECT_EQ(quotedPath(GetParam().file, GetParam().folder), GetParam().quoted);
}

// The quotes go around the joined path, whichever part holds the blank, and a tab counts as a
// blank. The slash is dropped before joining, so "/opt/zentrel/" gives no double slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedPath,
    ::testing::Values(QuoteCase{"UnZenli2", "/opt/zentrel", "/opt/zentrel/UnZenli2"},
                      QuoteCase{"UnZenli2", "/opt/zentrel/", "/opt/zentrel/UnZenli2"},
                      QuoteCase{"UnZenli2", "/tmp/with blanks", "\"/tmp/with blanks/UnZenli2\""},
                      QuoteCase{"Un Zenli2", "/opt", "\"/opt/Un Zenli2\""},
                      QuoteCase{"x", "/a\tb", "\"/a\tb/x\""},
                      QuoteCase{"", "/tmp/with blanks/", "\"/tmp/with blanks\""},
                      QuoteCase{"", "/opt/zentrel", "/opt/zentrel"}));

struct TargetCase {
    const char* argument;
    const char* target;
};

class SilentTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(SilentTarget, OnlyALongerNonOptionIsAFolder) {
    EXPECT_EQ(silentTarget(GetParam().argument, "/default"), GetParam().target);
}

// Two characters are too few for a folder: "ab" gives the default while "/ab" is taken. A leading
// dash gives the default at any length, as "-silent" shows. A folder with a blank comes back
// unquoted.
INSTANTIATE_TEST_SUITE_P(Cases, SilentTarget,
                         ::testing::Values(TargetCase{"", "/default"}, TargetCase{"-s", "/default"},
                                           TargetCase{"-silent", "/default"},
                                           TargetCase{"ab", "/default"}, TargetCase{"/ab", "/ab"},
                                           TargetCase{"/tmp/a b", "/tmp/a b"}));

// The last argument is a root put before the system-wide folder; when empty it leaves
// "/opt/zentrel" as it is.
TEST(DefaultInstallFolder, PreviousInstallationFirstThenPerAudience) {
    EXPECT_EQ(defaultInstallFolder(std::string("/srv/z"), Audience::AllUsers, "/home/u", ""),
              "/srv/z");
    EXPECT_EQ(defaultInstallFolder(std::nullopt, Audience::CurrentUser, "/home/u", ""),
              "/home/u/.local/opt/zentrel");
    EXPECT_EQ(defaultInstallFolder(std::nullopt, Audience::AllUsers, "/home/u", ""),
              "/opt/zentrel");
    // An empty previous folder counts as no previous installation, so the default below the root
    // "/r" is used.
    EXPECT_EQ(defaultInstallFolder(std::string(), Audience::AllUsers, "/home/u", "/r"),
              "/r/opt/zentrel");
}

struct ExecCase {
    const char* value;
    const char* exec;
};

class ExecArgument : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecArgument, FollowsTheDesktopEntryQuotingRules) {
    EXPECT_EQ(execArgument(GetParam().value), GetParam().exec);
}

// Read the expected values after C++ unescaping: "/a$b" becomes "/a\\$b" in quotes, with two
// backslashes. Desktop entries are unescaped twice, first as a string value and then as a quoted
// argument, so one backslash would be used up too early. A percent sign is doubled because a
// single one starts a field code, and that alone needs no quotes.
INSTANTIATE_TEST_SUITE_P(Cases, ExecArgument,
                         ::testing::Values(ExecCase{"/opt/zentrel/Zenli2", "/opt/zentrel/Zenli2"},
                                           ExecCase{"/a b/Zenli2", "\"/a b/Zenli2\""},
                                           ExecCase{"/100%/Zenli2", "/100%%/Zenli2"},
                                           ExecCase{"/a$b", "\"/a\\\\$b\""},
                                           ExecCase{"/a\"b", "\"/a\\\\\"b\""}));

TEST(Launchers, ReadmeOnlyWithTheFlagAndNoUninstallerForAPackage) {
    LauncherNames names{"Zentrel", "Zentrel Help", "Read Me", "Home", "Uninstall Zentrel"};
    // The folder has both a blank and a trailing slash, so the Exec lines show that quoting and
    // joining also work inside a launcher.
    auto withAll = launchers(names, "/tmp/a b/", "Screen_Area.html", true, true);
    // This has to be an ASSERT: the indexing below would run past the end of a shorter list.
    ASSERT_EQ(withAll.size(), 4u);
    EXPECT_EQ(withAll[0].fileName, "Zenli2.desktop");
    EXPECT_NE(withAll[0].text.find("Exec=\"/tmp/a b/Zenli2\"\n"), std::string::npos);
    EXPECT_NE(withAll[0].text.find("Name=Zentrel\n"), std::string::npos);
    EXPECT_NE(withAll[1].text.find("Exec=xdg-open \"/tmp/a b/help/Screen_Area.html\"\n"),
              std::string::npos);
    EXPECT_NE(withAll[2].text.find("/tmp/a b/readme.txt"), std::string::npos);
    EXPECT_NE(withAll[3].text.find("Exec=\"/tmp/a b/UnZenli2\"\n"), std::string::npos);

    // Without a help page the help launcher opens the help folder itself. With both flags off, the
    // read-me and uninstall launchers drop out and two remain.
    auto plain = launchers(names, "/opt/zentrel", "", false, false);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[1].fileName, "Zenli2-help.desktop");
    EXPECT_NE(plain[1].text.find("Exec=xdg-open /opt/zentrel/help\n"), std::string::npos);

    // The menu names launchers by desktop file id, in which the subfolder is joined with a dash:
    // Zentrel/Zenli2.desktop becomes Zentrel-Zenli2.desktop.
    const std::string menu = menuFileText("Zentrel", withAll);
    EXPECT_NE(menu.find("<Filename>Zentrel-Zenli2.desktop</Filename>"), std::string::npos);
    EXPECT_NE(menu.find("<Filename>Zentrel-UnZenli2.desktop</Filename>"), std::string::npos);
    EXPECT_NE(menu.find("<Directory>zentrel.directory</Directory>"), std::string::npos);
}

TEST(SetupFileLists, EveryEssentialFileIsCopiedAndRemovedAgain) {
    // What the installer copies must be what the uninstaller removes, or an uninstall leaves
    // files behind.
    for (const SetupFile& file : installFileList()) {
        if (file.kind == SetupFile::Kind::DeleteOnly) continue;
        // The removal patterns match concrete file names, so a folder entry is tried with a
        // made-up page inside it and a pattern entry with a name that fits a sound file.
        std::string probe = file.name;
        if (file.kind == SetupFile::Kind::Folder) probe += "/page.html";
        if (file.kind == SetupFile::Kind::Pattern) probe = "8-8000d.wav";
        bool removed = false;
        for (const std::string& pattern : uninstallPatterns()) {
            removed |= matchesPattern(probe, pattern);
        }
        EXPECT_TRUE(removed) << probe;
    }
}

// An installation folder with the installed files, for the uninstaller's file part.
class InstalledFolder : public ::testing::Test {
protected:
    // Creates ten files, the number the tests below expect from present() and deleteAll(); a file
    // added here changes those counts. The extra parent folder lets a test see that removal stops
    // at the installation folder.
    void SetUp() override {
        folder = temp / "with blanks" / "zentrel";
        fs::create_directories(folder / "help");
        for (const char* name :
             {"Zenli2", "UnZenli2", "ZenRes2.rcc", "libTapmon2.so", "8-8000d.wav", "16-44100u.wav",
              "help/Screen_Area.html", "help/Screen_Area.png", "readme.txt",
              "org.zentrel.Zenli2.Application.xml"}) {
            write(folder / name);
        }
    }
    static void write(const fs::path& file) { std::ofstream(file) << "x"; }

    test::TempFolder temp;
    fs::path folder;
};

// The read-only file must go too: on POSIX, deleting depends on the permissions of the folder, not
// of the file. The parent stays although it is left empty.
TEST_F(InstalledFolder, RemovesEverythingAndTheFolderWhenNothingElseIsThere) {
    ::chmod((folder / "ZenRes2.rcc").c_str(), 0444);
    EXPECT_EQ(InstalledFiles(folder).present().size(), 10u);
    EXPECT_EQ(InstalledFiles(folder).deleteAll(), 10u);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(folder.parent_path()));
}

TEST_F(InstalledFolder, KeepsWhatTheUserAddedAndTheFolderWithIt) {
    write(folder / "my notes.txt");
    write(folder / "help" / "mine.txt");
    fs::create_directory(folder / "Zenli2.ini");  // a folder is never taken for a file
    std::vector<fs::path> kept;
    EXPECT_EQ(InstalledFiles(folder).deleteAll(&kept), 10u);
    // The list stays empty although two added files remain, so it does not report files that are
    // foreign to the installation.
    EXPECT_TRUE(kept.empty());
    EXPECT_TRUE(fs::exists(folder / "my notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "help" / "mine.txt"));
    EXPECT_TRUE(fs::is_directory(folder / "Zenli2.ini"));
    EXPECT_FALSE(fs::exists(folder / "Zenli2"));
    EXPECT_FALSE(fs::exists(folder / "help" / "Screen_Area.html"));
    // A second pass over the remains finds nothing of its own and leaves the count at 0.
    EXPECT_EQ(InstalledFiles(folder).deleteAll(), 0u);
}

// A folder that does not exist gives an empty result, not an exception.
TEST_F(InstalledFolder, AFolderThatWasNeverInstalledHasNothingToRemove) {
    EXPECT_TRUE(InstalledFiles(temp / "never").present().empty());
    EXPECT_EQ(InstalledFiles(temp / "never").deleteAll(), 0u);
}

TEST(FileVersion, ReadsTheMarkerAndSkipsTheBarePrefix) {
    test::TempFolder temp;
    const fs::path file = temp / "Zenli2";
    {
        std::ofstream out(file, std::ios::binary);
        const std::string prefix = FileVersionMarkerPrefix;
        // The filler puts the first prefix at offset 70003, beyond the first 64 KiB, so reading
        // just the head of the file would miss it. That prefix is followed directly by a zero byte
        // and has no version, so the search must go on to the second. The version ends at its zero
        // byte, which keeps "tail" out.
        out << "ELF" << std::string(70000, 'x') << prefix << '\0' << "junk" << prefix
            << "2.01.03.00" << '\0' << "tail";
    }
    EXPECT_EQ(fileVersionString(file.string()), "2.01.03.00");
    // A missing file and a file without a marker both give the empty string.
    EXPECT_EQ(fileVersionString((temp / "missing").string()), "");
    std::ofstream(temp / "plain") << "no marker here";
    EXPECT_EQ(fileVersionString((temp / "plain").string()), "");
    EXPECT_EQ(versionText(2, 0, 0, 0), "2.00.00.00");
}

}  // namespace
}  // namespace zentrel::setup
