// The help pages as the build puts them beside the program: every link and picture a page
// names is there, and every page the Help command can open exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path HelpFolder = fs::path(ZENTREL_BIN_DIR) / "help";

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HelpPages, EveryLinkAndPictureIsThere) {
    ASSERT_TRUE(fs::is_directory(HelpFolder)) << HelpFolder;
    const std::regex reference(R"re((?:href|src)="([^"#:]+)")re");
    int pictures = 0;
    for (const auto& entry : fs::directory_iterator(HelpFolder)) {
        if (entry.path().extension() != ".html") continue;
        const std::string page = readText(entry.path());
        for (std::sregex_iterator it(page.begin(), page.end(), reference), end; it != end; ++it) {
            const std::string target = (*it)[1];
            EXPECT_TRUE(fs::exists(HelpFolder / target))
                << entry.path().filename() << " names " << target;
            if (fs::path(target).extension() == ".png") ++pictures;
        }
    }
    EXPECT_GE(pictures, 5) << "each option tab's page shows the tab";
}

TEST(HelpPages, EveryPageTheWindowOpensExists) {
    for (const char* page : {"Screen_Area", "Hot_Keys", "AVI_File_Options", "Sound_Parameters",
                             "Other_Options", "Note_Settings", "Performance_Tips"}) {
        EXPECT_TRUE(fs::exists(HelpFolder / (std::string(page) + ".html"))) << page;
    }
}

}  // namespace
