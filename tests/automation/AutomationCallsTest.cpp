// What the automation object's properties and methods do, on a host that records what it is
// asked: the recording-state rules, the refused calls' values, the compressor list's form and
// the note-number checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "automation/AutomationCalls.h"
#include "automation/NoNotes.h"

namespace zentrel {
namespace {

using engine::RecordingState;
using ::testing::ElementsAre;

// Refreshes are logged in call order, so a test can check both which pages were refreshed and that
// a refused set refreshed nothing.
class FakePages : public AutomationPages {
public:
    void refresh(OptionPage page) override { refreshed.push_back(page); }
    // An index below 0 or past the last entry gives nullopt, here -1 and 3; ListCompressor answers
    // those with an empty text.
    std::optional<CompressorListEntry> compressorEntry(int32_t index) override {
        if (index < 0 || static_cast<size_t>(index) >= list.size()) return std::nullopt;
        return list[static_cast<size_t>(index)];
    }
    // The parent is noted before the answer is given, so a test can check the handle even when the
    // dialog is said not to have run.
    bool configureCompressor(int32_t parent) override {
        configuredWith = parent;
        return configureEnabled;
    }
    std::vector<OptionPage> refreshed;
    // Each code holds its first character in the lowest byte: 0x4356534d is the bytes 4d 53 56 43,
    // listed as "MSVC". Code 0 has no characters and is listed as four spaces.
    std::vector<CompressorListEntry> list{{0, "Let the recorder choose"},
                                          {0x4356534d, "Microsoft Video 1"},
                                          {0x20424944, "Uncompressed"}};
    bool configureEnabled = false;
    int32_t configuredWith = -1;
};

// Two notes; records which note numbers reached it.
class FakeNotes : public NoNotes {
public:
    // This count is the upper limit for the number checks: 1 and 2 get through, 0 and 3 do not.
    int32_t count() override { return 2; }
    bool toggle(int32_t n) override { return touched(n); }
    bool isVisible(int32_t n) override { return touched(n); }
    std::string text(int32_t n) override { return touched(n) ? "note" : ""; }
    bool setText(int32_t n, const std::string&) override { return touched(n); }
    // 77 differs from the 0 of a refused call, so the two results can't be confused.
    int32_t windowHandle(int32_t n) override { return touched(n) ? 77 : 0; }
    bool setBackColor(int32_t n, int32_t) override { return touched(n); }
    // Returning true whatever the number means a refusal seen in a test can't come from this fake;
    // it must come from the check in front of it.
    bool touched(int32_t n) {
        reached.push_back(n);
        return true;
    }
    std::vector<int32_t> reached;
};

// The post functions only log and leave the state alone, as a queued command would until it runs.
// The run functions log and change the state before they return. The tests tell queued commands
// from immediate ones by this difference.
class FakeHost : public AutomationHost {
public:
    RecordingSettings& settings() override { return record; }
    RecordingState recordState() override { return state; }
    void postStartStop() override { log.push_back("post start"); }
    void postPauseToggle() override { log.push_back("post pause"); }
    // Models the stop half only: whatever the state was, it ends as Idle. Starts are expected
    // through postStartStop.
    void runStartStop() override {
        log.push_back("stop");
        state = RecordingState::Idle;
    }
    // Paused goes to Recording and any other state goes to Paused, so two calls from Recording
    // come back to Recording.
    void runPauseToggle() override {
        log.push_back("pause");
        state =
            state == RecordingState::Paused ? RecordingState::Recording : RecordingState::Paused;
    }
    void postSingleShot() override { log.push_back("single shot"); }
    void setAutomationStarted(bool started) override { automationStarted = started; }
    void showWindow() override { log.push_back("show"); }
    void hideWindow() override { log.push_back("hide"); }
    void setHotKeysEnabled(bool enabled) override {
        log.push_back(enabled ? "hot keys on" : "hot keys off");
    }
    void deleteTab(int32_t i) override { log.push_back("delete tab " + std::to_string(i)); }
    void activateTab(int32_t i) override { log.push_back("activate tab " + std::to_string(i)); }
    void restoreAllTabs() override { log.push_back("restore tabs"); }
    AutomationPages& pages() override { return pageSeam; }
    // Looks through the pointer on each call, so a test can swap the notes after the fixture has
    // built its AutomationCalls.
    AutomationNotes& notes() override { return *noteSeam; }

