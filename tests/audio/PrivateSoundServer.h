#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"

namespace zentrel::test {

// A sound server of the test's own: its runtime folder and socket under a
// fresh temporary folder, no default modules, no autospawn, no session bus.
// A null sink carries a sine, and its monitor is the only (so the default)
// source: the sine source module has a fixed two-second latency, the monitor
// follows the sink's clock closely. Stopped by its process id. sineHz 0: no sine.
// kill() and start() stand for a server that crashes and is started again on the same
// socket and runtime folder.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(int sineHz = 440, int sinkRateHz = 44100)
        : m_sineHz(sineHz), m_sinkRateHz(sinkRateHz) {
        start();
    }

    // Starts the server (again) and waits for its socket to accept; false when it did not.
    bool start() {
        if (m_pid > 0) return m_ready;
        m_ready = false;
        const int sineHz = m_sineHz;
        const int sinkRateHz = m_sinkRateHz;
        const std::string root = m_folder.path().string();
        m_socket = root + "/native";
        const std::string runtime = root + "/runtime";
        mkdir(runtime.c_str(), 0700);
        std::vector<std::string> args = {
            "pulseaudio",
            "-n",
            "--daemonize=no",
            "--use-pid-file=no",
            "--exit-idle-time=-1",
            "--realtime=no",
            "--high-priority=no",
            "--log-target=file:" + root + "/server.log",
            "-L",
            "module-native-protocol-unix socket=" + m_socket + " auth-anonymous=1",
            "-L",
            "module-null-sink sink_name=zentrel_test rate=" + std::to_string(sinkRateHz) +
                " channels=1",
        };
        // Without a sine the sink carries only what clients play into it.
        if (sineHz > 0) {
            args.push_back("-L");
            args.push_back("module-sine sink=zentrel_test frequency=" + std::to_string(sineHz));
        }
        std::vector<std::string> env = {
            "HOME=" + root,
            "XDG_RUNTIME_DIR=" + runtime,
            "XDG_CONFIG_HOME=" + root + "/config",
            "PULSE_RUNTIME_PATH=" + runtime + "/pulse",
            "PULSE_STATE_PATH=" + root + "/state",
            "PATH=/usr/bin:/bin",
        };
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // The server must not outlive a test that crashes: it is told to end
        // with the thread that started it.
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execvpe("pulseaudio", argv.data(), envp.data());
            _exit(127);
        }
        if (m_pid < 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (accepts()) {
                m_ready = true;
                break;
            }
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_ready;
    }

    ~PrivateSoundServer() { stop(); }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    void stop() { kill(SIGTERM); }

    // Ends the server with `signal` (SIGKILL: a crash, nothing said to its clients) and waits
    // until it is gone.
    void kill(int signal) {
        if (m_pid <= 0) return;
        ::kill(m_pid, signal);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_ready = false;
    }

    bool ready() const { return m_ready; }
    std::string serverString() const { return "unix:" + m_socket; }
    const TempFolder& folder() const { return m_folder; }

private:
    bool accepts() const {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    }

    int m_sineHz;
    int m_sinkRateHz;
    TempFolder m_folder;
    std::string m_socket;
    pid_t m_pid = -1;
    bool m_ready = false;
};

}  // namespace zentrel::test
