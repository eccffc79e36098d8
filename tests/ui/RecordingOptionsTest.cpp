#include <gtest/gtest.h>

#include <climits>

#include "app/RecordingOptions.h"

namespace zentrel {
namespace {

using Args = std::vector<std::string>;

RecordingOptions parse(const Args& args) {
    return RecordingOptions::parse(args, [](int64_t handle) -> std::optional<WindowArea> {
        if (handle == 4242) return WindowArea{11, 22, 333, 444};
        return std::nullopt;
    });
}

TEST(RecordingOptions, FullRecordingLine) {
    const auto o = parse({"-recx", "-x100", "-y50", "-w640", "-h480", "-f15", "-a", "out.avi"});
    EXPECT_EQ(o.recordAtStart, true);
    EXPECT_EQ(o.exitAfterRecording, true);
    EXPECT_EQ(o.startX, 100);
    EXPECT_EQ(o.startY, 50);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    EXPECT_EQ(o.fps, 15.0);
    EXPECT_EQ(o.aviFileName, "out.avi");
    EXPECT_FALSE(o.startHidden);
    EXPECT_FALSE(o.registerOnly);
}

TEST(RecordingOptions, RecAloneDoesNotExit) {
    const auto o = parse({"-rec"});
    EXPECT_EQ(o.recordAtStart, true);
    EXPECT_FALSE(o.exitAfterRecording.has_value());
}

TEST(RecordingOptions, UntouchedSettingsStayUnset) {
    const auto o = parse({"-hidden", "something", "--", "-"});
    EXPECT_TRUE(o.startHidden);
    EXPECT_FALSE(o.recordAtStart || o.startX || o.startY || o.width || o.height || o.fps ||
                 o.aviFileName || o.incFilename || o.recSound || o.keyFrames || o.recordCursor);
}

// The prefix order decides what an argument means, not the whole word.
struct PrefixCase {
    const char* arg;
    std::optional<int32_t> width;
    std::optional<int32_t> height;
    bool hidden;
};

class PrefixOrder : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixOrder, FirstMatchingPrefixApplies) {
    const PrefixCase& c = GetParam();
    const auto o = parse({c.arg});
    EXPECT_EQ(o.width, c.width) << c.arg;
    EXPECT_EQ(o.height, c.height) << c.arg;
    EXPECT_EQ(o.startHidden, c.hidden) << c.arg;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrefixOrder,
    ::testing::Values(PrefixCase{"-height", std::nullopt, 0, false},
                      PrefixCase{"-h480", std::nullopt, 480, false},
                      PrefixCase{"-hidden", std::nullopt, std::nullopt, true},
                      PrefixCase{"-hiddenx", std::nullopt, std::nullopt, true},
                      PrefixCase{"-hw0", std::nullopt, std::nullopt, false},
                      PrefixCase{"-hw4242", 333, 444, false},
                      PrefixCase{"-hw999", std::nullopt, std::nullopt, false},
                      PrefixCase{"-width", 0, std::nullopt, false},
                      PrefixCase{"-w-5", -5, std::nullopt, false},
                      PrefixCase{"-w 12", 12, std::nullopt, false},
                      PrefixCase{"-w12px", 12, std::nullopt, false},
                      PrefixCase{"-w99999999999", 2147483647, std::nullopt, false},
                      PrefixCase{"-h-99999999999", std::nullopt, -2147483647 - 1, false}));

TEST(RecordingOptions, LaterArgumentsOverrideEarlierOnes) {
    const auto o = parse({"-x5", "-hw4242", "-y7", "-i+", "-i-", "-s-", "-s+", "-w1", "-w2"});
    EXPECT_EQ(o.startX, 11);
    EXPECT_EQ(o.startY, 7);
    EXPECT_EQ(o.width, 2);
    EXPECT_EQ(o.height, 444);
    EXPECT_EQ(o.incFilename, false);
    EXPECT_EQ(o.recSound, true);
}

TEST(RecordingOptions, FileNameTakesTheNextArgumentWhichIsAlsoAnOption) {
    auto o = parse({"-a", "-rec"});
    EXPECT_EQ(o.aviFileName, "-rec");
    EXPECT_EQ(o.recordAtStart, true);

    o = parse({"-x1", "-a"});
    EXPECT_FALSE(o.aviFileName.has_value());
    EXPECT_EQ(o.startX, 1);

    o = parse({"-anything", "clip.avi"});
    EXPECT_EQ(o.aviFileName, "clip.avi");
}

TEST(RecordingOptions, RatesAreDecimalFractionsInAnyLocale) {
    EXPECT_EQ(parse({"-f29.97"}).fps, 29.97);
    EXPECT_EQ(parse({"-f"}).fps, 0.0);
    EXPECT_EQ(parse({"-fast"}).fps, 0.0);
    EXPECT_EQ(parse({"-f7.5fps"}).fps, 7.5);
    EXPECT_EQ(parse({"-f-3"}).fps, -3.0);
    EXPECT_EQ(parse({"-f1e999"}).fps, 0.0);
}

TEST(RecordingOptions, TabsToHide) {
    auto o = parse({"-t1", "-t3", "-t10", "-t-1", "-t"});
    std::array<bool, 10> expected{};
    expected[1] = expected[3] = true;
    EXPECT_EQ(o.hideTabs, expected);

    // Text that is not a number reads as 0, like every other number of the command line.
    o = parse({"-tx"});
    expected = {};
    expected[0] = true;
    EXPECT_EQ(o.hideTabs, expected);
}

// A value that is not a plain number still applies as it always has, and gets one line that
// names the option, what it was read as and what it changed.
struct NoteCase {
    std::vector<std::string> args;
    std::vector<std::string> notes;
};

void PrintTo(const NoteCase& c, std::ostream* out) {
    for (const std::string& arg : c.args) *out << arg << ' ';
}

class ValueNotes : public ::testing::TestWithParam<NoteCase> {};

TEST_P(ValueNotes, OneLinePerOptionWhoseValueIsNotAPlainNumber) {
    EXPECT_EQ(parse(GetParam().args).notes, GetParam().notes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueNotes,
    ::testing::Values(
        NoteCase{{"-rec", "-x100", "-y-50", "-w640", "-h480", "-f7.5", "-k25", "-t3", "-hw4242",
                  "-a", "out.avi", "-hidden", "-s+", "-nocursor", "anything"},
                 {}},
        NoteCase{{"-height"},
                 {"-height: \"eight\" is not a plain number; read as -h0, so Height is set to 0"}},
        NoteCase{{"-help"},
                 {"-help: \"elp\" is not a plain number; read as -h0, so Height is set to 0"}},
        NoteCase{{"-foo"},
                 {"-foo: \"oo\" is not a plain number; read as -f0, so FPS and FPSPlay are set "
                  "to 0"}},
        NoteCase{{"-w", "640"},
                 {"-w: no number follows (\"640\" is a separate argument and is ignored; write "
                  "-w640); read as -w0, so Width is set to 0"}},
        NoteCase{{"-x"}, {"-x: no number follows; read as -x0, so StartX is set to 0"}},
        NoteCase{{"-w12px", "-yes"},
                 {"-w12px: \"12px\" is not a plain number; read as -w12, so Width is set to 12",
                  "-yes: \"es\" is not a plain number; read as -y0, so StartY is set to 0"}},
        NoteCase{{"-w99999999999"},
                 {"-w99999999999: \"99999999999\" is not a plain number; read as -w2147483647, so "
                  "Width is set to 2147483647"}},
        NoteCase{{"-f7.5fps"},
                 {"-f7.5fps: \"7.5fps\" is not a plain number; read as -f7.5, so FPS and FPSPlay "
                  "are set to 7.5"}},
        NoteCase{{"-kx"},
                 {"-kx: \"x\" is not a plain number; read as -k0, so KeyFrames is set to 0"}},
        NoteCase{{"-tx"},
                 {"-tx: \"x\" is not a plain number; read as -t0, so HiddenTabs[0] is set to 1 "
                  "(tab 0 hidden)"}},
        NoteCase{{"-t"}, {"-t: no number follows; no setting is changed"}},
        NoteCase{{"-hwindow"},
                 {"-hwindow: \"indow\" is not a plain number; read as -hw0, so no setting is "
                  "changed"}},
        NoteCase{{"-hw4242x"},
                 {"-hw4242x: \"4242x\" is not a plain number; read as -hw4242, so StartX, StartY, "
                  "Width and Height are set to its area"}}));

TEST(RecordingOptions, FlagsAndCounts) {
    const auto o = parse({"-k25", "-nocursor", "-regonly"});
    EXPECT_EQ(o.keyFrames, 25);
    EXPECT_EQ(o.recordCursor, false);
    EXPECT_TRUE(o.registerOnly);
    // "-reg" is not "-rec".
    EXPECT_FALSE(o.recordAtStart.has_value());
}

}  // namespace
}  // namespace zentrel

