/*
 * Starts Xvfb, and openbox on request, as child processes and stops them at destruction. The
 * constructor reads the display number from a pipe that Xvfb writes to; once it is stored, spawn()
 * and run() point later programs at that display. When no number arrives, Xvfb is stopped and the
 * display name stays empty.
 */
#include "PrivateXServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace zentrel::engine::test {

namespace {

// Asks with SIGTERM, polls for about two seconds (100 x 20 ms), then uses SIGKILL. The waitpid
// calls also reap the child, so no zombie stays. A pid of 0 or below must not reach kill(), which
// would signal a whole group of processes.
void stopProcess(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

pid_t PrivateXServer::spawn(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // The inherited DISPLAY is left out, so that a child cannot end up on the caller's own
        // screen.
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    }
    if (!m_display.empty()) env.push_back("DISPLAY=" + m_display);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // Pointers are taken only once env is complete, since a growing vector moves its strings.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

PrivateXServer::PrivateXServer(int width, int height, int depth, bool withWindowManager) {
    int fds[2];
    if (pipe(fds) != 0) return;
    // The write end must survive the exec; the read end must not leak into Xvfb.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    m_xvfb = spawn("Xvfb", {"-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                            "-noreset", "-nolisten", "tcp", "+extension", "MIT-SHM"});
    // With this copy of the write end closed, read() returns 0 if Xvfb exits early, and the loop
    // below ends at once instead of waiting out its 20 seconds.
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // The short timeout brings the loop back to its deadline check while Xvfb is silent.
        if (poll(&p, 1, 200) <= 0) continue;
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) break;
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        stopProcess(m_xvfb);
        m_xvfb = -1;
        return;
    }
    m_display = ":" + number;
    if (withWindowManager) {
        m_windowManager = spawn("openbox", {});
        // Give it time to take over the root window; nothing depends on it being first.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

PrivateXServer::~PrivateXServer() {
    // The window manager goes first, while its display still exists.
    stopProcess(m_windowManager);
    stopProcess(m_xvfb);
}

bool PrivateXServer::run(const std::string& command) const {
    const std::string line = "DISPLAY=" + m_display + " " + command;
    return std::system(line.c_str()) == 0;
}

}  // namespace zentrel::engine::test
