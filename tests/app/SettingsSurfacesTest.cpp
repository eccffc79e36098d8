// The option pages, the command line and the automation properties all name settings by
// their stored names; a misspelt or doubled name shows here, as do the setter transforms.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "app/AutomationProperties.h"
#include "app/OptionPage.h"
#include "app/PageControlTable.h"
#include "app/RecordingOptions.h"
#include "app/RecordingSettings.h"
#include "app/SettingsTable.h"

using namespace zentrel;
using engine::RecordingState;

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char may hold.
std::string lower(std::string_view name) {
    std::string text(name);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Dispatch numbers must run from 1 without gaps in table order, so an entry put in the middle
// shifts the numbers after it and fails here unless they are renumbered.
TEST(SettingsSurfaces, EveryAutomationPropertyNamesARealSettingAndADistinctDispatchNumber) {
    std::set<std::string> names;
    int32_t expectedDispId = 1;
    for (const auto& p : automationProperties()) {
        EXPECT_EQ(p.dispId, expectedDispId++) << p.name;
        // Names are compared in lower case because findProperty ignores case: two names differing
        // only in case could not both be found.
        EXPECT_TRUE(names.insert(lower(p.name)).second) << p.name;
        EXPECT_NE(findSetting(p.setting), nullptr) << p.name << " -> " << p.setting;
        // The second setting is optional. FrameRate uses it to set the playback rate along with
        // the recording rate.
        if (!p.alsoSets.empty()) {
            EXPECT_NE(findSetting(p.alsoSets), nullptr) << p.alsoSets;
        }
        EXPECT_NE(findOptionPage(p.refresh), nullptr) << p.name;
        // Comparing addresses proves that the lookup returns this very table entry and not an
        // earlier one with the same name or number.
        EXPECT_EQ(findProperty(p.name), &p);
        EXPECT_EQ(findProperty(lower(p.name)), &p);
        EXPECT_EQ(findProperty(p.dispId), &p);
    }
    EXPECT_EQ(automationProperties().size(), 22u);
    EXPECT_EQ(findProperty("NoSuchProperty"), nullptr);
    // With 22 entries numbered from 1, 23 is the first number past the end. The explicit int32_t
    // selects the lookup by number.
    EXPECT_EQ(findProperty(int32_t{23}), nullptr);
}

// The control kind must suit how the setting is held, or a page would show it wrongly.
bool kindFits(ControlKind control, SettingKind setting) {
    switch (control) {
        case ControlKind::DecimalEdit:
            return setting == SettingKind::Rate;
        case ControlKind::TextEdit:
        case ControlKind::HotKeyButton:
            return setting == SettingKind::Text;
        case ControlKind::CheckBox:
            return setting == SettingKind::Flag;
        case ControlKind::ColourButton:
            return setting == SettingKind::Colour;
        case ControlKind::CompressorList:
            return setting == SettingKind::FourCC;
        // Every control kind not listed above, radio buttons among them, has to hold an Integer. A
        // new kind held in another way needs its own case, or the page table check will reject it.
        default:
            return setting == SettingKind::Integer;
    }
}

TEST(SettingsSurfaces, EveryPageControlNamesARealSettingOnceOnItsPage) {
    // Control ids need to be unique only within a page, so the page is part of the pair.
    std::set<std::pair<OptionPage, int32_t>> ids;
    std::set<std::pair<OptionPage, std::string>> fallbacks;
    for (const auto& c : pageControls()) {
        const SettingDescriptor* setting = findSetting(c.setting);
        // An ASSERT, because the next check dereferences the setting.
        ASSERT_NE(setting, nullptr) << c.controlId << " -> " << c.setting;
        EXPECT_TRUE(kindFits(c.kind, setting->kind)) << c.controlId << " " << c.setting;
        EXPECT_NE(findOptionPage(c.page), nullptr) << c.controlId;
        EXPECT_TRUE(ids.insert({c.page, c.controlId}).second) << c.controlId;
        EXPECT_EQ(findPageControl(c.page, c.controlId), &c);
        // A fallback is the radio button checked when no button of the group stands for the stored
        // value. A second one for the same setting on the same page would make the choice depend
        // on table order.
        if (c.fallback) {
            EXPECT_TRUE(fallbacks.insert({c.page, std::string(c.setting)}).second);
        }
    }
    // Each radio group has its one fallback, so a refresh always checks exactly one button.
    EXPECT_EQ(fallbacks.size(), 3u);
}

// Each option lists the settings it writes. A misspelt name would otherwise come to light only
// when someone used that option.
TEST(SettingsSurfaces, EveryCommandLineOptionMapsToTableEntries) {
    std::set<std::string_view> prefixes;
    for (const auto& option : RecordingOptions::optionTable()) {
        EXPECT_TRUE(prefixes.insert(option.prefix).second) << option.prefix;
        for (std::string_view name : option.settings) {
            // An empty name marks a slot the option does not use, so it is passed over and not
            // looked up.
            if (!name.empty()) {
                EXPECT_NE(findSetting(name), nullptr) << option.prefix << name;
            }
        }
    }
    EXPECT_EQ(prefixes.size(), 18u);
}

// A page's position in the table must equal its tab index, and the lookups by name and by page
// must both lead to the same entry.
TEST(SettingsSurfaces, PagesAreTheFiveTabsInOrder) {
    int32_t tab = 0;
    for (const auto& page : optionPages()) {
        EXPECT_EQ(page.tabIndex, tab++);
        EXPECT_EQ(findOptionPage(page.name), &page);
        EXPECT_EQ(findOptionPage(page.page), &page);
    }
    // After the loop tab equals the number of pages. Each tab has a flag in HiddenTabs, so that
    // array must have room for all of them.
    EXPECT_LE(static_cast<size_t>(tab), HiddenTabCount);
    EXPECT_EQ(findOptionPage(OptionPage::None), nullptr);
    EXPECT_EQ(findOptionPage("sound_parameters")->templateId, 112);
}

// A button whose value equals the setting wins; otherwise the group's fallback is taken. For
// "WndHide" the stored value is the control's own id, so 1047 checks 1047, while 7 fits no button
// and gives 1048. A rate of 16000 likewise ends at the fallback, 1073, although other buttons
// stand for nearby rates.
TEST(SettingsSurfaces, RefreshChecksTheMatchingRadioOrTheGroupsFallback) {
    const struct {
        OptionPage page;
        const char* setting;
        int32_t value;
        int32_t control;
    } cases[] = {
        {OptionPage::ScreenArea, "WndHide", 1047, 1047},
        {OptionPage::ScreenArea, "WndHide", 1050, 1050},
        {OptionPage::ScreenArea, "WndHide", 7, 1048},
        {OptionPage::Sound, "SoundSampSize", 8, 1069},
        {OptionPage::Sound, "SoundSampSize", 12, 1070},
        {OptionPage::Sound, "SoundSampRate", 8000, 1074},
        {OptionPage::Sound, "SoundSampRate", 22050, 1072},
        {OptionPage::Sound, "SoundSampRate", 16000, 1073},
    };
    for (const auto& c : cases) {
        const PageControl* radio = checkedRadio(c.page, c.setting, c.value);
        ASSERT_NE(radio, nullptr) << c.setting;
        EXPECT_EQ(radio->controlId, c.control) << c.setting << " " << c.value;
    }
    // A setting shown by something other than radio buttons has no group, hence no fallback
    // either.
    EXPECT_EQ(checkedRadio(OptionPage::ScreenArea, "Width", 320), nullptr);
}

TEST(SettingsSurfaces, TransformsSnapNarrowAndConvertCodes) {
    const std::pair<int32_t, int32_t> rates[] = {
        {0, 8000},      {-5, 8000},     {8000, 8000},   {8001, 11025},  {9000, 11025},
        {11025, 11025}, {22050, 22050}, {30000, 44100}, {44100, 44100}, {96000, 44100}};
    // A rate goes up to the next supported one, so 8001 becomes 11025 and 30000 becomes 44100.
    // Zero and negative rates give the lowest, and anything above the highest is brought down to
    // it.
    for (auto [in, out] : rates) EXPECT_EQ(snapSampleRate(in), out) << in;
    const std::pair<int32_t, int32_t> sizes[] = {{0, 8}, {8, 8}, {12, 8}, {16, 16}, {32, 16}};
    // Sizes behave unlike rates: 12 goes down to 8 instead of up to 16.
    for (auto [in, out] : sizes) EXPECT_EQ(snapSampleSize(in), out) << in;
    // Keeps the low 16 bits and reads them as signed: 70000 - 65536 = 4464, and 32768 becomes
    // -32768.
    EXPECT_EQ(toShort(70000), 4464);
    EXPECT_EQ(toShort(-1), -1);
    EXPECT_EQ(toShort(32768), -32768);

    // Only the first four characters count, and shorter text is filled up with blanks, so "DIB"
    // equals "DIB ". Four blanks and the empty text both give 0, the automatic choice.
    EXPECT_EQ(compressorFromText("MSVC"), makeFourCC("MSVC"));
    EXPECT_EQ(compressorFromText("MSVCtail"), makeFourCC("MSVC"));
    EXPECT_EQ(compressorFromText("DIB"), makeFourCC("DIB "));
    EXPECT_EQ(compressorFromText("    "), 0u);  // the code part of the automatic entry
    EXPECT_EQ(compressorFromText(""), 0u);
    EXPECT_EQ(compressorToText(makeFourCC("mrle")), "mrle");
    EXPECT_EQ(compressorToText(0), "");
    // The first character sits in the lowest byte: 0x41 is A and 0x42 is B. The zero bytes after
    // them end the text.
    EXPECT_EQ(compressorToText(0x00004241u), "AB");
}

// Puts each call through the property table as automation does. The returned page is the one to
// refresh, and an empty result means the value was refused.
class PropertyAccess : public ::testing::Test {
protected:
    PropertyAccess() { settings.applyDefaults(""); }

    std::optional<OptionPage> set(const char* name, PropertyValue value,
                                  RecordingState state = RecordingState::Idle) {
        // The looked-up property is dereferenced at once, so tests may pass only names that are in
        // the table.
        return setProperty(settings, *findProperty(name), value, state);
    }
    PropertyValue get(const char* name) { return getProperty(settings, *findProperty(name)); }

    RecordingSettings settings;
};

TEST_F(PropertyAccess, FrameRateSetsBothRatesAndRefreshesTheFilePage) {
    EXPECT_EQ(set("FrameRate", 15.0), OptionPage::AviFile);
    EXPECT_EQ(settings.FPS, 15.0);
    EXPECT_EQ(settings.FPSPlay, 15.0);
    EXPECT_EQ(std::get<double>(get("PlaybackRate")), 15.0);
    // PlaybackRate has no second setting. Setting it after FrameRate separates the two rates,
    // while the opposite order would overwrite it again.
    EXPECT_EQ(set("PlaybackRate", 12.0), OptionPage::AviFile);
    EXPECT_EQ(settings.FPS, 15.0);
    EXPECT_EQ(settings.FPSPlay, 12.0);
}

// Size and frame rate cannot change under a running recording, and a paused one counts as running.
// The start position, the codec and the cursor flag may still be set.
TEST_F(PropertyAccess, IdleOnlySettersRefuseWhileRecordingOrPausedOthersTakeEffect) {
    EXPECT_EQ(set("Width", 640, RecordingState::Recording), std::nullopt);
    EXPECT_EQ(set("FrameRate", 30.0, RecordingState::Paused), std::nullopt);
    EXPECT_EQ(settings.Width, 320);
    EXPECT_EQ(settings.FPS, 10.0);
    EXPECT_EQ(set("StartX", -5, RecordingState::Recording), OptionPage::ScreenArea);
    EXPECT_EQ(settings.StartX, -5);
    EXPECT_EQ(set("Compressor", std::string("MSVC"), RecordingState::Paused), OptionPage::AviFile);
    EXPECT_EQ(settings.Compressor, makeFourCC("MSVC"));
    EXPECT_EQ(set("RecordCursor", 0, RecordingState::Recording), OptionPage::Other);
    EXPECT_EQ(settings.RecordCursor, 0);
}

TEST_F(PropertyAccess, SettersSnapNarrowAndRefuseAValueOfTheWrongType) {
    EXPECT_EQ(set("SoundSampRate", 9000), OptionPage::Sound);
    EXPECT_EQ(settings.SoundSampRate, 11025);
    EXPECT_EQ(set("SoundSampSize", 12), OptionPage::Sound);
    EXPECT_EQ(settings.SoundSampSize, 8);
    set("RecordSound", 5);
    // Any nonzero number turns a flag on and is stored as 1, so later comparisons with 1 hold.
    EXPECT_EQ(settings.RecSound, 1);
    set("Width", -8);  // no range check: stored as given
    EXPECT_EQ(settings.Width, -8);
    set("StartY", 70000);  // a short holds the low 16 bits
    EXPECT_EQ(settings.StartY, 4464);
    // A double is not cut down to an integer, nor an integer turned into text: the wrong type is
    // refused, and the -8 stored before stays.
    EXPECT_EQ(set("Width", 1.5), std::nullopt);
    EXPECT_EQ(set("FileName", 3), std::nullopt);
    EXPECT_EQ(settings.Width, -8);
    set("FileName", std::string("  odd name"));
    // Text is stored as given, without trimming leading blanks.
    EXPECT_EQ(settings.AVIFileName, "  odd name");
}

TEST_F(PropertyAccess, GettersNarrowToThePropertysType) {
    settings.Width = 70000;
    settings.LClickColor = 0x00ABCDEF;
    settings.ShowRect = 1;
    settings.Compressor = makeFourCC("DIB ");
    // The field keeps the full 70000; only the value handed out is narrowed to a short. The colour
    // below needs more than 16 bits and comes back whole, so narrowing depends on the property and
    // not on the field.
    EXPECT_EQ(std::get<int32_t>(get("Width")), 4464);
    EXPECT_EQ(std::get<int32_t>(get("LeftClickStarColor")), 0x00ABCDEF);
    EXPECT_EQ(std::get<int32_t>(get("FlashRect")), 1);
    // The trailing blank belongs to the code and is kept, unlike the zero code, which reads as
    // empty text.
    EXPECT_EQ(std::get<std::string>(get("Compressor")), "DIB ");
    EXPECT_EQ(std::get<double>(get("FrameRate")), 10.0);
    settings.Compressor = 0;
    EXPECT_EQ(std::get<std::string>(get("Compressor")), "");
}

TEST(SettingsSurfaces, HiddenTabsIsATableSettingThatAResetClears) {
    const SettingDescriptor* hidden = findSetting("HiddenTabs");
    ASSERT_NE(hidden, nullptr);
    // With no registry key the flags are not saved, yet being in the table lets a reset clear them
    // like other settings.
    EXPECT_EQ(hidden->key, SettingKey::Nowhere);
    RecordingSettings s;
    writeFlagAt(s, *hidden, 3, 1);
    writeFlagAt(s, *hidden, HiddenTabCount, 1);  // outside: ignored
    // Valid indexes end at HiddenTabCount - 1. The write past the end must neither wrap round nor
    // disturb the flag set before it.
    EXPECT_EQ(readFlagAt(s, *hidden, 3), 1);
    EXPECT_EQ(s.HiddenTabs[3], 1);
    s.applyDefaults("");
    EXPECT_EQ(readFlagAt(s, *hidden, 3), 0);
}

}  // namespace
