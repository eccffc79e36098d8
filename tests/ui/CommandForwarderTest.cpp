#include <gtest/gtest.h>

#include <map>

#include "app/CommandForwarder.h"
#include "app/RegisteredMessages.h"

namespace zentrel {
namespace {

std::string text(int32_t id) {
    return "caption " + std::to_string(id);
}

// What a second process sees of the running instance, and what it did to it.
struct FakeInstanceState {
    std::map<int32_t, std::string> captions;
    std::vector<std::string> actions;
};

class FakeInstance : public RemoteInstance {
public:
    explicit FakeInstance(FakeInstanceState& state) : m_state(state) {}
    std::optional<std::string> caption(int32_t id) override {
        const auto it = m_state.captions.find(id);
        if (it == m_state.captions.end()) return std::nullopt;
        return it->second;
    }
    void clickButton(int32_t id) override {
        m_state.actions.push_back("click " + std::to_string(id));
    }
    void postCommand(int32_t id) override {
        m_state.actions.push_back("command " + std::to_string(id));
    }
    void showWindow(ShowCommand c) override {
        m_state.actions.push_back("show " + std::to_string(static_cast<int>(c)));
    }

private:
    FakeInstanceState& m_state;
};

class FakeFinder : public InstanceFinder {
public:
    std::unique_ptr<RemoteInstance> findRunningInstance() override {
        ++lookups;
        if (!running) return nullptr;
        return std::make_unique<FakeInstance>(state);
    }
    bool running = true;
    int lookups = 0;
    FakeInstanceState state;
};

struct ForwardCase {
    const char* argument;
    int32_t startCaption;  // what the Start button shows
    int32_t pauseCaption;  // what the Pause button shows
    const char* action;    // what the command does; empty: nothing
};

class ForwardTable : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(ForwardTable, ActsOnWhatTheButtonsShow) {
    const ForwardCase& c = GetParam();
    FakeFinder finder;
    finder.state.captions[1000] = text(c.startCaption);
    finder.state.captions[1001] = text(c.pauseCaption);
    CommandForwarder forwarder(finder, text);
    EXPECT_TRUE(forwarder.ForwardCommand(c.argument));
    const std::vector<std::string> expected =
        *c.action ? std::vector<std::string>{c.action} : std::vector<std::string>{};
    EXPECT_EQ(finder.state.actions, expected) << c.argument;
}

// Idle: Start 124, Pause 127. Recording: 123 and 125. Paused: 123 and 126.
INSTANTIATE_TEST_SUITE_P(
    States, ForwardTable,
    ::testing::Values(
        ForwardCase{"-start", 124, 127, "click 1000"}, ForwardCase{"-start", 123, 125, ""},
        ForwardCase{"-start", 123, 126, "click 1001"}, ForwardCase{"-stop", 124, 127, ""},
        ForwardCase{"-stop", 123, 125, "click 1000"}, ForwardCase{"-stop", 123, 126, "click 1000"},
        ForwardCase{"-pause", 124, 127, "click 1001"},
        ForwardCase{"-pause", 123, 125, "click 1001"}, ForwardCase{"-pause", 123, 126, ""},
        ForwardCase{"-resume", 124, 127, ""}, ForwardCase{"-resume", 123, 125, ""},
        ForwardCase{"-resume", 123, 126, "click 1001"}, ForwardCase{"-hide", 124, 127, "show 0"},
        ForwardCase{"-show", 123, 125, "show 5"}, ForwardCase{"-minimize", 124, 127, "show 6"},
        ForwardCase{"-restore", 124, 127, "show 9"},
        ForwardCase{"-exit", 123, 125, "command 1113"}));

TEST(CommandForwarder, OtherArgumentsAreNotCommandsAndLookNothingUp) {
    FakeFinder finder;
    CommandForwarder forwarder(finder, text);
    for (const char* arg : {"-rec", "-Start", "-start ", "start", "", "-exits", "-install"}) {
        EXPECT_FALSE(forwarder.ForwardCommand(arg)) << arg;
    }
    EXPECT_EQ(finder.lookups, 0);
}

TEST(CommandForwarder, NoRunningInstanceStillCountsAsHandledAndIsToldApart) {
    FakeFinder finder;
    finder.running = false;
    CommandForwarder forwarder(finder, text);
    EXPECT_TRUE(forwarder.ForwardCommand("-stop"));
    EXPECT_EQ(finder.lookups, 1);
    for (const char* arg : {"-start", "-stop", "-pause", "-resume", "-show", "-exit"}) {
        EXPECT_EQ(forwarder.forward(arg), CommandForwarder::Outcome::NoInstance) << arg;
    }
    EXPECT_EQ(forwarder.forward("-rec"), CommandForwarder::Outcome::NotACommand);
    finder.running = true;
    // Delivered even when the command does not fit the instance's state.
    EXPECT_EQ(forwarder.forward("-stop"), CommandForwarder::Outcome::Delivered);
    EXPECT_TRUE(finder.state.actions.empty());
}

TEST(CommandForwarder, UnpublishedCaptionsClickNothing) {
    FakeFinder finder;
    CommandForwarder forwarder(finder, text);
    for (const char* arg : {"-start", "-stop", "-pause", "-resume"}) forwarder.ForwardCommand(arg);
    EXPECT_TRUE(finder.state.actions.empty());
}

TEST(RegisteredMessages, SameNameSameNumberClearOfFixedMessages) {
    const uint32_t single = RegisteredMessages::registerMessage("WM_SINGLE_SHOT");
    const uint32_t other = RegisteredMessages::registerMessage("SOMETHING_ELSE");
    EXPECT_GE(single, RegisteredMessages::FirstNumber);
    EXPECT_NE(single, other);
    EXPECT_EQ(RegisteredMessages::registerMessage("WM_SINGLE_SHOT"), single);
    EXPECT_EQ(RegisteredMessages::nameOf(single), "WM_SINGLE_SHOT");
    EXPECT_FALSE(RegisteredMessages::nameOf(0x111).has_value());
}

}  // namespace
}  // namespace zentrel