    RecordingSettings record;
    RecordingState state = RecordingState::Idle;
    bool automationStarted = false;
    std::vector<std::string> log;
    FakePages pageSeam;
    FakeNotes fakeNotes;
    // Not owned. An object put here must outlive the calls made through it.
    AutomationNotes* noteSeam = &fakeNotes;
};

class Calls : public ::testing::Test {
protected:
    // The expected values rest on these defaults, such as the width of 320 that a refused set
    // leaves in place.
    void SetUp() override { host.record.resetToDefaults(); }
    // Goes through findMethod as a caller by name would. An empty result means a void method, or
    // an unknown name, which also fails the test.
    std::optional<PropertyValue> call(std::string_view name, std::vector<PropertyValue> args = {}) {
        const AutomationMethod* method = findMethod(name);
        EXPECT_NE(method, nullptr) << name;
        return method ? calls.call(*method, args) : std::nullopt;
    }
    // For methods with an int32_t result only. Yes/no answers arrive here as 0 or 1 too, even
    // where the bus type is a boolean.
    int32_t number(std::string_view name, std::vector<PropertyValue> args = {}) {
        return std::get<int32_t>(*call(name, std::move(args)));
    }
    // The name must be in the property table, since the lookup's result is dereferenced unchecked;
    // get has the same precondition.
    void set(std::string_view name, PropertyValue value) { calls.set(*findProperty(name), value); }
    PropertyValue get(std::string_view name) { return calls.get(*findProperty(name)); }

