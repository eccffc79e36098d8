#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// The program's file as execvp would find it; empty when there is none.
std::string findOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr && *path != 0 ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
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

    // Everything the child needs is prepared here: between fork and exec a threaded process
    // may only make async-signal-safe calls.
    const std::string program = findOnPath(argv[0]);
    if (program.empty()) {
        if (error) *error = "cannot start " + argv[0] + ": not found on PATH";
        return false;
    }
    int passCopy = -1;
    if (options.passFd >= 0) {
        // dup2 onto descriptor 3 clears close-on-exec there; copying high first keeps that
        // true even when the descriptor to pass is 3 itself.
        passCopy = fcntl(options.passFd, F_DUPFD_CLOEXEC, 10);
    }
    int status[2] = {-1, -1};  // the child's exec error, if any; closed by a successful exec
    if (pipe2(status, O_CLOEXEC) != 0) {
        if (error) *error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
        if (passCopy >= 0) close(passCopy);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // A test that crashes or is killed must not leave its servers behind: the child ends
        // with the thread that started it (SIGTERM lets Xvfb remove its lock and socket).
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
        const int input = open("/dev/null", O_RDONLY);
        if (input >= 0 && input != 0) {
            dup2(input, 0);
            close(input);
        }
        if (!options.inheritOutput) {
            const int output = open("/dev/null", O_WRONLY);
            if (output >= 0) {
                dup2(output, 1);
                dup2(output, 2);
                if (output > 2) close(output);
            }
        }
        if (passCopy >= 0) dup2(passCopy, ChildPassFd);
        execve(program.c_str(), args.data(), envp.data());
        const int failure = errno;
        [[maybe_unused]] ssize_t written = write(status[1], &failure, sizeof failure);
        _exit(127);
    }
    close(status[1]);
    if (passCopy >= 0) close(passCopy);
    if (pid < 0) {
        close(status[0]);
        if (error) *error = "cannot start " + argv[0] + ": " + std::strerror(errno);
        return false;
    }
    int failure = 0;
    ssize_t n = 0;
    do {
        n = read(status[0], &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    close(status[0]);
    if (n == sizeof failure) {
        waitpid(pid, nullptr, 0);
        if (error) *error = "cannot start " + argv[0] + ": " + std::strerror(failure);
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
