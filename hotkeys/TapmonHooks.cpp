/*
 * Connects the hook library to the main dialog's message queue through two plain callbacks. The
 * queue travels as the untyped context pointer, which both callbacks cast back to MessageQueue.
 */
#include "hotkeys/TapmonHooks.h"

namespace zentrel::hotkeys {

namespace {

// Hook threads.
void postToDialog(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    static_cast<MessageQueue*>(context)->post(
        WindowMessage{WindowId::MainDialog, message, wParam, lParam});
}

bool sendToDialog(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam,
                  int32_t timeoutMs, intptr_t* result) {
    const auto answer = static_cast<MessageQueue*>(context)->sendFor(
        WindowMessage{WindowId::MainDialog, message, wParam, lParam}, timeoutMs);
    // No answer within the timeout gives false and leaves the caller's result untouched.
    if (answer && result) *result = *answer;
    return answer.has_value();
}

}  // namespace

tapmon::HookWindow dialogHookWindow(MessageQueue& queue) {
    tapmon::HookWindow window;
    window.context = &queue;
    window.post = postToDialog;
    window.send = sendToDialog;
    return window;
}

// The window is a member because the library is given its address; it lives until after the
// destructor has reset both hooks.
TapmonHooks::TapmonHooks(MessageQueue& queue) : m_queue(queue), m_window(dialogHookWindow(queue)) {}

// Both resets run whether or not a hook was set through this object.
TapmonHooks::~TapmonHooks() {
    // The queue goes with the program's run; no hook may still hold it.
    ResetKeyHook();
    ResetMouseHook();
}

void TapmonHooks::setKeyHook() {
    SetKeyHook(&m_window);
}

void TapmonHooks::resetKeyHook() {
    ResetKeyHook();
}

void TapmonHooks::setMouseHook() {
    SetMouseHook(&m_window);
}

void TapmonHooks::resetMouseHook() {
    ResetMouseHook();
}

}  // namespace zentrel::hotkeys
