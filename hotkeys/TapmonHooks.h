#pragma once

#include "Tapmon2/Tapmon2.h"
#include "hotkeys/InputHooks.h"
#include "queue/MessageQueue.h"

namespace zentrel::hotkeys {

// What the hook library reports to: the main dialog's queue, WM_HOOK_KEY sent with the
// library's timeout, WM_HOOK_CLICK posted. The queue must outlive the hooks given it.
tapmon::HookWindow dialogHookWindow(MessageQueue& queue);

// The input hooks of the hook library, reporting to the main dialog's queue: WM_HOOK_KEY sent
// with the library's short timeout, WM_HOOK_CLICK posted. UI thread.
class TapmonHooks : public InputHooks {
public:
    explicit TapmonHooks(MessageQueue& queue);
    ~TapmonHooks() override;

    void setKeyHook() override;
    void resetKeyHook() override;
    void setMouseHook() override;
    void resetMouseHook() override;

private:
    MessageQueue& m_queue;
    tapmon::HookWindow m_window;
};

}  // namespace zentrel::hotkeys
