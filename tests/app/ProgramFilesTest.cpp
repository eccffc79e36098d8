/*
 * Checks how a program path is split and how the home page address is read from a small shortcut
 * file written to a temporary folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "app/ProgramFiles.h"

using namespace zentrel;

namespace {

TEST(ProgramFiles, NamesComeFromThePath) {
    // The directory keeps its trailing slash, so a file name can be appended directly.
    EXPECT_EQ(directoryOf("/opt/zentrel/Zenli2"), "/opt/zentrel/");
    EXPECT_EQ(baseNameOf("/opt/zentrel/Zenli2"), "Zenli2");
    EXPECT_EQ(baseNameOf("/opt/zentrel/Zenli2.bin"), "Zenli2");
    EXPECT_FALSE(programFilePath().empty());
}

TEST(ProgramFiles, TheHomePageComesFromTheFirstUrlLine) {
    zentrel::test::TempFolder dir;
    auto file = dir / "HomePage.url";
    // The file is not written yet: a missing file gives no value.
    EXPECT_FALSE(readUrlFile(file.string()));
    zentrel::test::writeFile(file,
                             "[InternetShortcut]\r\n  \tURL=https://a.example/x \r\nURL=b\r\n");
    EXPECT_EQ(readUrlFile(file.string()), "https://a.example/x");
    // The key is matched with regard to case, so "url=" does not count.
    zentrel::test::writeFile(file, "[InternetShortcut]\r\nurl=lower\r\n");
    EXPECT_FALSE(readUrlFile(file.string()));
}

}  // namespace