    FakeHost host;
    // Declared after host because it is built from it, and members are constructed in order of
    // declaration.
    AutomationCalls calls{host};
};

// The fake's posted start leaves the state at Idle, so the test sets Recording by hand before the
// second call, which must be refused without logging anything.
TEST_F(Calls, StartRecStartsOnlyFromIdleAndLeavesTheStartToTheQueue) {
    EXPECT_EQ(number("StartRec"), 1);
    EXPECT_TRUE(host.automationStarted);
    EXPECT_THAT(host.log, ElementsAre("post start"));
    host.state = RecordingState::Recording;
    host.log.clear();
    EXPECT_EQ(number("StartRec"), 0);
    EXPECT_TRUE(host.log.empty());
}

// The single "stop" in the log shows that the call from Idle did nothing, while a paused recording
// can be stopped as well as a running one.
TEST_F(Calls, StopRecStopsAtOnceAndClearsTheAutomationFlag) {
    EXPECT_EQ(number("StopRec"), 0);
    host.state = RecordingState::Paused;
    host.automationStarted = true;
    EXPECT_EQ(number("StopRec"), 1);
    EXPECT_FALSE(host.automationStarted);
    EXPECT_THAT(host.log, ElementsAre("stop"));
}

// From idle the paused start is only posted, so the state said is still 0; then 2 and 1.
TEST_F(Calls, PauseRecReturnsTheStateRightAfterTheCall) {
    EXPECT_EQ(number("PauseRec"), 0);
    EXPECT_TRUE(host.automationStarted);
    // Nothing runs the posted command here, so the test moves the state on itself. From Recording
    // the toggle runs at once, which is why the next results already show the new state.
    host.state = RecordingState::Recording;
    EXPECT_EQ(number("PauseRec"), 2);
    EXPECT_EQ(number("PauseRec"), 1);
    EXPECT_THAT(host.log, ElementsAre("post pause", "pause", "pause"));
    EXPECT_EQ(number("GetRecordState"), 1);
}

// One log entry after three calls: neither refused call reached the host.
TEST_F(Calls, CaptureSingleFrameOnlyWhilePaused) {
    EXPECT_EQ(number("CaptureSingleFrame"), 0);
    host.state = RecordingState::Recording;
    EXPECT_EQ(number("CaptureSingleFrame"), 0);
    host.state = RecordingState::Paused;
    EXPECT_EQ(number("CaptureSingleFrame"), 1);
    EXPECT_THAT(host.log, ElementsAre("single shot"));
}

TEST_F(Calls, HotKeysAreSwitchedOnlyWhileIdle) {
    call("DisableHotKeys");
    host.state = RecordingState::Recording;
    call("EnableHotKeys");
    EXPECT_THAT(host.log, ElementsAre("hot keys off"));
}

TEST_F(Calls, WindowAndTabCommandsReachTheDialog) {
    call("HideWindow");
    call("ShowWindow");
    call("DeleteTab", {int32_t{3}});
    call("ActivateTab", {int32_t{1}});
    call("RestoreAllTabs");
    EXPECT_THAT(host.log,
                ElementsAre("hide", "show", "delete tab 3", "activate tab 1", "restore tabs"));
    // No value is the normal answer of a void method, not a sign of refusal.
    EXPECT_FALSE(call("ShowWindow").has_value());  // void
}

// Writing and reading back use separate names, because a set can show up under another property:
// FrameRate set to 15.0 is read as PlaybackRate.
struct SetCase {
    const char* property;
    PropertyValue value;
    RecordingState state;
    const char* readBack;    // property read afterwards
    PropertyValue expected;  // nullopt-like: an empty text means "as before" for texts
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a case instead of
// dumping its bytes.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.property << " in state " << static_cast<int>(c.state);
}

class PropertySets : public Calls, public ::testing::WithParamInterface<SetCase> {};

TEST_P(PropertySets, StoreWhatTheTableSays) {
    const SetCase& c = GetParam();
    host.state = c.state;
    // Read after the state is in place but before the set, to give refused sets something to
    // compare with.
    const PropertyValue before = get(c.readBack);
    set(c.property, c.value);
    // The type is tested first, since std::get on a variant holding a number would throw.
    const bool unchanged = std::holds_alternative<std::string>(c.expected) &&
                           std::get<std::string>(c.expected).empty();
    EXPECT_EQ(get(c.readBack), unchanged ? before : c.expected);
}

// Sample rates go up to the next supported one, not the nearest: 9000 becomes 11025 although 8000
// is closer. StartX keeps the low 16 bits as a signed number: 0x18000 leaves 0x8000, which is
// -32768. While recording, Width is refused but StartX, Compressor and RecordCursor are taken. A
// compressor code shorter than four characters is filled with spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, PropertySets,
    ::testing::Values(
        SetCase{"SoundSampRate", int32_t{9000}, RecordingState::Idle, "SoundSampRate",
                int32_t{11025}},
        SetCase{"SoundSampRate", int32_t{30000}, RecordingState::Idle, "SoundSampRate",
                int32_t{44100}},
        SetCase{"SoundSampRate", int32_t{0}, RecordingState::Idle, "SoundSampRate", int32_t{8000}},
        SetCase{"SoundSampSize", int32_t{12}, RecordingState::Idle, "SoundSampSize", int32_t{8}},
        SetCase{"FrameRate", 15.0, RecordingState::Idle, "PlaybackRate", 15.0},
        SetCase{"Width", int32_t{123}, RecordingState::Recording, "Width", int32_t{320}},
        SetCase{"Width", int32_t{-5}, RecordingState::Idle, "Width", int32_t{-5}},
        SetCase{"StartX", int32_t{77}, RecordingState::Recording, "StartX", int32_t{77}},
        SetCase{"StartX", int32_t{0x18000}, RecordingState::Idle, "StartX", int32_t{-32768}},
        SetCase{"FileName", std::string("/x/y.avi"), RecordingState::Paused, "FileName",
                std::string()},
        SetCase{"Compressor", std::string("MS"), RecordingState::Recording, "Compressor",
                std::string("MS  ")},
        SetCase{"RecordCursor", int32_t{0}, RecordingState::Recording, "RecordCursor",
                int32_t{0}}));

TEST_F(Calls, ASetRefreshesItsPageAndARefusedOneDoesNot) {
    set("Width", int32_t{100});
    set("SoundSampRate", int32_t{22050});
    host.state = RecordingState::Recording;
    set("Height", int32_t{100});
    // ElementsAre wants exactly these two in this order, so a refresh from the refused Height
    // would fail here.
    EXPECT_THAT(host.pageSeam.refreshed, ElementsAre(OptionPage::ScreenArea, OptionPage::Sound));
}

// An entry is four code characters, a '*' at index 4, then the name. A client can cut it at that
// fixed place without searching for the separator.
TEST_F(Calls, ListCompressorEntriesSplitAtTheFifthCharacter) {
    const std::string first = std::get<std::string>(*call("ListCompressor", {int32_t{0}}));
    EXPECT_EQ(first, "    *Let the recorder choose");
    EXPECT_EQ(std::get<std::string>(*call("ListCompressor", {int32_t{1}})),
              "MSVC*Microsoft Video 1");
    // Index 3 is one past the last entry, so a client can count up from 0 until it gets an empty
    // text.
    EXPECT_EQ(std::get<std::string>(*call("ListCompressor", {int32_t{3}})), "");
    EXPECT_EQ(std::get<std::string>(*call("ListCompressor", {int32_t{-1}})), "");
    // The code part of an entry sets what the entry stands for.
    host.record.Compressor = 0x4356534d;
    set("Compressor", first.substr(0, 4));
    // Four spaces must be read as code 0, not as 0x20202020. The nonzero value stored beforehand
    // makes sure the 0 comes from the set.
    EXPECT_EQ(host.record.Compressor, 0u);
}

TEST_F(Calls, ConfigureCompressorTellsWhetherTheDialogRan) {
    EXPECT_EQ(number("ConfigureCompressor", {int32_t{42}}), 0);
    host.pageSeam.configureEnabled = true;
    EXPECT_EQ(number("ConfigureCompressor", {int32_t{42}}), 1);
    EXPECT_EQ(host.pageSeam.configuredWith, 42);
}

// Numbers outside 1..count are refused before the notes see them.
TEST_F(Calls, NoteNumbersOutOfRangeAreRefused) {
    // 0 and 3 are the nearest numbers outside 1..2; the two extremes would overflow in a check
    // that subtracted or added one.
    for (int32_t n : {0, 3, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(number("ToggleNote", {n}), 0) << n;
        EXPECT_EQ(number("IsNoteVisible", {n}), 0) << n;
        EXPECT_EQ(std::get<std::string>(*call("GetNoteText", {n})), "") << n;
        EXPECT_EQ(number("SetNoteText", {n, std::string(100000, 'x')}), 0) << n;
        EXPECT_EQ(number("GetNoteWindowHandle", {n}), 0) << n;
        EXPECT_EQ(number("SetNoteBackColor", {n, int32_t{0xff}}), 0) << n;
    }
    // FakeNotes would have answered 1, "note" or 77, so the refusals came from the range check,
    // and the empty list confirms it.
    EXPECT_TRUE(host.fakeNotes.reached.empty());
    EXPECT_EQ(number("ToggleNote", {int32_t{2}}), 1);
    EXPECT_EQ(number("GetNoteWindowHandle", {int32_t{1}}), 77);
    // Numbers that pass reach the notes unchanged, still counted from 1.
    EXPECT_THAT(host.fakeNotes.reached, ElementsAre(2, 1));
}

// Until the program has screen notes, every note call is refused.
TEST_F(Calls, WithoutNotesEveryNoteCallIsRefused) {
    NoNotes none;
    host.noteSeam = &none;
    // These calls carry no note number, so the refusal has to come from NoNotes itself and not
    // from a range check.
    EXPECT_EQ(number("CreateNote", {std::string("hello")}), 0);
    EXPECT_EQ(number("ReadNotes", {std::string("/nonexistent/notes.txt")}), 0);
    EXPECT_EQ(number("SaveNotes", {std::string("/tmp/notes.txt")}), 0);
    EXPECT_EQ(number("GetNumNotes"), 0);
    EXPECT_EQ(number("GetNumNotesVisible"), 0);
    EXPECT_EQ(number("ToggleNote", {int32_t{1}}), 0);
    EXPECT_EQ(std::get<std::string>(*call("GetNoteText", {int32_t{1}})), "");
    EXPECT_EQ(number("SetNoteFontHeight", {int32_t{1}, int32_t{12}}), 0);
}

}  // namespace
}  // namespace zentrel
