#include <gtest/gtest.h>

#include <sstream>

#include "app/CommandLineHelp.h"

namespace zentrel {
namespace {

TEST(CommandLineHelp, RecognisedOnlyAsTheWholeArgument) {
    EXPECT_EQ(CommandLineHelp::requestOf("--help"), CommandLineHelp::Request::Help);
    EXPECT_EQ(CommandLineHelp::requestOf("-?"), CommandLineHelp::Request::Help);
    EXPECT_EQ(CommandLineHelp::requestOf("--version"), CommandLineHelp::Request::Version);
    for (const char* arg : {"-help", "-h", "--helpme", "-??", "-version", "--Version", ""}) {
        EXPECT_EQ(CommandLineHelp::requestOf(arg), CommandLineHelp::Request::None) << arg;
    }
}

TEST(CommandLineHelp, EveryCommandAndOptionHasItsOwnLine) {
    const std::string text = CommandLineHelp::helpText("/opt/zentrel/Zenli2.ini");
    std::istringstream lines(text);
    std::vector<std::string> starts;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("  -", 0) == 0) starts.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    const std::vector<std::string> expected = {
        "-start",   "-stop",    "-pause",     "-resume",     "-hide",     "-show",     "-minimize",
        "-restore", "-exit",    "-pick",      "-pickwindow", "-dumpopts", "-readopts", "-initfrom",
        "-repair",  "-install", "-uninstall", "-regonly",    "--help,",   "--version", "-rec",
        "-recx",    "-xN",      "-yN",        "-wN",         "-hN",       "-hwID",     "-fRATE",
        "-a",       "-i+",      "-i-",        "-s+",         "-s-",       "-kN",       "-nocursor",
        "-tN",      "-hidden"};
    EXPECT_EQ(starts, expected);
    EXPECT_NE(text.find("saved as settings"), std::string::npos);
    EXPECT_NE(text.find("/opt/zentrel/Zenli2.ini"), std::string::npos);
}

TEST(CommandLineHelp, VersionIsTheProjectVersion) {
    EXPECT_EQ(CommandLineHelp::versionText(), "Zenli2 2.0.0\n");
}

}  // namespace
}  // namespace zentrel
