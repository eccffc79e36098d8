#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <bitset>
#include <mutex>
#include <string>
#include <thread>

#include "Tapmon2/Tapmon2.h"
#include "hotkeys/X11KeyboardMap.h"
#include "hotkeys/X11WakeWindow.h"

namespace tapmon {

// One hook: XInput 2 raw key or button events of the whole desktop, read on a connection and
// thread of its own, turned into the window's messages. The thread blocks on the connection,
// so an idle desktop costs nothing.
class RawInputListener {
public:
    enum class Kind { Keys = 1, Buttons };

    // Any thread. Connects and starts the thread; check ok().
    RawInputListener(Kind kind, const HookWindow& window);
    // Any thread: ends the thread; nothing is delivered after it returns.
    ~RawInputListener();

    bool ok() const { return m_thread.joinable(); }
    const std::string& error() const { return m_error; }
    // Any thread.
    void setWindow(const HookWindow& window);

private:
    void run();
    void onKey(xcb_keycode_t keycode, bool released);
    void onButton(uint32_t button, bool released);
    HookWindow window();

    Kind m_kind;
    std::mutex m_windowMutex;
    HookWindow m_window;  // guarded by m_windowMutex
    xcb_connection_t* m_connection = nullptr;
    zentrel::hotkeys::X11WakeWindow m_wake;
    uint8_t m_opcode = 0;
    std::string m_error;
    // Reader thread only.
    zentrel::hotkeys::X11KeyboardMap m_map;
    std::bitset<256> m_down;
    std::thread m_thread;
};

}  // namespace tapmon
