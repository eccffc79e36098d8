#include "Tapmon2/Tapmon2.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "Tapmon2/RawInputListener.h"

namespace tapmon {

namespace {

// The library's interface is four plain functions, so the two hooks live here, for the life of
// the process, behind one lock.
struct Hooks {
    std::mutex mutex;
    std::unique_ptr<RawInputListener> keys;
    std::unique_ptr<RawInputListener> buttons;
    bool told = false;
};

Hooks& hooks() {
    static Hooks instance;
    return instance;
}

int install(std::unique_ptr<RawInputListener>& slot, RawInputListener::Kind kind,
            const HookWindow* window) {
    if (!window) return 0;
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    if (slot) {
        slot->setWindow(*window);
        return 1;
    }
    auto listener = std::make_unique<RawInputListener>(kind, *window);
    if (!listener->ok()) {
        if (!h.told) {
            std::fprintf(stderr, "Tapmon2: %s; keys and clicks in other programs are not seen.\n",
                         listener->error().c_str());
            h.told = true;
        }
        return 0;
    }
    slot = std::move(listener);
    return 1;
}

int remove(std::unique_ptr<RawInputListener>& slot) {
    std::unique_ptr<RawInputListener> gone;
    {
        std::lock_guard lock(hooks().mutex);
        gone = std::move(slot);
    }
    // Joined outside the lock: the listener's thread may be waiting on the window's answer.
    gone.reset();
    return 1;
}

}  // namespace

}  // namespace tapmon

extern "C" {

int SetKeyHook(const tapmon::HookWindow* window) {
    return tapmon::install(tapmon::hooks().keys, tapmon::RawInputListener::Kind::Keys, window);
}

int ResetKeyHook() {
    return tapmon::remove(tapmon::hooks().keys);
}

int SetMouseHook(const tapmon::HookWindow* window) {
    return tapmon::install(tapmon::hooks().buttons, tapmon::RawInputListener::Kind::Buttons,
                           window);
}

int ResetMouseHook() {
    return tapmon::remove(tapmon::hooks().buttons);
}

int InstalledHooks() {
    tapmon::Hooks& h = tapmon::hooks();
    std::lock_guard lock(h.mutex);
    return (h.keys ? 1 : 0) + (h.buttons ? 2 : 0);
}
}
