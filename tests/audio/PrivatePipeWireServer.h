#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"

namespace zentrel::test {

// PipeWire of the test's own, as desktops run it: the daemon with a mono null sink (whose
// monitor becomes the default source), its session manager on a private session bus, and its
// PulseAudio server, whose socket our sound input talks to. Everything lives under a fresh
// temporary folder and is stopped by its process id, last started first.
class PrivatePipeWireServer {
public:
    PrivatePipeWireServer() {
        const std::string root = m_folder.path().string();
        const std::string runtime = root + "/runtime";
        mkdir(runtime.c_str(), 0700);
        mkdir((root + "/config").c_str(), 0700);
        mkdir((root + "/config/pipewire").c_str(), 0700);
        mkdir((root + "/config/pipewire/pipewire.conf.d").c_str(), 0700);
        std::ofstream(root + "/config/pipewire/pipewire.conf.d/zentrel-null-sink.conf")
            << "context.objects = [ { factory = adapter args = {\n"
               "  factory.name = support.null-audio-sink node.name = zentrel_test\n"
               "  media.class = Audio/Sink audio.position = [ MONO ] audio.rate = 44100\n"
               "  object.linger = true monitor.channel-volumes = true } } ]\n";
        m_socket = runtime + "/pulse/native";
        m_env = {"HOME=" + root,
                 "XDG_RUNTIME_DIR=" + runtime,
                 "XDG_CONFIG_HOME=" + root + "/config",
                 "XDG_STATE_HOME=" + root + "/state",
                 "PATH=/usr/bin:/bin",
                 "DISPLAY="};
        const std::string bus = "unix:path=" + root + "/bus";
        m_env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
        if (!spawn({"dbus-daemon", "--session", "--nofork", "--address=" + bus}) ||
            !waitFor(root + "/bus") || !spawn({"pipewire"}) || !waitFor(runtime + "/pipewire-0") ||
            !spawn({"wireplumber"}) || !spawn({"pipewire-pulse"}) || !waitFor(m_socket)) {
            return;
        }
        m_ready = true;
    }

    ~PrivatePipeWireServer() { stop(); }
    PrivatePipeWireServer(const PrivatePipeWireServer&) = delete;
    PrivatePipeWireServer& operator=(const PrivatePipeWireServer&) = delete;

    void stop() {
        for (auto it = m_pids.rbegin(); it != m_pids.rend(); ++it) {
            kill(*it, SIGTERM);
            int status = 0;
            waitpid(*it, &status, 0);
        }
        m_pids.clear();
    }

    bool ready() const { return m_ready; }
    std::string serverString() const { return "unix:" + m_socket; }

    // The PulseAudio server our sound input talks to crashes (SIGKILL, nothing said to its
    // clients); the daemon and the session manager stay.
    void killPulseServer() {
        if (!m_ready || m_pids.empty()) return;
        kill(m_pids.back(), SIGKILL);
        int status = 0;
        waitpid(m_pids.back(), &status, 0);
        m_pids.pop_back();
        m_ready = false;
    }
    // Starts it again on the same socket; false when it did not start.
    bool startPulseServer() {
        if (m_ready) return true;
        m_ready = spawn({"pipewire-pulse"});
        return m_ready;
    }

private:
    bool spawn(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : m_env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string log = m_folder.path().string() + "/" + args[0] + ".log";
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (FILE* out = std::fopen(log.c_str(), "w")) {
                dup2(fileno(out), 1);
                dup2(fileno(out), 2);
            }
            execvpe(args[0].c_str(), argv.data(), envp.data());
            _exit(127);
        }
        if (pid < 0) return false;
        m_pids.push_back(pid);
        return true;
    }

    // Waits for a socket to appear, or for the last started process to end.
    bool waitFor(const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            struct stat info {};
            if (stat(path.c_str(), &info) == 0) return true;
            int status = 0;
            if (waitpid(m_pids.back(), &status, WNOHANG) == m_pids.back()) {
                m_pids.pop_back();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    TempFolder m_folder;
    std::string m_socket;
    std::vector<std::string> m_env;
    std::vector<pid_t> m_pids;
    bool m_ready = false;
};

}  // namespace zentrel::test
