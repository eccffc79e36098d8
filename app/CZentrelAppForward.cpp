#include <cstdio>

#include "app/CZentrelApp.h"
#include "app/CommandForwarder.h"
#include "outside/ZenRes.h"
#include "ui/X11InstanceFinder.h"

namespace zentrel {

namespace {

CommandForwarder::Outcome forwardToRunningInstance(const std::string& argument) {
    if (!CommandForwarder::isRemoteCommand(argument)) return CommandForwarder::Outcome::NotACommand;
    X11InstanceFinder finder;
    CommandForwarder forwarder(finder, [](int32_t id) { return ZenRes::string(id); });
    return forwarder.forward(argument);
}

}  // namespace

// Remote control of a running instance: its main window is found on the display and driven
// through its buttons, by what their captions show.
bool CZentrelApp::ForwardCommand(const std::string& argument) {
    return forwardToRunningInstance(argument) != CommandForwarder::Outcome::NotACommand;
}

std::optional<int> CZentrelApp::forwardRemoteCommand(const std::string& argument) {
    switch (forwardToRunningInstance(argument)) {
        case CommandForwarder::Outcome::NotACommand:
            return std::nullopt;
        case CommandForwarder::Outcome::Delivered:
            return 0;
        case CommandForwarder::Outcome::NoInstance:
            // A script that stops a recording must learn that nothing was there to stop.
            std::fprintf(stderr, "Zentrel: %s: no running Zenli2 found\n", argument.c_str());
            return 1;
    }
    return 1;
}

}  // namespace zentrel
