// The desktop-wide input hooks on a private virtual display, both installed, reporting to a
// message queue that stands for the main dialog's. Prints, in one table:
//  - idle: CPU time and context switches of the hook threads, and CPU time of the whole
//    process, over a stretch with no input at all (the threads block on their connections, so
//    both should stay at about nothing);
//  - a held key: the key messages a key held down with the server's autorepeat on gives,
//    beside the repeats the server itself generated for a plain client in the same time (raw
//    events carry no repeats, so the program should see one key-down and one key-up), and
//    how much the hook threads ran meanwhile;
//  - clicks: the click messages N left clicks give (2N expected).
//
// Usage: input_hook_bench [idle seconds, default 10] [hold ms, default 2500] [clicks, default 20]

#include <dirent.h>
#include <sys/resource.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ServerKeyboard.h"
#include "Tapmon2/Tapmon2.h"
#include "TestDisplay.h"
#include "hotkeys/TapmonHooks.h"
#include "queue/MessageQueue.h"

using namespace zentrel;
using zentrel::testing::TestDisplay;
using Clock = std::chrono::steady_clock;

namespace {

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::set<pid_t> threadsOfThisProcess() {
    std::set<pid_t> tids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') tids.insert(static_cast<pid_t>(atoi(entry->d_name)));
        }
        closedir(dir);
    }
    return tids;
}

// The CPU clock of another thread of this process: the kernel encodes the thread id into the
// clock id (what pthread_getcpuclockid does, without needing the library's pthread_t).
double threadCpuMs(pid_t tid) {
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
    timespec ts{};
    if (clock_gettime(clock, &ts) == 0) return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    // Fall back on the scheduler's ticks (utime + stime, fields 14 and 15 of stat).
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) ticks += atol(field.c_str());
    }
    return ticks * 1e3 / sysconf(_SC_CLK_TCK);
}

// The scheduler's state letter of a thread (R running, S sleeping, ...).
char threadState(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '?';
}

// Voluntary plus involuntary context switches: how often the thread ran at all.
long contextSwitches(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    long total = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("ctxt_switches:") != std::string::npos) {
            total += atol(line.substr(line.find(':') + 1).c_str());
        }
    }
    return total;
}

double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A plain client's view of the keyboard: XInput 2 key presses on the root window (where they
// go with no window under the pointer), which carry the server's autorepeats flagged as such.
class KeyPressCounter {
public:
    explicit KeyPressCounter(const std::string& display) {
        m_c = xcb_connect(display.c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_KEY_PRESS};
        free(xcb_input_xi_query_version_reply(m_c, xcb_input_xi_query_version(m_c, 2, 2), nullptr));
        m_opcode = xcb_get_extension_data(m_c, &xcb_input_id)->major_opcode;
        xcb_input_xi_select_events(m_c, root, 1, &select.head);
        roundTrip();
    }
    ~KeyPressCounter() { xcb_disconnect(m_c); }
    // Everything the server sent so far: presses of `keycode` and how many were repeats.
    void drain(uint8_t keycode, int* presses, int* repeats) {
        roundTrip();
        *presses = *repeats = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if ((event->response_type & 0x7F) == XCB_GE_GENERIC && generic->extension == m_opcode &&
                generic->event_type == XCB_INPUT_KEY_PRESS) {
                auto* key = reinterpret_cast<xcb_input_key_press_event_t*>(event);
                if (key->detail == keycode) {
                    ++*presses;
                    if (key->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) ++*repeats;
                }
            }
            free(event);
        }
    }

private:
    void roundTrip() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    xcb_connection_t* m_c = nullptr;
    uint8_t m_opcode = 0;
};

