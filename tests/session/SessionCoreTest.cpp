#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/MessageRouter.h"
#include "session/RecorderEvents.h"

namespace zentrel {
namespace {

using engine::RecordingState;
using Kind = RecorderEventKind;

WindowMessage message(WindowId target, uint32_t number, uintptr_t wParam = 0) {
    return WindowMessage{target, number, wParam, 0};
}

TEST(MessageRouter, HandlersAreAskedInTheirOrderUntilOneTakesTheMessage) {
    MessageRouter router;
    std::vector<std::string> asked;
    auto first = router.handleAll([&](const WindowMessage&) -> std::optional<intptr_t> {
        asked.push_back("first");
        return std::nullopt;
    });
    auto second = router.handleAll([&](const WindowMessage& m) -> std::optional<intptr_t> {
        asked.push_back("second");
        if (m.wParam == 7) return 42;
        return std::nullopt;
    });
    auto third = router.handleAll([&](const WindowMessage&) -> std::optional<intptr_t> {
        asked.push_back("third");
        return 5;
    });
    EXPECT_EQ(router.dispatch(message(WindowId::MainDialog, msg::WM_TIMER, 7)), 42);
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "second"}));
    asked.clear();
    EXPECT_EQ(router.dispatch(message(WindowId::MainDialog, msg::WM_TIMER, 1)), 5);
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "second", "third"}));
}

// A handler registered for one kind of message sees that kind only.
TEST(MessageRouter, AHandlerForOneMessageOrOneWindowSeesOnlyThose) {
    MessageRouter router;
    std::vector<uint32_t> timers;
    std::vector<WindowId> dialog;
    auto timer = router.handleMessage(msg::WM_TIMER, [&](const WindowMessage& m) {
        timers.push_back(m.message);
        return std::optional<intptr_t>{};
    });
    auto window = router.handleTarget(WindowId::MainDialog, [&](const WindowMessage& m) {
        dialog.push_back(m.target);
        return std::optional<intptr_t>{};
    });
    router.dispatch(message(WindowId::MainDialog, msg::WM_TIMER));
    router.dispatch(message(WindowId::MainDialog, msg::WM_COMMAND));
    router.dispatch(message(WindowId::WaveWnd, msg::WM_CLOSE));
    router.dispatch(message(WindowId::WaveWnd, msg::WM_TIMER));
    EXPECT_EQ(timers, (std::vector<uint32_t>{msg::WM_TIMER, msg::WM_TIMER}));
    EXPECT_EQ(dialog, (std::vector<WindowId>{WindowId::MainDialog, WindowId::MainDialog}));
    EXPECT_EQ(router.dispatch(message(WindowId::WaveWnd, msg::WM_CLOSE)), 0);
}

TEST(MessageRouter, TheWindowsOwnHandlerComesAfterEveryRegisteredOne) {
    MessageRouter router;
    std::vector<std::string> asked;
    router.setWindowHandler(WindowId::MainDialog, [&](const WindowMessage&) -> intptr_t {
        asked.push_back("dialog");
        return 9;
    });
    auto late = router.handleMessage(msg::WM_HOTKEY, [&](const WindowMessage& m) {
        asked.push_back("hot keys");
        return m.wParam == 4 ? std::optional<intptr_t>{1} : std::nullopt;
    });
    EXPECT_EQ(router.dispatch(message(WindowId::MainDialog, msg::WM_HOTKEY, 4)), 1);
    EXPECT_EQ(router.dispatch(message(WindowId::MainDialog, msg::WM_HOTKEY, 1)), 9);
    EXPECT_EQ(router.dispatch(message(WindowId::WaveWnd, msg::WM_CLOSE)), 0);
    EXPECT_EQ(asked, (std::vector<std::string>{"hot keys", "hot keys", "dialog"}));
    router.setWindowHandler(WindowId::MainDialog, nullptr);
    EXPECT_EQ(router.dispatch(message(WindowId::MainDialog, msg::WM_CLOSE)), 0);
}

