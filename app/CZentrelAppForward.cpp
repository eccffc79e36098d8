#include "app/CZentrelApp.h"
#include "app/CommandForwarder.h"
#include "outside/ZenRes.h"
#include "ui/X11InstanceFinder.h"

namespace zentrel {

// Remote control of a running instance: its main window is found on the display and driven
// through its buttons, by what their captions show.
bool CZentrelApp::ForwardCommand(const std::string& argument) {
    if (!CommandForwarder::isRemoteCommand(argument)) return false;
    X11InstanceFinder finder;
    CommandForwarder forwarder(finder, [](int32_t id) { return ZenRes::string(id); });
    return forwarder.ForwardCommand(argument);
}

}  // namespace zentrel
