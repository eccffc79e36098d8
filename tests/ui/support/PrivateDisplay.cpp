#include "PrivateDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace zentrel::test {

namespace {

std::vector<std::string> environmentFor(const std::string& display, const std::string& folder) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
            entry.rfind("ZENTREL_REGISTRY_ROOT=", 0) == 0 || entry.rfind("PULSE_SERVER=", 0) == 0) {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("XDG_RUNTIME_DIR=" + folder);
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("ZENTREL_REGISTRY_ROOT=" + folder + "/registry");
    // Programs keep their files in a home of the test's own.
    env.push_back("HOME=" + folder);
    return env;
}

pid_t spawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                int outFd, int extraFd) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    }
    (void)extraFd;
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

PrivateDisplay::PrivateDisplay(WindowManager windowManager) {
    char pattern[] = "/tmp/zentrel-ui-test.XXXXXX";
    if (!mkdtemp(pattern)) return;
    m_folder = pattern;
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string displayFd = std::to_string(fds[1]);
    std::vector<std::string> env = environmentFor(":0", m_folder);
    const int log = open((m_folder + "/xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    m_server = spawnWith({"Xvfb", "-displayfd", displayFd, "-screen", "0", "1024x768x24",
                          "-nolisten", "tcp", "-noreset"},
                         env, log, fds[1]);
    close(fds[1]);
    if (log >= 0) close(log);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_server > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(&pfd, 1, 100) <= 0) continue;
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) break;
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) return;
    m_display = std::atoi(number.c_str());
    if (windowManager == WindowManager::Openbox) {
        m_windowManager = spawn({"openbox", "--sm-disable"}, m_folder + "/openbox.log");
        waitForWindowManager();
    }
}

// A window manager that is still starting may drop a window mapped meanwhile. It is ready
// once it manages a new window: map a probe and wait for the WM_STATE it puts there.
void PrivateDisplay::waitForWindowManager() {
    xcb_connection_t* c = xcb_connect(name().c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* atomReply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 8, "WM_STATE"), nullptr);
    const xcb_atom_t wmState = atomReply ? atomReply->atom : XCB_NONE;
    free(atomReply);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(c, probe);
        xcb_flush(c);
        bool managed = false;
        for (int i = 0; i < 20 && !managed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            auto* reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, probe, wmState, wmState, 0, 2), nullptr);
            managed = reply && reply->type == wmState;
            free(reply);
        }
        xcb_destroy_window(c, probe);
        xcb_flush(c);
        if (managed) break;
    }
    xcb_disconnect(c);
}

PrivateDisplay::~PrivateDisplay() {
    if (m_windowManager > 0) stop(m_windowManager);
    if (m_server > 0) stop(m_server);
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

pid_t PrivateDisplay::spawn(const std::vector<std::string>& argv,
                            const std::string& outputFile) const {
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> env = environmentFor(name(), m_folder);
    env.insert(env.end(), m_extraEnvironment.begin(), m_extraEnvironment.end());
    const pid_t pid = spawnWith(argv, env, out, -1);
    if (out >= 0) close(out);
    return pid;
}

int PrivateDisplay::run(const std::vector<std::string>& argv) const {
    const pid_t pid = spawn(argv, m_folder + "/run.log");
    if (pid <= 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int PrivateDisplay::waitExit(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PrivateDisplay::stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (waitExit(pid, 3000) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace zentrel::test
