#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "registry/RegistryStore.h"

namespace zentrel::test {

namespace fs = std::filesystem;

// A distribution folder made from the build's programs and files, and a private home, registry
// and system root for the installations made from it: no test touches the real ones.
class SetupRig {
public:
    struct Result {
        int exitCode = -1;
        std::string err;
    };

    SetupRig() {
        source = temp / "dist folder";
        fs::create_directories(source / "help");
        fs::create_directories(home);
        const fs::path bin = ZENTREL_BIN_DIR;
        for (const auto& entry : fs::directory_iterator(bin)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name != "zentrel-test-scene") {
                fs::copy_file(entry.path(), source / name);
            }
        }
        // The help pages, or one page of our own where the build has none yet.
        if (fs::is_directory(bin / "help")) {
            fs::copy(bin / "help", source / "help", fs::copy_options::recursive);
        } else {
            std::ofstream(source / "help" / "Screen_Area.html")
                << "<html><body>Help</body></html>\n";
        }
        std::ofstream(source / "file_id.diz") << "Zentrel screen recorder\n";
        std::ofstream(source / "agreement.txt") << "Use it well.\n";
    }

    // Runs `argv` with the rig's environment (and `display` when given), calling `meanwhile`
    // every 200 ms while it runs (to answer its boxes), and waits at most `timeout`.
    Result run(std::vector<std::string> argv, const std::string& display = {},
               const std::function<void()>& meanwhile = {},
               std::chrono::seconds timeout = std::chrono::seconds(30)) {
        std::vector<std::string> env{"HOME=" + home.string(),
                                     "XDG_DATA_HOME=" + (home / "data").string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string(),
                                     "ZENTREL_REGISTRY_ROOT=" + registry.string(),
                                     "ZENTREL_SYSTEM_ROOT=" + system.string(),
                                     "PATH=/usr/bin:/bin",
                                     "LANG=C.UTF-8"};
        if (!display.empty()) env.push_back("DISPLAY=" + display);
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const fs::path err = temp / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        Result result;
        const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            result.err = "cannot start " + argv[0];
            return result;
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                result.err = "did not end: ";
                break;
            }
            if (meanwhile && std::chrono::steady_clock::now() >= next) {
                meanwhile();
                next = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(err);
        std::stringstream text;
        text << in.rdbuf();
        result.err += text.str();
        return result;
    }

    std::optional<std::string> text(Hive hive, const std::string& key, const std::string& name) {
        RegistryStore store(RegistryStore::filesBelow(registry));
        auto value = store.queryValue(hive, key, name);
        return value ? value->asText() : std::nullopt;
    }
    bool keyExists(Hive hive, const std::string& key) {
        RegistryStore store(RegistryStore::filesBelow(registry));
        return store.keyExists(hive, key);
    }

    static std::string readFile(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The automation registration that the installed program's "-regonly" writes into the
    // user's data folder; the installer does not wait for that run, so the tests do.
    fs::path serviceFile() const {
        return home / "data/dbus-1/services/org.zentrel.Zenli2.service";
    }
    fs::path interfaceFile() const {
        return home / "data/dbus-1/interfaces/org.zentrel.Zenli2.Application.xml";
    }
    // Waits until `file` holds `text` (written whole, so never a part of it); false after
    // `timeout`.
    static bool waitForText(const fs::path& file, const std::string& text,
                            std::chrono::seconds timeout = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (readFile(file) != text) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    static std::string serviceText(const fs::path& program) {
        return "[D-BUS Service]\nName=org.zentrel.Zenli2\nExec=\"" + program.string() +
               "\" -AutomationFactory\n";
    }

    // All users' launcher group, below the private system root.
    fs::path group() const { return system / "usr/share/applications/Zentrel"; }

    TempFolder temp;
    fs::path source;
    fs::path home = temp / "home";
    fs::path registry = temp / "registry";
    fs::path system = temp / "system";
};

}  // namespace zentrel::test
