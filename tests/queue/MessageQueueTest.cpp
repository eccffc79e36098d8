/*
 * Checks MessageQueue as a queue that other threads post or send to and one thread, here the
 * test's own, dispatches. Posted messages wait in order for dispatchPending, which hands them to
 * the dispatcher. A send from another thread blocks until its message is dispatched or removed, or
 * the queue shuts down. The wake descriptor lets an outside poll loop know that messages wait.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

#include "queue/MessageQueue.h"

namespace zentrel {
namespace {

// The id travels in wParam, which lets a test tell one message from another after dispatch.
WindowMessage timer(uintptr_t id) {
    return WindowMessage{WindowId::MainDialog, msg::WM_TIMER, id, 0};
}

bool wakeFdReadable(const MessageQueue& queue) {
    // A timeout of 0 makes poll return at once with the present state, so this never waits.
    pollfd fd{queue.wakeFd(), POLLIN, 0};
    return poll(&fd, 1, 0) == 1;
}

TEST(MessageQueue, DispatchesInPostOrderAcrossRingGrowth) {
    MessageQueue queue;
    std::vector<uintptr_t> seen;
    queue.setDispatcher([&](const WindowMessage& m) {
        seen.push_back(m.wParam);
        return 0;
    });
    // Wrap the ring first so that growing must unroll it in order.
    for (uintptr_t i = 0; i < 50; ++i) queue.post(timer(i));
    EXPECT_EQ(queue.dispatchPending(), 50u);
    seen.clear();
    for (uintptr_t i = 0; i < 300; ++i) queue.post(timer(i));
    EXPECT_EQ(queue.dispatchPending(), 300u);
    ASSERT_EQ(seen.size(), 300u);
    for (uintptr_t i = 0; i < 300; ++i) EXPECT_EQ(seen[i], i);
}

TEST(MessageQueue, MessagesPostedWhileDispatchingWaitForTheNextRound) {
    MessageQueue queue;
    int calls = 0;
    queue.setDispatcher([&](const WindowMessage&) {
        // The round handles only what was queued when it began: one message is dispatched and the
        // new one stays pending. Otherwise a handler that posts again each time would never let
        // the round end.
        if (++calls == 1) queue.post(timer(9));
        return 0;
    });
    queue.post(timer(1));
    EXPECT_EQ(queue.dispatchPending(), 1u);
    EXPECT_EQ(queue.pendingCount(), 1u);
}

TEST(MessageQueue, PeekAndRemoveTouchOnlyMatchingMessages) {
    MessageQueue queue;
    queue.post(timer(0));
    queue.post(WindowMessage{WindowId::MainDialog, msg::WM_HOOK_CLICK, msg::WM_LBUTTONDOWN, 0});
    queue.post(timer(2));
    queue.post(WindowMessage{WindowId::MainDialog, msg::WM_HOOK_CLICK, msg::WM_LBUTTONUP, 0});
    auto isClick = [](const WindowMessage& m) { return m.message == msg::WM_HOOK_CLICK; };

    WindowMessage out;
    // Keep copies out the first match, in queue order, and leaves all four messages; Remove then
    // takes that same one.
    ASSERT_TRUE(queue.peek(out, isClick, MessageQueue::Peek::Keep));
    EXPECT_EQ(out.wParam, msg::WM_LBUTTONDOWN);
    EXPECT_EQ(queue.pendingCount(), 4u);
    ASSERT_TRUE(queue.peek(out, isClick, MessageQueue::Peek::Remove));
    EXPECT_EQ(out.wParam, msg::WM_LBUTTONDOWN);
    EXPECT_EQ(queue.removeIf(isClick), 1u);
    EXPECT_FALSE(queue.peek(out, isClick, MessageQueue::Peek::Keep));

    std::vector<uintptr_t> left;
    queue.setDispatcher([&](const WindowMessage& m) {
        left.push_back(m.wParam);
        return 0;
    });
    queue.dispatchPending();
    EXPECT_EQ(left, (std::vector<uintptr_t>{0, 2}));
}

TEST(MessageQueue, WakeFdIsReadableExactlyWhileMessagesWait) {
    MessageQueue queue;
    EXPECT_FALSE(wakeFdReadable(queue));
    queue.post(timer(0));
    queue.post(timer(0));
    EXPECT_TRUE(wakeFdReadable(queue));
    queue.dispatchPending();
    EXPECT_FALSE(wakeFdReadable(queue));
    queue.post(timer(0));
    // Emptying the queue by removal must clear the descriptor too, or a poll loop would keep
    // waking for nothing.
    EXPECT_EQ(queue.removeIf([](const WindowMessage&) { return true; }), 1u);
    EXPECT_FALSE(wakeFdReadable(queue));
}

TEST(MessageQueue, SendFromAnotherThreadReturnsTheHandlersAnswer) {
    MessageQueue queue;
    std::thread::id handledOn;
    queue.setDispatcher([&](const WindowMessage& m) {
        handledOn = std::this_thread::get_id();
        return static_cast<intptr_t>(m.wParam * 2);
    });
    std::atomic<intptr_t> answer{-1};
    std::thread sender([&] { answer = queue.send(timer(21)); });
    // Waits until the sender's message is queued. Dispatching earlier could find nothing, and join
    // would then wait for an answer that never comes.
    ASSERT_TRUE(queue.waitForMessage(5000));
    queue.dispatchPending();
    sender.join();
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    // On the UI thread itself a send is a direct call.
    EXPECT_EQ(queue.send(timer(5)), 10);
}

TEST(MessageQueue, ShutdownReleasesWaitingSendersAndRemovalAnswersZero) {
    MessageQueue queue;
    // The handler answers 7 and the results start at -1, so a 0 can only come from the removal or
    // the shutdown.
    queue.setDispatcher([](const WindowMessage&) { return intptr_t{7}; });
    std::atomic<intptr_t> removed{-1}, cut{-1};
    std::thread first([&] { removed = queue.send(timer(1)); });
    ASSERT_TRUE(queue.waitForMessage(5000));
    EXPECT_EQ(queue.removeIf([](const WindowMessage&) { return true; }), 1u);
    first.join();
    EXPECT_EQ(removed.load(), 0);

    std::thread second([&] { cut = queue.send(timer(2)); });
    ASSERT_TRUE(queue.waitForMessage(5000));
    queue.shutdown();
    second.join();
    EXPECT_EQ(cut.load(), 0);
    EXPECT_EQ(queue.send(timer(3)), 7);  // UI thread: still a direct call
    // The message of the released sender is still queued and gets dispatched, so handling it must
    // not rely on that sender still waiting.
    EXPECT_EQ(queue.dispatchPending(), 1u);
}

TEST(MessageQueue, WaitTimesOutWhenNothingArrives) {
    MessageQueue queue;
    EXPECT_FALSE(queue.waitForMessage(10));
}

}  // namespace
}  // namespace zentrel
