#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace zentrel::testing {

namespace {

constexpr int ChildPassFd = 3;

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (!overrides.count(name)) result.push_back(entry);
    }
    for (const auto& [name, value] : overrides) {
        if (!value.empty()) result.push_back(name + "=" + value);
    }
    return result;
}

}  // namespace

ChildProcess::~ChildProcess() {
    stop();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid), m_endedStatus(other.m_endedStatus) {
    other.m_pid = -1;
    other.m_endedStatus = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        stop();
        m_pid = other.m_pid;
        m_endedStatus = other.m_endedStatus;
        other.m_pid = -1;
        other.m_endedStatus = -1;
    }
    return *this;
}

bool ChildProcess::start(const std::vector<std::string>& argv, const Options& options,
                         std::string* error) {
    stop();
    m_endedStatus = -1;
    if (argv.empty()) {
        if (error) *error = "nothing to start";
        return false;
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> env = mergedEnvironment(options.environment);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int passCopy = -1;
    if (options.passFd >= 0) {
        // dup2 onto descriptor 3 clears close-on-exec there; copying high first keeps that
        // true even when the descriptor to pass is 3 itself.
        passCopy = fcntl(options.passFd, F_DUPFD_CLOEXEC, 10);
        posix_spawn_file_actions_adddup2(&actions, passCopy, ChildPassFd);
    }
    if (!options.inheritOutput) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (passCopy >= 0) close(passCopy);
    if (rc != 0) {
        if (error) *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    m_pid = pid;
    return true;
}

int ChildProcess::run(const std::vector<std::string>& argv, const Options& options,
                      std::chrono::milliseconds timeout) {
    ChildProcess child;
    if (!child.start(argv, options, nullptr)) return -1;
    const int status = child.wait(timeout);
    if (status < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::running() {
    if (m_pid <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == 0) return true;
    if (r > 0) m_endedStatus = status;
    m_pid = -1;
    return false;
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return std::exchange(m_endedStatus, -1);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r > 0) {
            m_pid = -1;
            return status;
        }
        if (r < 0 && errno == ECHILD) {
            m_pid = -1;
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
    if (m_pid <= 0) return std::exchange(m_endedStatus, -1);
    kill(m_pid, SIGTERM);
    int status = wait(grace);
    if (status < 0 && m_pid > 0) {
        kill(m_pid, SIGKILL);
        status = wait(std::chrono::seconds(10));
    }
    return status;
}

std::string readLine(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return {};
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return line;
        if (c == '\n') return line;
        line.push_back(c);
    }
}

}  // namespace zentrel::testing
