#include "app/CZentrelApp.h"
#include "outside/ZenMessage.h"

namespace zentrel {

// The installer and the recorder's side of the uninstaller are separate
// components; until they are linked here the commands say so and fail, so
// that the uninstaller never goes on to delete files.
bool CZentrelApp::installProgram(const std::string& target) {
    (void)target;
    ZenMessage::show("Installing is not available in this build.", m_productKeyName,
                     MessageButtons::Ok, MessageIcon::Error);
    return false;
}

bool CZentrelApp::uninstallProgram() {
    ZenMessage::show("Uninstalling is not available in this build.", m_productKeyName,
                     MessageButtons::Ok, MessageIcon::Error);
    return false;
}

// The automation object registers itself on the session bus; nothing to do
// until it is linked here.
void CZentrelApp::registerAutomationClassFactories() {}

}  // namespace zentrel
