/*
 * Pins down the settings record, the number encodings used with it and the table that describes
 * its fields. The first tests check the defaults and what a reset keeps; the parameterized ones
 * check rate encoding and size rounding at their edges. The table tests fix the order of saving
 * and loading, look names up and write through descriptors into a record. A changed default, name
 * or order shows up here as a failure.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/RecordingSettings.h"
#include "app/SettingsTable.h"

using namespace zentrel;

namespace {

TEST(RecordingSettings, AFreshRecordHoldsTheDocumentedDefaults) {
    RecordingSettings s;
    s.applyDefaults("/home/me/Documents");
    EXPECT_EQ(s.StartX, 0);
    EXPECT_EQ(s.StartY, 0);
    EXPECT_EQ(s.Width, 320);
    EXPECT_EQ(s.Height, 240);
    EXPECT_EQ(s.SizeMult4, 1);
    EXPECT_EQ(s.FPS, 10.0);
    EXPECT_EQ(s.FPSPlay, 10.0);
    EXPECT_EQ(s.Compressor, 0u);
    EXPECT_EQ(s.Compress, 75);
    EXPECT_EQ(s.KeyFrames, 100);
    EXPECT_EQ(s.CursFrame, 1);
    EXPECT_EQ(s.AVIFileName, "/home/me/Documents/clip.avi");
    EXPECT_EQ(s.IncFilename, 1);
    EXPECT_EQ(s.RecSound, 0);
    EXPECT_EQ(s.SoundSampRate, 11025);
    EXPECT_EQ(s.SoundSampSize, 8);
    EXPECT_EQ(s.ClickVolume, 0);
    EXPECT_EQ(s.WinX, -1000);
    EXPECT_EQ(s.WinY, -1000);
    EXPECT_EQ(s.WndHide, toInt(WndHideMode::Minimize));
    EXPECT_EQ(s.ShowRect, 1);
    EXPECT_EQ(s.BlinkRect, 0);
    EXPECT_EQ(s.UseLayeredCapture, 0);
    EXPECT_EQ(s.RecordCursor, 1);
    EXPECT_EQ(s.AddStarburst, 0);
    EXPECT_EQ(s.StarSize, 6);
    // In hexadecimal the two colours are 0x0000ff and 0xff0000, the lowest and the highest byte of
    // a 24-bit value.
    EXPECT_EQ(s.LClickColor, 255);
    EXPECT_EQ(s.RClickColor, 16711680);
    EXPECT_EQ(s.PanLocked, 0);
    EXPECT_EQ(s.PanModifiers, 6);
    // Key codes are Windows virtual-key codes, where F2 is 0x71; the description is stored
    // separately and has to agree with the code.
    EXPECT_EQ(s.StartKey, 0x71);
    EXPECT_EQ(s.StartMod, 0);
    EXPECT_EQ(s.StartDesc, "F2");
    EXPECT_EQ(s.PauseKey, 0x72);
    EXPECT_EQ(s.PauseDesc, "F3");
    EXPECT_EQ(s.SingleShotKey, 0x73);
    EXPECT_EQ(s.SingleShotDesc, "F4");
    // This is the same key code as for pausing, so the modifier is what makes it a different
    // combination.
    EXPECT_EQ(s.LockPanKey, 0x72);
    EXPECT_EQ(s.LockPanMod, 4);
    EXPECT_EQ(s.RecordAtStart, 0);
    EXPECT_EQ(s.ExitAfterRecording, 0);
    for (int tab : s.HiddenTabs) EXPECT_EQ(tab, 0);
}

TEST(RecordingSettings, AResetRestoresDefaultsButKeepsTheLockPanDescription) {
    RecordingSettings s;
    s.LockPanDesc = "Shift+F3";
    s.Width = 1024;
    s.AVIFileName = "/tmp/other.avi";
    s.HiddenTabs[3] = 1;
    // The folder already ends in a slash here, and no second one may be added; the folder in the
    // test above has none and gets one.
    s.applyDefaults("/data/docs/");
    EXPECT_EQ(s.Width, 320);
    EXPECT_EQ(s.AVIFileName, "/data/docs/clip.avi");
    // The description is the one field set above that survives the reset.
    EXPECT_EQ(s.LockPanDesc, "Shift+F3");
    EXPECT_EQ(s.HiddenTabs[3], 0);
    s.applyDefaults("");
    // An empty folder gives the bare name, not "/clip.avi", which would point at the root folder.
    EXPECT_EQ(s.AVIFileName, "clip.avi");
}

// The rate read back is listed separately because encoding keeps three decimals and can lose the
// rest.
struct RateCase {
    double rate;
    uint32_t stored;
    double readBack;
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.rate;
}

struct RateEncoding : ::testing::TestWithParam<RateCase> {};

// A rate of 0.0005 gives 0.5 and is stored as 1, while 0.0004 gives 0.4 and is stored as 0.
// 23.9765 becomes 23977 and comes back as 23.977.
TEST_P(RateEncoding, StoresRateTimesThousandRoundedHalfUp) {
    EXPECT_EQ(encodeRate(GetParam().rate), GetParam().stored);
    // The doubles are compared exactly: dividing 29970 by 1000 yields the same double as the
    // literal 29.97, whereas multiplying by 0.001 might not.
    EXPECT_EQ(decodeRate(GetParam().stored), GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(Rates, RateEncoding,
                         ::testing::Values(RateCase{7.5, 7500, 7.5}, RateCase{29.97, 29970, 29.97},
                                           RateCase{10.0, 10000, 10.0}, RateCase{0.0005, 1, 0.001},
                                           RateCase{0.0004, 0, 0.0}, RateCase{15.0, 15000, 15.0},
                                           RateCase{23.9765, 23977, 23.977}));

struct RoundCase {
    int32_t in, out;
};
void PrintTo(const RoundCase& c, std::ostream* os) {
    *os << c.in;
}
struct SizeRounding : ::testing::TestWithParam<RoundCase> {};

// Remainders 1 and 2 go down and 3 goes up, so the halfway value 322 becomes 320 and 323 becomes
// 324. A size of 1 ends up as 0.
TEST_P(SizeRounding, RoundsToMultiplesOfFour) {
    EXPECT_EQ(roundToMultipleOf4(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeRounding,
                         ::testing::Values(RoundCase{320, 320}, RoundCase{321, 320},
                                           RoundCase{322, 320}, RoundCase{323, 324},
                                           RoundCase{324, 324}, RoundCase{1, 0}, RoundCase{3, 4},
                                           RoundCase{0, 0}));

TEST(RecordingSettings, FourCharacterCodesPutTheFirstCharacterLowest) {
    // 'M' is 0x4d and sits in the lowest byte, 'C' is 0x43 and sits in the highest.
    EXPECT_EQ(makeFourCC("MSVC"), 0x4356534du);
    // The padding space counts as the fourth character and gives the leading 0x20.
    EXPECT_EQ(makeFourCC("DIB "), 0x20424944u);
    EXPECT_EQ(fourCCText(makeFourCC("MRLE")), "MRLE");
}

TEST(SettingsTable, OrdersMatchTheStoredLayout) {
    // Reduces the descriptors to their names, so that a failed comparison prints readable lists.
    auto names = [](const std::vector<const SettingDescriptor*>& list) {
        std::vector<std::string> out;
        for (auto* s : list) out.emplace_back(s->name);
        return out;
    };
    const std::vector<std::string> stateSave{"Compressor",
                                             "StartX",
                                             "StartY",
                                             "Width",
                                             "Height",
                                             "WinX",
                                             "WinY",
                                             "WndHide",
                                             "IncFilename",
                                             "RecSound",
                                             "ShowRect",
                                             "BlinkRect",
                                             "UseLayeredCapture",
                                             "SoundSampRate",
                                             "SoundSampSize",
                                             "FPS",
                                             "FPSPlay",
                                             "Compress",
                                             "KeyFrames",
                                             "CursFrame",
                                             "AVIFileName",
                                             "RecordCursor",
                                             "AddStarburst",
                                             "StarSize",
                                             "LClickColor",
                                             "RClickColor",
                                             "ClickVolume"};
    EXPECT_EQ(names(saveOrder(SettingKey::State)), stateSave);
    auto stateLoad = stateSave;
    // Loading reads the sample size before the sample rate, the reverse of saving.
    std::swap(stateLoad[13], stateLoad[14]);
    // SizeMult4 is loaded, as the last value, but is not part of the save order.
    stateLoad.push_back("SizeMult4");
    EXPECT_EQ(names(loadOrder(SettingKey::State)), stateLoad);
    const std::vector<std::string> keys{
        "Start Key",   "Start Mod",      "Start Desc",     "Pause Key",       "Pause Mod",
        "Pause Desc",  "SingleShot Key", "SingleShot Mod", "SingleShot Desc", "LockPan Key",
        "LockPan Mod", "LockPan Desc",   "Pan Modifiers",  "Pan Locked"};
    EXPECT_EQ(names(saveOrder(SettingKey::Keys)), keys);
    EXPECT_EQ(names(loadOrder(SettingKey::Keys)), keys);
}

TEST(SettingsTable, NamesAreUniqueAndFoundWithoutRegardToCase) {
    std::set<std::string> seen;
    for (const auto& s : settingsTable()) {
        // The insertion reports false for a name already seen, which makes a duplicate fail with
        // that name in the message.
        EXPECT_TRUE(seen.insert(std::string(s.name)).second) << s.name;
        std::string upper(s.name);
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Comparing addresses also catches two names that differ just in case, since one lookup
        // cannot return both entries.
        EXPECT_EQ(findSetting(upper), &s);
    }
    EXPECT_EQ(findSetting("width")->name, "Width");
    EXPECT_EQ(findSetting("NoSuchSetting"), nullptr);
}

TEST(SettingsTable, DescriptorAccessReachesTheNamedField) {
    RecordingSettings s;
    writeInteger(s, *findSetting("Pan Modifiers"), 3);
    // Integer access is signed while the field is unsigned, so the code is cast on the way in and
    // must come back with the same bits.
    writeInteger(s, *findSetting("Compressor"), static_cast<int32_t>(makeFourCC("MSVC")));
    writeRate(s, *findSetting("FPSPlay"), 29.97);
    writeText(s, *findSetting("Pause Desc"), "Ctrl+F9");
    EXPECT_EQ(s.PanModifiers, 3);
    EXPECT_EQ(s.Compressor, makeFourCC("MSVC"));
    EXPECT_EQ(s.FPSPlay, 29.97);
    EXPECT_EQ(s.PauseDesc, "Ctrl+F9");
    // Nothing wrote this field and applyDefaults was not called, so the 6 comes from the record's
    // own initial value.
    EXPECT_EQ(readInteger(s, *findSetting("StarSize")), 6);
}

}  // namespace
