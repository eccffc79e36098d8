#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FrameworkProfile.h"
#include "app/RecordingSettings.h"
#include "app/SettingsPersistence.h"

namespace zentrel {

class EscapeFilter;

// The application object: owns the recording settings and runs the program's
// start-up, its maintenance commands and (through runMainDialog) the normal
// run. One instance per process, reachable through instance().
// All functions run on the UI thread unless stated.
class CZentrelApp {
public:
    // arguments: the command line without the program name; launchDirectory:
    // the current directory when the program started (relative file names on
    // the command line are taken from there).
    CZentrelApp(std::vector<std::string> arguments, std::string launchDirectory);
    ~CZentrelApp();
    CZentrelApp(const CZentrelApp&) = delete;
    CZentrelApp& operator=(const CZentrelApp&) = delete;

    static CZentrelApp* instance();

    // The whole life of the program; returns its exit code.
    int InitInstance();

    // Hands a remote-control command ("-start", "-stop", ...) to a running
    // instance; true when the argument is such a command.
    bool ForwardCommand(const std::string& argument);
    // The same for the start-up: the exit code of the command (1, with a line on standard
    // error, when no instance runs), or nothing when the argument is no such command.
    std::optional<int> forwardRemoteCommand(const std::string& argument);

    // The normal run from the creation of the main dialog to its end; returns
    // the exit code. Must call saveSettingsAtExit() before it returns.
    int runMainDialog();

    // Saves State and Keys; when running from an options file, writes the
    // options list back to it.
    void saveSettingsAtExit();

    RecordingSettings& settings() { return m_settings; }
    SettingsPersistence& persistence() { return m_persistence; }
    FrameworkProfile& profile() { return m_persistence.profile(); }
    const std::vector<std::string>& arguments() const { return m_arguments; }

    const std::string& programDirectory() const { return m_programDirectory; }  // ends in '/'
    const std::string& programBaseName() const { return m_programBaseName; }
    const std::string& helpFilePath() const { return m_helpFilePath; }
    const std::string& homePageAddress() const { return m_homePageAddress; }
    const std::string& productKeyName() const { return m_productKeyName; }
    std::string defaultOptionsFile() const { return m_programDirectory + "Zenli2.ini"; }
    // The message number registered for "WM_SINGLE_SHOT".
    uint32_t singleShotMessage() const { return m_singleShotMessage; }
    bool startedForAutomation() const { return m_startedForAutomation; }
    // The time of the last version-check attempt. Any thread (the check runs on a worker).
    std::time_t lastVersionCheckAttempt() const { return m_lastVersionCheckAttempt.load(); }
    void setLastVersionCheckAttempt(std::time_t when) { m_lastVersionCheckAttempt.store(when); }

private:
    bool loadResourceLibrary();
    void readHomePage();
    bool initAutomationLibraries();
    void registerAutomationClassFactories();
    uint32_t registerWindowMessage(const char* name);
    // -install, -uninstall, -dumpopts, -readopts, -repair as the first argument, and
    // -regonly anywhere; nothing otherwise. None of them needs a display.
    std::optional<int> runMaintenanceCommand();
    // "-regonly": the bus's activation file and the interface document in the user's data
    // folder; false, after saying why on the terminal, when they could not be written.
    static bool registerAutomationServer();
    // -pick and -pickwindow, after the settings are loaded; nullopt for any other command.
    std::optional<int> runPickCommand();
    bool importOptionsFileIfReadable(const std::string& path);
    void importOptionsFileWhenChanged();
    // target: the folder of a silent installation (nothing: ask).
    bool installProgram(const std::optional<std::string>& target);
    // Asks, then removes the installation; the exit code (1: nothing done).
    std::optional<int> uninstallCommand();
    std::string fromLaunchDirectory(const std::string& path) const;

    std::vector<std::string> m_arguments;
    std::string m_launchDirectory;
    RecordingSettings m_settings;
    SettingsPersistence m_persistence;
    std::string m_programDirectory;
    std::string m_programBaseName;
    std::string m_helpFilePath;
    std::string m_homePageAddress;
    std::string m_productKeyName;
    uint32_t m_singleShotMessage = 0;
    bool m_startedForAutomation = false;
    std::atomic<std::time_t> m_lastVersionCheckAttempt{0};
    std::unique_ptr<EscapeFilter> m_escapeFilter;
};

}  // namespace zentrel
