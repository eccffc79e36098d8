#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/TempDir.h"
#include "app/ProgramFiles.h"
#include "app/RecordingOptions.h"

using namespace zentrel;

namespace {

struct OptionsCase {
    // Becomes part of the test's name, so it must be unique and hold just letters, digits or
    // underscores.
    std::string label;
    std::vector<std::string> args;
    std::function<void(const RecordingSettings&, const RecordingOptionsResult&)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the case.
void PrintTo(const OptionsCase& c, std::ostream* os) {
    *os << c.label;
}

struct CommandLine : ::testing::TestWithParam<OptionsCase> {};

TEST_P(CommandLine, ChangesTheSettingsAsTheOptionsSay) {
    RecordingSettings s;
    s.applyDefaults("/docs");
    // Knows a single window, 0x400007, which is 4194311 in the decimal form the "-hw" case passes;
    // other handles give no rectangle.
    auto lookup = [](int64_t handle) -> std::optional<WindowRect> {
        if (handle == 0x400007) return WindowRect{10, 20, 300, 200};
        return std::nullopt;
    };
    auto result = applyRecordingOptions(s, GetParam().args, lookup);
    GetParam().check(s, result);
}

// Options are applied in order to one record. Some cases check that nothing changes: "-a" with no
// argument after it, a file name of 260 characters, and window handles the lookup does not know
// all leave the defaults standing.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        OptionsCase{"RecordArea",
                    {"-rec", "-x100", "-y50", "-w640", "-h480", "-f15"},
                    [](auto& s, auto&) {
                        EXPECT_EQ(s.RecordAtStart, 1);
                        // "-rec" is also the beginning of "-recx", so the plain form must not
                        // switch on the exit.
                        EXPECT_EQ(s.ExitAfterRecording, 0);
                        EXPECT_EQ(s.StartX, 100);
                        EXPECT_EQ(s.StartY, 50);
                        EXPECT_EQ(s.Width, 640);
                        EXPECT_EQ(s.Height, 480);
                        EXPECT_EQ(s.FPS, 15.0);
                        // One "-f" sets the playback rate along with the capture rate.
                        EXPECT_EQ(s.FPSPlay, 15.0);
                    }},
        OptionsCase{"RecordAndExit",
                    {"-recx"},
                    [](auto& s, auto&) {
                        EXPECT_EQ(s.RecordAtStart, 1);
                        EXPECT_EQ(s.ExitAfterRecording, 1);
                    }},
        OptionsCase{"HeightWordReadsAsZero",
                    {"-height"},
                    [](auto& s, auto& r) {
                        // The word is read as "-h" followed by "eight", which holds no number and
                        // so gives 0 in place of the default 240.
                        EXPECT_EQ(s.Height, 0);
                        EXPECT_FALSE(r.hidden);
                    }},
        OptionsCase{"HiddenBeforeHeight",
                    {"-hidden"},
                    [](auto& s, auto& r) {
                        EXPECT_TRUE(r.hidden);
                        // "-hidden" also begins with "-h"; had it been read as a height too, this
                        // would be 0.
                        EXPECT_EQ(s.Height, 240);
                    }},
        OptionsCase{"FileNameIsAlsoExamined",
                    {"-a", "-w100"},
                    [](auto& s, auto&) {
                        // The argument after "-a" is taken as the name without being skipped, so
                        // it is then parsed as an option as well and sets the width.
                        EXPECT_EQ(s.AVIFileName, "-w100");
                        EXPECT_EQ(s.Width, 100);
                    }},
        OptionsCase{"FileNameAsLastArgumentChangesNothing",
                    {"-w100", "-a"},
                    [](auto& s, auto&) { EXPECT_EQ(s.AVIFileName, "/docs/clip.avi"); }},
        OptionsCase{"OverlongFileNameNotTaken",
                    {"-a", std::string(260, 'n')},
                    [](auto& s, auto&) { EXPECT_EQ(s.AVIFileName, "/docs/clip.avi"); }},
        OptionsCase{"Switches",
                    {"-i-", "-s+", "-k25", "-nocursor"},
                    [](auto& s, auto&) {
                        // A trailing '-' switches off and '+' switches on; both values here are
                        // the opposite of their defaults.
                        EXPECT_EQ(s.IncFilename, 0);
                        EXPECT_EQ(s.RecSound, 1);
                        EXPECT_EQ(s.KeyFrames, 25);
                        EXPECT_EQ(s.RecordCursor, 0);
                    }},
        OptionsCase{"Tabs",
                    {"-t1", "-t3", "-t", "-t12", "-t-1"},
                    [](auto& s, auto&) {
                        // Slots 1 and 3 are set by "-t1" and "-t3". The bare "-t" leaves slot 0
                        // clear, and 12 and -1 fall outside the ten slots and must not write
                        // anywhere.
                        std::array<int32_t, 10> expected{0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
                        EXPECT_EQ(s.HiddenTabs, expected);
                    }},
        OptionsCase{"WindowHandle",
                    {"-hw4194311"},
                    [](auto& s, auto&) {
                        EXPECT_EQ(s.StartX, 10);
                        EXPECT_EQ(s.StartY, 20);
                        EXPECT_EQ(s.Width, 300);
                        EXPECT_EQ(s.Height, 200);
                    }},
        OptionsCase{"UnknownWindowHandle",
                    {"-hw12", "-hw0"},
                    [](auto& s, auto&) { EXPECT_EQ(s.Width, 320); }},
        OptionsCase{"RegOnlyAndUnknown",
                    {"-regonly", "junk", "--x", "-zzz"},
                    [](auto& s, auto& r) {
                        EXPECT_TRUE(r.regOnly);
                        // Unknown words and options are passed over without an error, and "--x"
                        // leaves the position at its default.
                        EXPECT_EQ(s.StartX, 0);
                    }},
        OptionsCase{
            "FractionalRate", {"-f29.97"}, [](auto& s, auto&) { EXPECT_EQ(s.FPS, 29.97); }}),
    [](const auto& info) { return info.param.label; });

TEST(ProgramFiles, NamesComeFromThePath) {
    // The slash stays on the directory, while the base name drops an extension such as ".bin".
    EXPECT_EQ(directoryOf("/opt/zentrel/Zenli2"), "/opt/zentrel/");
    EXPECT_EQ(baseNameOf("/opt/zentrel/Zenli2"), "Zenli2");
    EXPECT_EQ(baseNameOf("/opt/zentrel/Zenli2.bin"), "Zenli2");
    EXPECT_FALSE(programFilePath().empty());
}

TEST(ProgramFiles, TheHomePageComesFromTheFirstUrlLine) {
    zentrel::test::TempDir dir;
    auto file = dir / "HomePage.url";
    EXPECT_FALSE(readUrlFile(file.string()));
    // Blanks before the key and the space and line end after the address are trimmed, and the
    // second URL line is not used.
    zentrel::test::writeFile(file,
                             "[InternetShortcut]\r\n  \tURL=https://a.example/x \r\nURL=b\r\n");
    EXPECT_EQ(readUrlFile(file.string()), "https://a.example/x");
    zentrel::test::writeFile(file, "[InternetShortcut]\r\nurl=lower\r\n");
    EXPECT_FALSE(readUrlFile(file.string()));
}

}  // namespace
