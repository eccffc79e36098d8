#pragma once

// A private virtual X server for one test program: Xvfb on a display number it picks itself
// (-displayfd), optionally with a window manager, stopped by process id.

#include <sys/types.h>

#include <string>
#include <vector>

namespace zentrel::engine::test {

class PrivateXServer {
public:
    // Starts Xvfb with one screen of width x height x depth. `withWindowManager` adds openbox.
    PrivateXServer(int width, int height, int depth, bool withWindowManager = false);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool running() const { return m_xvfb > 0 && !m_display.empty(); }
    // ":N", for xcb_connect and for the DISPLAY of child processes.
    const std::string& display() const { return m_display; }
    // Runs a shell command with DISPLAY set to this server; true when it exits with 0.
    bool run(const std::string& command) const;

private:
    pid_t spawn(const std::string& program, const std::vector<std::string>& args);
    pid_t m_xvfb = -1;
    pid_t m_windowManager = -1;
    std::string m_display;
};

}  // namespace zentrel::engine::test
