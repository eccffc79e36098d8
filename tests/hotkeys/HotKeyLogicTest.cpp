/*
 * Checks the hot key logic without a display or real key grabs. Fakes stand in for the grabber,
 * the input hooks and the notes, and log the calls they get, so that the tests can compare which
 * calls were made and in what order. The registration fixture shares its settings and fakes with
 * the registrar and the control under test, and a test changes them to steer the next call. The
 * last tests check the raw bytes handed to the capture add-in and a message sent between threads
 * with a time limit.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/RecordingSettings.h"
#include "hotkeys/CaptureAddIn.h"
#include "hotkeys/HotKeyControl.h"
#include "hotkeys/HotKeyDescription.h"
#include "hotkeys/HotKeyModifiers.h"
#include "hotkeys/HotKeyRegistrar.h"
#include "hotkeys/VirtualKeys.h"
#include "queue/MessageQueue.h"

namespace zentrel::hotkeys {
namespace {

TEST(HotKeyModifiers, ConvertBothWaysAndDropUnknownBits) {
    // The round trip alone would also pass if the conversion changed nothing or swapped two bits
    // both ways, so the checks after the loop pin single bits.
    for (uint32_t stored = 0; stored <= mod::All; ++stored) {
        EXPECT_EQ(toStoredModifiers(toControlModifiers(stored)), stored);
    }
    EXPECT_EQ(toControlModifiers(mod::Alt), controlmod::Alt);
    EXPECT_EQ(toControlModifiers(mod::Shift), controlmod::Shift);
    // Bit 8 lies outside the three modifiers and is dropped, while Ctrl beside it is kept.
    EXPECT_EQ(toControlModifiers(8 | mod::Ctrl), controlmod::Ctrl);
}

// Ctrl or Alt is enough to leave a combination as typed. With neither, the result is Ctrl+Shift,
// whether Shift was held or not.
TEST(HotKeyModifiers, NoModifierOrShiftAloneBecomesCtrlShift) {
    const uint32_t ctrlShift = controlmod::Ctrl | controlmod::Shift;
    EXPECT_EQ(applyEntryRules(0), ctrlShift);
    EXPECT_EQ(applyEntryRules(controlmod::Shift), ctrlShift);
    EXPECT_EQ(applyEntryRules(controlmod::Ctrl), controlmod::Ctrl);
    EXPECT_EQ(applyEntryRules(controlmod::Alt | controlmod::Shift),
              controlmod::Alt | controlmod::Shift);
}

struct DescriptionCase {
    uint32_t virtualKey;
    uint32_t controlModifiers;
    std::string text;
};
class Descriptions : public ::testing::TestWithParam<DescriptionCase> {};
TEST_P(Descriptions, CtrlShiftAltThenTheKeyName) {
    // The texts are given as Shift, Ctrl, Alt, but the description puts Ctrl before Shift. The
    // fourth text is used when there is no key.
    const ModifierTexts texts{"Shift+", "Ctrl+", "Alt+", "None"};
    EXPECT_EQ(describeHotKey(texts, true, GetParam().virtualKey, GetParam().controlModifiers),
              GetParam().text);
}
// The last two cases are the edges: a code without a name of its own is shown in hex, and code 0
// gives None even with Ctrl set.
INSTANTIATE_TEST_SUITE_P(
    Keys, Descriptions,
    ::testing::Values(
        DescriptionCase{vk::F1 + 8, controlmod::Ctrl | controlmod::Alt, "Ctrl+Alt+F9"},
        DescriptionCase{'A', controlmod::Shift | controlmod::Ctrl, "Ctrl+Shift+A"},
        DescriptionCase{vk::Numpad0 + 7, controlmod::Ctrl, "Ctrl+Num 7"},
        DescriptionCase{vk::Divide, controlmod::Alt, "Alt+Num /"},
        DescriptionCase{vk::Prior, controlmod::Ctrl | controlmod::Shift, "Ctrl+Shift+Page Up"},
        DescriptionCase{0xFF, controlmod::Ctrl, "Ctrl+Key 0xFF"},
        DescriptionCase{0, controlmod::Ctrl, "None"}));

TEST(VirtualKeys, TheTableCoversTheKeysAndMapsBack) {
    for (uint32_t code :
         {uint32_t{'A'}, uint32_t{'Z'}, uint32_t{'0'}, vk::F1, vk::F24, vk::Numpad0,
          vk::Numpad0 + 9, vk::Left, vk::Home, vk::Prior, vk::Insert, vk::Delete, vk::Space,
          vk::Tab, vk::Pause, vk::Snapshot, uint32_t{0xBA}, uint32_t{0xDE}}) {
        const VirtualKeyInfo* key = findVirtualKey(code);
        // Must stop the test here, since the next line reads through the pointer.
        ASSERT_NE(key, nullptr) << code;
        EXPECT_EQ(virtualKeyForKeysym(key->keysym), code) << code;
        EXPECT_LE(keyName(code).size(), MaxKeyNameLength);
    }
    EXPECT_EQ(findVirtualKey(0), nullptr);
    EXPECT_EQ(findVirtualKey(300), nullptr);
    // Both letter cases belong to one key, so the keysym of a small a gives the code of A.
    EXPECT_EQ(virtualKeyForKeysym('a'), uint32_t{'A'});
    EXPECT_EQ(virtualKeyForKeysym(0xFF9C), vk::Numpad0 + 1);  // KP_End without NumLock
}

// Every grab succeeds unless `results` holds another answer for that id.
class FakeGrabber : public HotKeyGrabber {
public:
    GrabResult grab(int32_t id, uint32_t, uint32_t) override {
        calls.push_back("grab " + std::to_string(id));
        auto it = results.find(id);
        return it == results.end() ? GrabResult::Registered : it->second;
    }
    void ungrab(int32_t id) override { calls.push_back("ungrab " + std::to_string(id)); }
    std::map<int32_t, GrabResult> results;
    std::vector<std::string> calls;
};

class Registration : public ::testing::Test {
protected:
    Registration() {
        settings.applyDefaults("");
        settings.LockPanDesc = "Shift+F3";
    }
    // The callbacks hold the fixture's address and read `hidden` when they are called, so a test
    // may set it before or after making the registrar.
    HotKeyRegistrar registrar() {
        return HotKeyRegistrar(
            grabber, settings,
            {[this] { return hidden; },
             [this](const std::string& text) { messages.push_back(text); }, "in use"});
    }
    RecordingSettings settings;
    FakeGrabber grabber;
    bool hidden = false;
    std::vector<std::string> messages;
};

// Key 3 is grabbed and released at once, which shows whether it is free without keeping it. It is
// held only between setSingleShotLive(true) and setSingleShotLive(false).
TEST_F(Registration, AllFourInOrderAndTheSingleShotKeyOnlyTried) {
    auto r = registrar();
    r.RegisterAll();
    EXPECT_EQ(grabber.calls,
              (std::vector<std::string>{"grab 1", "grab 2", "grab 3", "ungrab 3", "grab 4"}));
    EXPECT_TRUE(messages.empty());
    grabber.calls.clear();
    r.setSingleShotLive(true);
    r.setSingleShotLive(false);
    EXPECT_EQ(grabber.calls, (std::vector<std::string>{"grab 3", "ungrab 3"}));
}

// The message is the hot key's description, a line break and the text given to the registrar. Key
// 1 stays grabbed, while keys 3 and 4 are not even tried.
TEST_F(Registration, AKeyInUseIsReportedWithItsDescriptionAndStopsTheRest) {
    grabber.results[2] = GrabResult::InUse;
    auto r = registrar();
    r.RegisterAll();
    EXPECT_EQ(messages, (std::vector<std::string>{"F3\nin use"}));
    EXPECT_EQ(grabber.calls, (std::vector<std::string>{"grab 1", "grab 2"}));
}

// When hidden, a refused key neither shows a message nor ends the round. Key 3 gets no ungrab here
// because its grab failed.
TEST_F(Registration, HiddenOnRequestIsSilentAndGoesOn) {
    grabber.results[1] = GrabResult::InUse;
    grabber.results[3] = GrabResult::InUse;
    hidden = true;
    auto r = registrar();
    r.RegisterAll();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(grabber.calls, (std::vector<std::string>{"grab 1", "grab 2", "grab 3", "grab 4"}));
}

// Three kinds of bad key, none of which stops the others. Key 1 has an invalid modifier and is
// reported without a grab, key 2 is 0 and is skipped silently, and key 4 is tried, refused and
// reported. That makes two messages.
TEST_F(Registration, BadStoredKeysAreLeftUnregisteredWithAClearMessage) {
    settings.StartMod = 8;  // a bit outside Alt, Ctrl and Shift
    settings.PauseKey = 0;  // no hot key
    grabber.results[4] = GrabResult::NoSuchKey;
    settings.SingleShotDesc = std::string(1000, 'x');
    auto r = registrar();
    r.RegisterAll();
    EXPECT_EQ(grabber.calls, (std::vector<std::string>{"grab 3", "ungrab 3", "grab 4"}));
    ASSERT_EQ(messages.size(), 2u);
    // rfind with position 0 tests only the start of the text, so the wording after the description
    // is left open.
    EXPECT_EQ(messages[0].rfind("F2\n", 0), 0u);
    EXPECT_EQ(messages[1].rfind("Shift+F3\n", 0), 0u);
    // Settings kept as they were.
    EXPECT_EQ(settings.StartMod, 8);
    EXPECT_EQ(settings.SingleShotDesc.size(), 1000u);
}

class FakeHooks : public InputHooks {
public:
    void setKeyHook() override { calls.push_back("set key"); }
    void resetKeyHook() override { calls.push_back("reset key"); }
    void setMouseHook() override { calls.push_back("set mouse"); }
    void resetMouseHook() override { calls.push_back("reset mouse"); }
    std::vector<std::string> calls;
};

class FakeNotes : public NoteKeyModel {
public:
    bool NotesNeedKeyHook() override { return need; }
    bool NoteKeyDown(uint32_t virtualKey, uint32_t) override {
        // Keys are logged whether or not they are swallowed; only the one equal to `swallow` is
        // reported as used.
        keys.push_back(virtualKey);
        return virtualKey == swallow;
    }
    bool need = false;
    uint32_t swallow = 0;
    std::vector<uint32_t> keys;
};

TEST_F(Registration, TheKeyHookLivesExactlyWhileTheNotesNeedIt) {
    auto r = registrar();
    FakeHooks hooks;
    FakeNotes notes;
    HotKeyControl control(r, hooks, settings);
    control.setNotes(&notes);
    control.start();
    EXPECT_TRUE(hooks.calls.empty());  // no note needs keys, no click shown or heard
    notes.need = true;
    // False means the need for keys cannot have changed, so the model is not asked again, although
    // `need` is already true.
    control.notesChanged(false);  // a note shown or hidden: unchanged
    EXPECT_TRUE(hooks.calls.empty());
    control.notesChanged(true);
    notes.need = false;
    control.notesChanged(true);
    // Repeating the call with nothing changed must not reset the hook a second time.
    control.notesChanged(true);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"set key", "reset key"}));
    notes.swallow = 'K';
    // 1 means a note used the key, 0 that it goes on to others.
    EXPECT_EQ(control.onHookKey('K', 1), 1);
    EXPECT_EQ(control.onHookKey('J', 1), 0);
}

TEST_F(Registration, TheMouseHookOnlyForTheStarburstOrClickSounds) {
    auto r = registrar();
    FakeHooks hooks;
    HotKeyControl control(r, hooks, settings);
    control.start();
    // Either setting is enough for the hook. Adding the starburst while the sounds are on must not
    // set it twice, and it goes only when both are 0. stop() then finds nothing left to reset.
    settings.ClickVolume = 50;
    control.clickSettingsChanged();
    settings.AddStarburst = 1;
    control.clickSettingsChanged();
    settings.ClickVolume = 0;
    settings.AddStarburst = 0;
    control.clickSettingsChanged();
    control.stop();
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"set mouse", "reset mouse"}));
    bool changed = false;
    control.setPanLockedChanged([&] { changed = true; });
    control.togglePanLocked();
    EXPECT_EQ(settings.PanLocked, 1);
    EXPECT_TRUE(changed);
}

TEST(CaptureAddInBlock, WritesTheSevenFieldsAndLeavesTheRestAlone) {
    // The fill pattern makes any byte written outside the fields show up.
    std::vector<uint8_t> block(128, 0xAB);
    RecordingSettings settings;
    settings.applyDefaults("");
    settings.StartMod = 2;
    CaptureAddIn::handOver(block.data(), 0x1234567, settings);
    // Reads four bytes with the lowest first, widening each before the shift.
    auto at = [&](size_t offset) {
        return uint32_t{block[offset]} | uint32_t{block[offset + 1]} << 8 |
               uint32_t{block[offset + 2]} << 16 | uint32_t{block[offset + 3]} << 24;
    };
    // The window comes first, then the three keys, F2 to F4 as 0x71 to 0x73, then their modifiers
    // from offset 116 on.
    EXPECT_EQ(at(100), 0x1234567u);
    EXPECT_EQ(at(104), 0x71u);
    EXPECT_EQ(at(108), 0x72u);
    EXPECT_EQ(at(112), 0x73u);
    EXPECT_EQ(at(116), 2u);
    EXPECT_EQ(at(120), 0u);
    CaptureAddIn::withdraw(block.data());
    // Withdrawing clears all seven fields, 7 * 4 = 28 bytes from 100 to 127.
    for (size_t offset = 100; offset < 128; offset += 4) EXPECT_EQ(at(offset), 0u);
    for (size_t i = 4; i < 100; ++i) EXPECT_EQ(block[i], 0xAB);
    // Not loaded in this test: no block.
    EXPECT_EQ(CaptureAddIn::findBlock(), nullptr);
}

TEST(SendWithTimeout, GivesUpOnABusyUiThreadAndTheMessageStillArrives) {
    MessageQueue queue;
    std::vector<uint32_t> seen;
    queue.setDispatcher([&](const WindowMessage& m) -> intptr_t {
        seen.push_back(m.message);
        return 7;
    });
    // Starts with a value, so that an empty result can only come from sendFor giving up.
    std::optional<intptr_t> late = 1;
    // Nobody dispatches while the sender waits: it must give up.
    std::thread sender([&] { late = queue.sendFor({WindowId::MainDialog, 0x500, 0, 0}, 50); });
    sender.join();
    EXPECT_FALSE(late.has_value());
    // The message stays queued after its sender has gone, and is still dispatched exactly once.
    EXPECT_EQ(queue.dispatchPending(), 1u);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x500}));
    // Answered in time: the result comes back.
    std::optional<intptr_t> answered;
    std::thread second([&] {
        answered = queue.sendFor({WindowId::MainDialog, 0x501, 0, 0}, 5000);
    });
    while (queue.pendingCount() == 0) std::this_thread::yield();
    // The wait above ensures the message is queued before this single dispatch; otherwise it could
    // find nothing and leave the sender to run out its time. The dispatcher runs on this thread,
    // so `seen` needs no lock.
    queue.dispatchPending();
    second.join();
    EXPECT_EQ(answered, std::optional<intptr_t>(7));
}

}  // namespace
}  // namespace zentrel::hotkeys
