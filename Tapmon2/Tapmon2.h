#pragma once

#include <cstdint>

// The desktop-wide input hook library: it sees every keystroke and mouse button of the whole
// desktop (XInput 2 raw events, on a connection and a thread of its own per hook) and hands
// them to one window of the program as WM_HOOK_KEY and WM_HOOK_CLICK.

namespace tapmon {

// The window the hooks report to, as the program gives it: two calls into its message queue.
// Both are called on the hook's own thread and must be safe there.
struct HookWindow {
    void* context = nullptr;
    // Queues the message and returns at once.
    void (*post)(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam) = nullptr;
    // Delivers the message and waits up to timeoutMs for its answer; false when it gave up.
    bool (*send)(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam,
                 int32_t timeoutMs, intptr_t* result) = nullptr;
};

// How long the keyboard hook waits for the window's answer before it lets the keystroke go:
// a busy window must never hold up the desktop's typing.
inline constexpr int32_t KeyAnswerTimeoutMs = 250;

}  // namespace tapmon

#define TAPMON_EXPORT __attribute__((visibility("default")))

extern "C" {
// Any thread. Every keystroke anywhere on the desktop is sent to `window` as WM_HOOK_KEY
// (wParam the virtual-key code, lParam the key-message data), synchronously. A second call
// while installed only changes the window. 1 when the hook runs, 0 when it cannot (no display,
// no XInput 2 on it: said on standard error once).
TAPMON_EXPORT int SetKeyHook(const tapmon::HookWindow* window);
// Any thread. No WM_HOOK_KEY after it returns; harmless when not installed.
TAPMON_EXPORT int ResetKeyHook();
// Any thread. Every mouse button press and release anywhere is posted to `window` as
// WM_HOOK_CLICK with the mouse message number in wParam. Otherwise as SetKeyHook.
TAPMON_EXPORT int SetMouseHook(const tapmon::HookWindow* window);
// Any thread. No WM_HOOK_CLICK after it returns; harmless when not installed.
TAPMON_EXPORT int ResetMouseHook();
// Any thread: 1 for the keyboard hook, 2 for the mouse hook, added when installed.
TAPMON_EXPORT int InstalledHooks();
}
