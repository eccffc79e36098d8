#pragma once

namespace zentrel::hotkeys {

// The desktop-wide keyboard and mouse hooks, feeding WM_HOOK_KEY and WM_HOOK_CLICK to the main
// dialog. Installing twice and removing twice are harmless. UI thread.
class InputHooks {
public:
    virtual ~InputHooks() = default;
    virtual void setKeyHook() = 0;
    virtual void resetKeyHook() = 0;
    virtual void setMouseHook() = 0;
    virtual void resetMouseHook() = 0;
};

}  // namespace zentrel::hotkeys
