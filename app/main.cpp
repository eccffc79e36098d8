#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/CZentrelApp.h"
#include "app/CommandForwarder.h"

namespace {

// The recorder works on an X11 display. Without one (a terminal session, a
// build machine) the maintenance commands still run and every message goes to
// standard error.
bool displayAvailable() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool ok = connection && !xcb_connection_has_error(connection);
    if (connection) xcb_disconnect(connection);
    return ok;
}

std::string currentDirectory() {
    std::vector<char> buffer(4096);
    return ::getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    // Taken before Qt removes the arguments it knows.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string launchDirectory = currentDirectory();
    std::unique_ptr<QCoreApplication> qt;
    // A remote-control command only hands a click to the running instance over a connection of
    // its own and ends; it shows no window, so it does without the widget toolkit's start-up
    // and tear-down, tens of milliseconds of a stop that scripts wait for.
    const bool remoteCommand =
        !arguments.empty() && zentrel::CommandForwarder::isRemoteCommand(arguments[0]);
    if (!remoteCommand && displayAvailable()) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 0);
        qt = std::make_unique<QApplication>(argc, argv);
    } else {
        qt = std::make_unique<QCoreApplication>(argc, argv);
    }
    int exitCode = 0;
    {
        zentrel::CZentrelApp app(std::move(arguments), std::move(launchDirectory));
        exitCode = app.InitInstance();
    }
    return exitCode;
}
