#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "TestDisplay.h"

namespace zentrel::test {

// The shared X test rig's private server (optionally with a window manager) plus a fresh
// temporary folder that is the home of every program the test starts on it, with their output
// kept in files. Everything is stopped by process id.
class PrivateDisplay {
public:
    enum class WindowManager { None = 0, Openbox };

    explicit PrivateDisplay(WindowManager windowManager, int32_t width = 1024,
                            int32_t height = 768);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool ok() const { return !m_server.name().empty(); }
    std::string name() const { return m_server.name(); }
    const std::string& folder() const { return m_folder; }

    // The rig's moving test scene in a window at (x, y, width, height); false with a reason.
    bool startScene(int32_t x, int32_t y, int32_t width, int32_t height, std::string* error) {
        return m_server.startScene(x, y, width, height, error);
    }

    // The rig's server, for input through XTest.
    zentrel::testing::TestDisplay& server() { return m_server; }

    // Entries ("NAME=value") added to the environment of every program started from now on.
    void addEnvironment(const std::string& entry) { m_extraEnvironment.push_back(entry); }

    // Starts a program on this display; its standard output goes to `outputFile`.
    pid_t spawn(const std::vector<std::string>& argv, const std::string& outputFile) const;
    // Runs a program on this display and returns its exit code (-1 on a signal).
    int run(const std::vector<std::string>& argv) const;

    // Waits up to timeoutMs for the process to exit; its exit code, or -1 when it is still
    // running (or died of a signal).
    static int waitExit(pid_t pid, int timeoutMs);
    static void stop(pid_t pid);

private:
    TempFolder m_home;
    std::string m_folder = m_home.text();
    std::vector<std::string> m_extraEnvironment;
    zentrel::testing::TestDisplay m_server;
};

}  // namespace zentrel::test
