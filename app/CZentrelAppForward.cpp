#include "app/CZentrelApp.h"

namespace zentrel {

// Remote control of a running instance. Until the main window publishes its
// buttons no command is forwarded, and every argument takes the normal path.
bool CZentrelApp::ForwardCommand(const std::string& argument) {
    (void)argument;
    return false;
}

}  // namespace zentrel