#include "app/ApplyRecordingOptions.h"

namespace zentrel {
namespace {

TEST(ApplyRecordingOptions, WritesOnlyWhatWasNamed) {
    RecordingSettings s;
    s.applyDefaults("");
    s.StartX = 1;
    s.Height = 240;
    s.AVIFileName = "clip.avi";
    applyRecordingOptions(parse({"-recx", "-w640", "-f15", "-s-", "-t2"}), s);
    EXPECT_EQ(s.RecordAtStart, 1);
    EXPECT_EQ(s.ExitAfterRecording, 1);
    EXPECT_EQ(s.Width, 640);
    EXPECT_EQ(s.Height, 240);
    EXPECT_EQ(s.StartX, 1);
    EXPECT_EQ(s.FPS, 15);
    EXPECT_EQ(s.FPSPlay, 15);
    EXPECT_EQ(s.RecSound, 0);
    EXPECT_EQ(s.AVIFileName, "clip.avi");
    EXPECT_EQ(s.HiddenTabs[2], 1);
    EXPECT_EQ(s.HiddenTabs[1], 0);
}

TEST(ApplyRecordingOptions, APathLongerThanTheOldWindowsLimitIsTaken) {
    RecordingSettings s;
    s.applyDefaults("");
    s.AVIFileName = "clip.avi";
    const std::string longPath = "/tmp/" + std::string(300, 'n') + "/" + std::string(200, 'm');
    EXPECT_TRUE(applyRecordingOptions(parse({"-a", longPath}), s));
    EXPECT_EQ(s.AVIFileName, longPath);
    const std::string longest = "/" + std::string(PATH_MAX - 2, 'p');
    EXPECT_TRUE(applyRecordingOptions(parse({"-a", longest}), s));
    EXPECT_EQ(s.AVIFileName, longest);
}

TEST(ApplyRecordingOptions, ANameLongerThanAnyPathRefusesTheWholeLine) {
    RecordingSettings s;
    s.applyDefaults("");
    s.AVIFileName = "clip.avi";
    s.Width = 320;
    EXPECT_FALSE(
        applyRecordingOptions(parse({"-w640", "-a", "/" + std::string(PATH_MAX - 1, 'n')}), s));
    EXPECT_EQ(s.AVIFileName, "clip.avi");
    EXPECT_EQ(s.Width, 320);
    EXPECT_TRUE(applyRecordingOptions(parse({"-a", "/tmp/out.avi"}), s));
    EXPECT_EQ(s.AVIFileName, "/tmp/out.avi");
}

}  // namespace
}  // namespace zentrel
