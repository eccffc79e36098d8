#include "PrivateDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

PrivateDisplay::PrivateDisplay(WindowManager windowManager, int32_t width, int32_t height) {
    zentrel::testing::TestDisplay::Options options;
    options.width = width;
    options.height = height;
    options.windowManager = windowManager == WindowManager::Openbox;
    std::string error;
    if (!m_server.start(options, &error))
        std::fprintf(stderr, "no test display: %s\n", error.c_str());
}

PrivateDisplay::~PrivateDisplay() {
    // The programs on the display may still have files open in the folder.
    m_server.stop();
}

pid_t PrivateDisplay::spawn(const std::vector<std::string>& argv,
                            const std::string& outputFile) const {
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> env = environmentFor(name(), m_folder);
    // A variable the test sets replaces the inherited one of that name.
    for (const std::string& extra : m_extraEnvironment) {
        const std::string key = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string& entry) { return entry.rfind(key, 0) == 0; });
        env.push_back(extra);
    }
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