TEST(MessageRouter, UnsubscribingStopsTheHandlerAlsoFromInsideADispatch) {
    MessageRouter router;
    int selfCalls = 0;
    int laterCalls = 0;
    int addedCalls = 0;
    Subscription self;
    Subscription later;
    Subscription added;
    self = router.handleAll([&](const WindowMessage&) -> std::optional<intptr_t> {
        ++selfCalls;
        self.reset();   // itself, while it runs
        later.reset();  // one that has not been asked yet
        added = router.handleAll([&](const WindowMessage&) -> std::optional<intptr_t> {
            ++addedCalls;
            return std::nullopt;
        });
        return std::nullopt;
    });
    later = router.handleAll([&](const WindowMessage&) -> std::optional<intptr_t> {
        ++laterCalls;
        return std::nullopt;
    });
    router.dispatch(message(WindowId::MainDialog, msg::WM_TIMER));
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(addedCalls, 0);  // added during the dispatch: from the next one on
    router.dispatch(message(WindowId::MainDialog, msg::WM_TIMER));
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(addedCalls, 1);
    {
        Subscription scoped = router.handleAll([&](const WindowMessage&) {
            ++laterCalls;
            return std::optional<intptr_t>{};
        });
    }
    router.dispatch(message(WindowId::MainDialog, msg::WM_TIMER));
    EXPECT_EQ(laterCalls, 0);
}

TEST(MessageRouter, ASubscriptionMayOutliveItsRouter) {
    Subscription kept;
    {
        MessageRouter router;
        kept = router.handleAll([](const WindowMessage&) { return std::optional<intptr_t>{1}; });
    }
    kept.reset();
    EXPECT_FALSE(kept.active());
}

// The events a run of snapshots publishes, one line each.
class Events : public ::testing::Test {
protected:
    Events() {
        all = events.subscribe([this](const RecorderEvent& e) { log.push_back(describe(e)); });
    }
    static std::string describe(const RecorderEvent& e) {
        switch (e.kind) {
            case Kind::Started:
                return e.mode == engine::StartMode::Paused ? "started paused" : "started";
            case Kind::Paused:
                return "paused";
            case Kind::Resumed:
                return "resumed";
            case Kind::AreaMoved:
                return "moved " + std::to_string(e.startX) + "," + std::to_string(e.startY);
            case Kind::FrameWritten:
                return "frames " + std::to_string(e.frameCount);
            case Kind::Stopped:
                return "stopped " + std::to_string(e.frameCount);
        }
        return "?";
    }
    void at(RecordingState state, int32_t frames, int32_t x = 0, int32_t y = 0) {
        events.track(RecorderSnapshot{state, frames, x, y});
    }

    RecorderEvents events;
    Subscription all;
    std::vector<std::string> log;
};

TEST_F(Events, ARecordingIsToldInTheOrderItWent) {
    at(RecordingState::Idle, 0);
    at(RecordingState::Recording, 0);
    at(RecordingState::Recording, 0);  // nothing new, nothing told
    at(RecordingState::Recording, 2, 10, 0);
    at(RecordingState::Paused, 2, 10, 0);
    at(RecordingState::Paused, 3, 10, 0);  // one frame while paused
    at(RecordingState::Recording, 3, 10, 0);
    at(RecordingState::Idle, 5, 10, 0);
    at(RecordingState::Idle, 5, 10, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"started", "moved 10,0", "frames 2", "paused",
                                             "frames 3", "resumed", "frames 5", "stopped 5"}));
}

TEST_F(Events, ANewRecordingCountsFromNothingAndAFailedStartTellsNothing) {
    at(RecordingState::Recording, 0);
    at(RecordingState::Idle, 4);
    at(RecordingState::Idle, 0);  // a start that failed within one message
    at(RecordingState::Paused, 1);
    at(RecordingState::Idle, -10);  // an aborted recording's count
    EXPECT_EQ(log, (std::vector<std::string>{"started", "frames 4", "stopped 4", "started paused",
                                             "frames 1", "stopped -10"}));
}

TEST_F(Events, AListenerForOneKindHearsOnlyThatKindUntilItUnsubscribes) {
    std::vector<Kind> stops;
    Subscription stopOnly =
        events.subscribe(Kind::Stopped, [&](const RecorderEvent& e) { stops.push_back(e.kind); });
    at(RecordingState::Recording, 1);
    at(RecordingState::Idle, 1);
    EXPECT_EQ(stops, (std::vector<Kind>{Kind::Stopped}));
    stopOnly.reset();
    all.reset();
    log.clear();
    at(RecordingState::Recording, 1);
    at(RecordingState::Idle, 1);
    EXPECT_EQ(stops.size(), 1u);
    EXPECT_TRUE(log.empty());
}

TEST_F(Events, AListenerMayUnsubscribeItselfWhileBeingTold) {
    int heard = 0;
    Subscription once;
    once = events.subscribe([&](const RecorderEvent&) {
        ++heard;
        once.reset();
    });
    at(RecordingState::Recording, 2);  // started and frames: the second goes past it
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"started", "frames 2"}));
}

}  // namespace
}  // namespace zentrel
