#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace zentrel::testing {

// A program started by a test and stopped by its process id, never by name: tests run in
// parallel and each must end only what it started. A child also ends (SIGTERM) when the thread
// that started it ends, so a test that crashes or is killed leaves nothing running; start
// children from a thread that lives as long as they should.
class ChildProcess {
public:
    struct Options {
        // Variables set (or, with an empty value, removed) on top of this process's environment.
        std::map<std::string, std::string> environment;
        // A descriptor of ours the child sees as descriptor 3 (-1: none), for servers that report
        // readiness through a descriptor (Xvfb -displayfd 3, the scene's --ready-fd 3).
        int passFd = -1;
        // Keep the child's standard output and error (default: /dev/null, quiet test logs).
        bool inheritOutput = false;
    };

    ChildProcess() = default;
    ~ChildProcess();  // stops a child still running
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up on PATH). False with the reason in `error` when it cannot start.
    bool start(const std::vector<std::string>& argv, const Options& options, std::string* error);

    // Runs argv to its end; its exit code, or -1 when it could not start, was killed or did not
    // end within `timeout`.
    static int run(const std::vector<std::string>& argv, const Options& options,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

    pid_t pid() const { return m_pid; }
    // False once the child has ended; its wait status is then kept for wait() or stop().
    bool running();

    // Ends the child: SIGTERM, then SIGKILL when it has not gone after `grace`. Returns its
    // wait status (-1 when there was no child).
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

    // Waits up to `timeout` for the child to end by itself; its wait status, or -1 on timeout.
    int wait(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    // The wait status of a child that running() found ended: its pid is gone and may already
    // name another process, so it is never signalled or waited for again.
    int m_endedStatus = -1;
};

// Reads from `fd` until a newline, end of file or `timeout`; the text without the newline, or
// an empty string when nothing came in time.
std::string readLine(int fd, std::chrono::milliseconds timeout);

}  // namespace zentrel::testing
