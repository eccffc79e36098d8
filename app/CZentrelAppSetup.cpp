#include "app/CZentrelApp.h"
#include "outside/ResourceIds.h"
#include "outside/ZenMessage.h"
#include "outside/ZenRes.h"
#include "registry/RegistryStore.h"
#include "setup/Installer.h"
#include "setup/ProgramUninstaller.h"

namespace zentrel {

bool CZentrelApp::installProgram(const std::optional<std::string>& target) {
    // A relative folder given on the command line means one below where the user stood.
    std::optional<std::string> argument = target;
    if (argument && !argument->empty() && argument->front() != '-' && argument->size() > 2) {
        argument = fromLaunchDirectory(*argument);
    }
    setup::Installer installer(RegistryStore::processStore(),
                               setup::InstallEnvironment::fromProcess(), m_productKeyName);
    return installer.installProgram(m_programDirectory, argument);
}

std::optional<int> CZentrelApp::uninstallCommand() {
    setup::ProgramUninstaller uninstaller(
        RegistryStore::processStore(), setup::InstallEnvironment::fromProcess(), m_productKeyName);
    // Nothing installed: say so rather than ask about removing it.
    if (!uninstaller.installed()) {
        ZenMessage::show(ZenRes::string(StringId::NothingToUninstall), m_productKeyName,
                         MessageButtons::Ok, MessageIcon::Information);
        return 1;
    }
    MessageAnswer answer =
        ZenMessage::show(ZenRes::string(StringId::UninstallQuestion), m_productKeyName,
                         MessageButtons::YesNo, MessageIcon::Question);
    if (answer != MessageAnswer::Yes) return 1;
    uninstaller.uninstallProgram(m_programDirectory);
    return 0;
}

// The automation object registers itself on the session bus; nothing to do
// until it is linked here.
void CZentrelApp::registerAutomationClassFactories() {}

}  // namespace zentrel
