// The hot-key grabber on a private display: keyboard mapping changes, XTest input by key code.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>

// Xlib after the test framework: its None macro would break the framework's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "TestDisplay.h"
#include "hotkeys/X11HotKeyGrabber.h"

namespace zentrel {
namespace {

using testing::TestDisplay;
constexpr uint32_t VirtualKeyF5 = 0x74;

class X11Grabber : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        TestDisplay::Options options;
        options.windowManager = false;
        ASSERT_TRUE(display.start(options, &error)) << error;
        other = xcb_connect(display.name().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(other), 0);
    }
    void TearDown() override {
        if (other) xcb_disconnect(other);
    }
    Display* dpy() { return display.display(); }
    // Gives the key code this one keysym (NoSymbol clears it); every client hears of it.
    void mapKey(KeyCode code, KeySym keysym) {
        XChangeKeyboardMapping(dpy(), code, 1, &keysym, 1);
        XSync(dpy(), False);
    }
    // A key code with no keysym at all.
    KeyCode spareKeycode(KeyCode after = 0) {
        int first = 0;
        int last = 0;
        XDisplayKeycodes(dpy(), &first, &last);
        for (int code = std::max(first, after + 1); code <= last; ++code) {
            int perCode = 0;
            KeySym* syms = XGetKeyboardMapping(dpy(), static_cast<KeyCode>(code), 1, &perCode);
            bool empty = true;
            for (int i = 0; i < perCode; ++i) empty = empty && syms[i] == NoSymbol;
            XFree(syms);
            if (empty) return static_cast<KeyCode>(code);
        }
        return 0;
    }
    void tap(KeyCode code) {
        XTestFakeKeyEvent(dpy(), code, True, 0);
        XTestFakeKeyEvent(dpy(), code, False, 0);
        XSync(dpy(), False);
    }
    // Whether another client can take the key without modifiers (it lets go again at once).
    bool freeForOthers(KeyCode code) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        xcb_generic_error_t* error = xcb_request_check(
            other, xcb_grab_key_checked(other, 1, root, 0, code, XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC));
        const bool free = error == nullptr;
        std::free(error);
        if (free) {
            xcb_ungrab_key(other, code, root, 0);
            xcb_flush(other);
        }
        return free;
    }

    TestDisplay display;
    xcb_connection_t* other = nullptr;
};

TEST_F(X11Grabber, AHotKeyKeepsItsGrabOverMappingChangesAndFollowsItsKeyToANewCode) {
    std::atomic<int> presses{0};
    hotkeys::X11HotKeyGrabber grabber(display.name(),
                                      [&](int32_t id, uint32_t) { presses += id == 1 ? 1 : 0; });
    ASSERT_TRUE(grabber.ok());
    const KeyCode f5 = XKeysymToKeycode(dpy(), XK_F5);
    ASSERT_NE(f5, 0);
    ASSERT_EQ(grabber.grab(1, VirtualKeyF5, 0), hotkeys::GrabResult::Registered);
    tap(f5);
    ASSERT_TRUE(TestDisplay::waitFor([&] { return presses == 1; }));

    // A change elsewhere in the map leaves the grab as it was: taken throughout.
    const KeyCode spare = spareKeycode();
    ASSERT_NE(spare, 0);
    mapKey(spare, XK_F20);
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(freeForOthers(f5));
    tap(f5);
    ASSERT_TRUE(TestDisplay::waitFor([&] { return presses == 2; }));

    // F5 moved to another key code: the grab goes with it and the old code is let go. Until
    // the grabber has heard of the change, taps of the new code reach nobody.
    const KeyCode moved = spareKeycode(spare);
    ASSERT_NE(moved, 0);
    mapKey(moved, XK_F5);
    mapKey(f5, XK_F21);
    ASSERT_TRUE(TestDisplay::waitFor([&] {
        tap(moved);
        return presses >= 3;
    }));
    EXPECT_TRUE(freeForOthers(f5));
    grabber.ungrab(1);
    EXPECT_TRUE(TestDisplay::waitFor([&] { return freeForOthers(moved); }));
}

}  // namespace
}  // namespace zentrel