struct Row {
    std::string what;
    std::string figure;
    std::string expected;
};

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const int idleSeconds = argc > 1 ? atoi(argv[1]) : 10;
    const int holdMs = argc > 2 ? atoi(argv[2]) : 2500;
    const int clicks = argc > 3 ? atoi(argv[3]) : 20;

    TestDisplay display;
    std::string error;
    if (!display.start(TestDisplay::Options{}, &error)) {
        std::fprintf(stderr, "input_hook_bench: %s\n", error.c_str());
        return 1;
    }
    setenv("DISPLAY", display.name().c_str(), 1);

    MessageQueue queue;
    std::vector<WindowMessage> seen;
    queue.setDispatcher([&](const WindowMessage& m) -> intptr_t {
        seen.push_back(m);
        return 0;
    });
    const tapmon::HookWindow window = hotkeys::dialogHookWindow(queue);
    // The program's UI thread: dispatch whatever comes until the deadline.
    const auto pumpUntil = [&](Clock::time_point deadline) {
        for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
            const auto leftMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            if (queue.waitForMessage(static_cast<int>(leftMs) + 1)) queue.dispatchPending();
        }
    };
    const auto pumpUntilSeen = [&](uint32_t message, uintptr_t wParam, bool released) {
        return TestDisplay::waitFor([&] {
            queue.dispatchPending();
            for (const WindowMessage& m : seen) {
                const bool up = message == msg::WM_HOOK_KEY
                                    ? (static_cast<uint32_t>(m.lParam) >> 31) != 0
                                    : released;
                if (m.message == message && m.wParam == wParam && up == released) return true;
            }
            return false;
        });
    };

    std::printf("input_hook_bench on %s, load average %s\n", display.name().c_str(),
                loadAverage().c_str());

    // Both hooks in: the threads that appear are the hooks' own.
    const std::set<pid_t> before = threadsOfThisProcess();
    if (SetKeyHook(&window) != 1 || SetMouseHook(&window) != 1) {
        std::fprintf(stderr, "input_hook_bench: the hooks did not install\n");
        return 1;
    }
    std::vector<pid_t> hookThreads;
    for (pid_t tid : threadsOfThisProcess()) {
        if (!before.count(tid)) hookThreads.push_back(tid);
    }

    std::vector<Row> rows;

    // 1. Idle.
    const auto hookCpu = [&] {
        double ms = 0;
        for (pid_t tid : hookThreads) ms += threadCpuMs(tid);
        return ms;
    };
    const auto hookSwitches = [&] {
        long n = 0;
        for (pid_t tid : hookThreads) n += contextSwitches(tid);
        return n;
    };
    // The count starts once every hook thread has settled into its wait on the connection, so
    // the threads' start-up is not taken for idle cost.
    TestDisplay::waitFor([&] {
        for (pid_t tid : hookThreads) {
            if (threadState(tid) != 'S') return false;
        }
        return true;
    });
    const double hookCpu0 = hookCpu();
    const long hookSwitches0 = hookSwitches();
    const double processCpu0 = processCpuMs();
    const auto idleStart = Clock::now();
    pumpUntil(idleStart + std::chrono::seconds(idleSeconds));
    const double idleWallMs =
        std::chrono::duration<double, std::milli>(Clock::now() - idleStart).count();
    const double hookIdleMs = hookCpu() - hookCpu0;
    const long hookIdleSwitches = hookSwitches() - hookSwitches0;
    const double processIdleMs = processCpuMs() - processCpu0;
    const std::string idleLabel = "idle " + std::to_string(idleSeconds) + " s, ";
    rows.push_back({idleLabel + std::to_string(hookThreads.size()) + " hook threads: CPU ms",
                    format("%.3f", hookIdleMs), "~0"});
    rows.push_back(
        {idleLabel + "hook threads: context switches", std::to_string(hookIdleSwitches), "~0"});
    rows.push_back({idleLabel + "whole process: CPU ms", format("%.3f", processIdleMs), "~0"});
    rows.push_back({idleLabel + "whole process: CPU % of one core",
                    format("%.4f", 100.0 * processIdleMs / idleWallMs), "~0"});
    rows.push_back({idleLabel + "messages queued", std::to_string(seen.size()), "0"});

    // 2. A key held down with the server repeating it.
    unsigned delayMs = 0, intervalMs = 0;
    bench::autoRepeatOn(display.display(), &delayMs, &intervalMs);
    const uint8_t keycodeA = bench::keycodeOf(display.display(), "a");
    KeyPressCounter plainClient(display.name());
    seen.clear();
    const double holdCpu0 = hookCpu();
    const long holdSwitches0 = hookSwitches();
    display.pressKey("a");
    pumpUntil(Clock::now() + std::chrono::milliseconds(holdMs));
    display.releaseKey("a");
    // F8 after the release: once its key-up is in, everything the hold gave is in too (one
    // connection, events in order).
    display.pressKey("F8");
    display.releaseKey("F8");
    const bool keysIn = pumpUntilSeen(msg::WM_HOOK_KEY, 0x77, true);
    const double holdCpuMs = hookCpu() - holdCpu0;
    const long holdSwitches = hookSwitches() - holdSwitches0;
    int keyDowns = 0, keyUps = 0;
    for (const WindowMessage& m : seen) {
        if (m.message != msg::WM_HOOK_KEY || m.wParam != 'A') continue;
        ((static_cast<uint32_t>(m.lParam) >> 31) ? keyUps : keyDowns)++;
    }
    int serverPresses = 0, serverRepeats = 0;
    plainClient.drain(keycodeA, &serverPresses, &serverRepeats);
    const std::string holdLabel = "key held " + std::to_string(holdMs) + " ms: ";
    rows.push_back(
        {holdLabel + "key presses a plain client got", std::to_string(serverPresses), "many"});
    rows.push_back({holdLabel + "of them server repeats", std::to_string(serverRepeats), "many"});
    rows.push_back(
        {holdLabel + "hook threads, with F8 after: CPU ms", format("%.3f", holdCpuMs), "small"});
    rows.push_back({holdLabel + "hook threads, with F8 after: context switches",
                    std::to_string(holdSwitches), "few"});
    rows.push_back({holdLabel + "key-down messages queued",
                    keysIn ? std::to_string(keyDowns) : "timed out", "1"});
    rows.push_back(
        {holdLabel + "key-up messages queued", keysIn ? std::to_string(keyUps) : "timed out", "1"});

    // 3. Clicks; a right click after them marks the end.
    seen.clear();
    display.warpPointer(100, 100);
    for (int i = 0; i < clicks; ++i) {
        display.pressButton(1);
        display.releaseButton(1);
    }
    display.pressButton(3);
    display.releaseButton(3);
    const bool clicksIn = pumpUntilSeen(msg::WM_HOOK_CLICK, msg::WM_RBUTTONUP, true);
    int clickMessages = 0;
    for (const WindowMessage& m : seen) {
        if (m.message == msg::WM_HOOK_CLICK &&
            (m.wParam == msg::WM_LBUTTONDOWN || m.wParam == msg::WM_LBUTTONUP)) {
            ++clickMessages;
        }
    }
    rows.push_back({std::to_string(clicks) + " left clicks: click messages queued",
                    clicksIn ? std::to_string(clickMessages) : "timed out",
                    std::to_string(2 * clicks)});

    ResetKeyHook();
    ResetMouseHook();
    queue.shutdown();

    std::printf("server autorepeat on: first repeat after %u ms, then every %u ms\n", delayMs,
                intervalMs);
    size_t width = 0;
    for (const Row& row : rows) width = std::max(width, row.what.size());
    std::printf("%-*s  %12s  %8s\n", static_cast<int>(width), "measure", "figure", "expected");
    for (const Row& row : rows) {
        std::printf("%-*s  %12s  %8s\n", static_cast<int>(width), row.what.c_str(),
                    row.figure.c_str(), row.expected.c_str());
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
