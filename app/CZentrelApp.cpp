#include "app/CZentrelApp.h"

#include <QCoreApplication>
#include <QObject>
#include <cstdio>
#include <filesystem>

#include "app/CommandLineHelp.h"
#include "app/ProgramFiles.h"
#include "app/RecordingOptions.h"
#include "app/RecordingRepair.h"
#include "app/RegisteredMessages.h"
#include "automation/AutomationFactory.h"
#include "automation/BusNames.h"
#include "outside/ResourceIds.h"
#include "outside/ZenMessage.h"
#include "outside/ZenRes.h"
#include "registry/RegistryStore.h"
#include "ui/EscapeFilter.h"
#include "ui/X11InstanceFinder.h"

namespace zentrel {

namespace {

CZentrelApp* g_app = nullptr;

// How many seconds before "now" the last version check is taken to have been
// tried at start-up: the first automatic check then comes a minute after start.
constexpr std::time_t VersionCheckHeadStartSeconds = 540;

// Why an options file named on the command line could not be used, for the user.
std::string optionsFileProblem(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return "the options file " + path + " was not found";
    return "the options file " + path + " cannot be read";
}

}  // namespace

CZentrelApp::CZentrelApp(std::vector<std::string> arguments, std::string launchDirectory)
    : m_arguments(std::move(arguments)),
      m_launchDirectory(std::move(launchDirectory)),
      m_persistence(m_settings, RegistryStore::processStore()) {
    g_app = this;
    m_settings.resetToDefaults();
    std::string program = programFilePath();
    m_programDirectory = directoryOf(program);
    m_programBaseName = baseNameOf(program);
    m_persistence.setDefaultOptionsFile(defaultOptionsFile());
    RegistryStore::processStore().setProblemReporter([](const std::string& message) {
        ZenMessage::show(message, "Zentrel", MessageButtons::Ok, MessageIcon::Warning);
    });
}

CZentrelApp::~CZentrelApp() {
    if (m_escapeFilter && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(m_escapeFilter.get());
    }
    RegistryStore::processStore().saveAll();
    g_app = nullptr;
}

CZentrelApp* CZentrelApp::instance() {
    return g_app;
}

int CZentrelApp::InitInstance() {
    // Asking how to use the program needs neither the display nor the resource library.
    switch (CommandLineHelp::requestOf(m_arguments.empty() ? "" : m_arguments[0])) {
        case CommandLineHelp::Request::Help:
            std::fputs(CommandLineHelp::helpText(defaultOptionsFile()).c_str(), stdout);
            return 0;
        case CommandLineHelp::Request::Version:
            std::fputs(CommandLineHelp::versionText().c_str(), stdout);
            return 0;
        case CommandLineHelp::Request::None:
            break;
    }
    // Started by the bus for an automation client: the factory that starts a recorder per
    // client; it has no window and needs nothing else of the program.
    if (!m_arguments.empty() && m_arguments[0] == automation::FactorySwitch) {
        return AutomationFactory::run(QCoreApplication::applicationFilePath());
    }
    if (ZenMessage::canShowWindows()) {
        m_escapeFilter = std::make_unique<EscapeFilter>();
        QCoreApplication::instance()->installEventFilter(m_escapeFilter.get());
    }
    // The automatic version check waits a while after start-up.
    m_lastVersionCheckAttempt = std::time(nullptr) - VersionCheckHeadStartSeconds;
    // Nothing may be shown before the resource library is there.
    if (!loadResourceLibrary()) {
        ZenMessage::show(std::string(ZenRes::FileName) + " not found, exiting.");
        return 1;
    }
    // A remote-control command goes to the running instance, and this process ends.
    if (!m_arguments.empty()) {
        if (auto exitCode = forwardRemoteCommand(m_arguments[0])) return *exitCode;
    }
    // The help file beside the program, and the home page (a HomePage.url there wins).
    m_helpFilePath = m_programDirectory + m_programBaseName + ".chm";
    readHomePage();
    // The product key name names the registry keys the settings live under.
    m_productKeyName = ZenRes::string(StringId::ProductKeyName);
    m_persistence.setProductKeyName(m_productKeyName);
    m_settings.LockPanDesc = ZenRes::string(StringId::ShiftPrefix) + "F3";
    if (!initAutomationLibraries()) {
        ZenMessage::show(ZenRes::string(StringId::AutomationInitFailed));
        return 1;
    }
    // Started by an automation client: the automation object is made available.
    for (const auto& arg : m_arguments) {
        if (arg == "-Embedding" || arg == "/Embedding" || arg == "-Automation" ||
            arg == "/Automation") {
            m_startedForAutomation = true;
        }
    }
    if (m_startedForAutomation) registerAutomationClassFactories();
    m_singleShotMessage = registerWindowMessage("WM_SINGLE_SHOT");
    // Maintenance commands run and end here; "-initfrom" takes this run's settings from an
    // options file instead of the registry. (The profile section lives under
    // SettingsPersistence::ProfileRegistryKey.)
    bool runFromOptionsFile = false;
    if (!m_arguments.empty()) {
        if (auto exitCode = runMaintenanceCommand()) return *exitCode;
        if (m_arguments[0] == "-initfrom" && m_arguments.size() > 1) {
            std::string path = fromLaunchDirectory(m_arguments[1]);
            m_persistence.setOptionsFilePath(path);
            runFromOptionsFile = m_persistence.ReadOptionsFile(path);
            if (!runFromOptionsFile) {
                m_persistence.setOptionsFilePath("");
                std::fprintf(stderr, "Zentrel: -initfrom: %s; the registry's settings are used.\n",
                             optionsFileProblem(path).c_str());
            }
        }
    }
    // An options file beside the program that changed since it was last read is imported.
    if (!runFromOptionsFile) importOptionsFileWhenChanged();
    m_persistence.LoadState();
    m_persistence.LoadKeys();
    if (!m_arguments.empty()) {
        if (auto exitCode = runPickCommand()) return *exitCode;
    }
    // The normal run: the main dialog until it closes, then the settings are saved.
    return runMainDialog();
}

void CZentrelApp::saveSettingsAtExit() {
    m_persistence.SaveState();
    m_persistence.SaveKeys();
    if (!m_persistence.optionsFilePath().empty()) {
        m_persistence.WriteOptionsFile(true, m_persistence.optionsFilePath());
    }
}

bool CZentrelApp::loadResourceLibrary() {
    return ZenRes::load(m_programDirectory + ZenRes::FileName);
}

void CZentrelApp::readHomePage() {
    m_homePageAddress = ZenRes::string(StringId::HomePageAddress);
    if (auto address = readUrlFile(m_programDirectory + "HomePage.url")) {
        m_homePageAddress = *address;
    }
}

bool CZentrelApp::initAutomationLibraries() {
    // The automation object lives on the session bus, which is joined only
    // when the automation object is created; there is nothing to prepare here.
    return true;
}

uint32_t CZentrelApp::registerWindowMessage(const char* name) {
    // The number is the process's own; other programs reach the message by its name.
    return RegisteredMessages::registerMessage(name);
}

std::optional<int> CZentrelApp::runMaintenanceCommand() {
    const std::string& command = m_arguments[0];
    if (command == "-install") {
        bool installed = installProgram(
            m_arguments.size() > 1 ? std::optional<std::string>(m_arguments[1]) : std::nullopt);
        if (importOptionsFileIfReadable(defaultOptionsFile())) {
            std::error_code ec;
            std::filesystem::remove(defaultOptionsFile(), ec);
        }
        return installed ? 0 : 1;
    }
    if (command == "-uninstall") return uninstallCommand();
    if (command == "-dumpopts") {
        if (m_persistence.dumpOptionsFile()) return 0;
        std::fprintf(stderr, "Zentrel: -dumpopts: cannot write the options file %s\n",
                     defaultOptionsFile().c_str());
        return 1;
    }
    if (command == "-readopts") {
        const std::string path = defaultOptionsFile();
        if (!m_persistence.ReadOptionsFile(path)) {
            std::fprintf(stderr, "Zentrel: -readopts: %s\n", optionsFileProblem(path).c_str());
            return 1;
        }
        if (!m_persistence.importOptionsList()) {
            std::fprintf(stderr,
                         "Zentrel: -readopts: the settings of %s could not be saved to the "
                         "registry\n",
                         path.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "-repair") {
        if (m_arguments.size() < 2) {
            std::fprintf(stderr, "Zentrel: -repair needs the file to repair.\n");
            return 1;
        }
        // The key frame interval of the user's recordings, for formats whose frames do not
        // say which of them are key frames.
        m_persistence.LoadState();
        return RecordingRepair::runCommand(fromLaunchDirectory(m_arguments[1]),
                                           m_settings.KeyFrames);
    }
    // "-regonly" only writes files, so it must not wait for a display: an installer starts it
    // unattended, often where there is none. It is found wherever the recording options find
    // it, and what they say about the other arguments still goes to the terminal.
    const RecordingOptions options =
        RecordingOptions::parse(m_arguments, X11InstanceFinder::windowArea);
    if (options.registerOnly) {
        for (const std::string& note : options.notes) ZenMessage::note(note);
        // The caller must not count on a registration that was not made.
        return registerAutomationServer() ? 0 : 1;
    }
    return std::nullopt;
}

bool CZentrelApp::importOptionsFileIfReadable(const std::string& path) {
    if (!m_persistence.ReadOptionsFile(path)) return false;
    // A file whose settings did not reach the registry is not taken as imported: -readopts
    // says so by its exit code, the automatic import tries again at the next start and
    // -install keeps the file.
    return m_persistence.importOptionsList();
}

void CZentrelApp::importOptionsFileWhenChanged() {
    const std::string path = defaultOptionsFile();
    auto modified = fileModificationTime(path);
    if (!modified) return;
    uint32_t lastImport = m_persistence.GetProfileInt("Window", "IniReadTime", 0);
    if (*modified <= static_cast<int64_t>(lastImport)) return;
    if (!importOptionsFileIfReadable(path)) return;
    m_persistence.WriteProfileInt("Window", "IniReadTime",
                                  static_cast<uint32_t>(std::time(nullptr)));
}

std::string CZentrelApp::fromLaunchDirectory(const std::string& path) const {
    if (path.empty() || path.front() == '/' || m_launchDirectory.empty()) return path;
    return (std::filesystem::path(m_launchDirectory) / path).string();
}

}  // namespace zentrel
