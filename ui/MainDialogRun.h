#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/RecordingSettings.h"
#include "engine/CustomCursorTable.h"
#include "engine/RecorderPlatform.h"
#include "ui/DialogResources.h"

namespace zentrel {

// The program's normal run, once the settings are loaded: the main dialog is created, the
// command line's recording options are applied (Escape is filtered by the application), a recording
// is started when asked, and the dialog runs until it closes; a recording still running then is
// stopped. Saving the settings afterwards is the caller's.
class MainDialogRun {
public:
    enum class Outcome {
        Closed = 1,        // the dialog ran and closed; save the settings
        NoWindow = 2,      // the dialog could not be created; end without a message
        RegisterOnly = 3,  // "-regonly" was handled; end
        StartFailed = 4,   // closed after a recording that was to end the program could not
                           // start; save the settings, exit code 1
    };

    struct Environment {
        Environment(RecordingSettings& s, DialogResources& r) : settings(s), resources(r) {}

        RecordingSettings& settings;
        DialogResources& resources;
        // What recordings are made on. With recordOnDisplay the run builds the desktop's own:
        // the X display, the timer thread, the compressors, the AVI writer and the sound
        // input. Otherwise `platform`, and without one the recording buttons do nothing.
        bool recordOnDisplay = false;
        engine::RecorderPlatform* platform = nullptr;
        bool startedForAutomation = false;
        // The user's own cursors, drawn into recordings in place of the display's; not owned,
        // and must outlive the run. None: the display's cursors only.
        const engine::CustomCursorTable* customCursors = nullptr;
        // Where the program was started: a relative "-a" file name is taken from there, as the
        // user typed it in that directory.
        std::string launchDirectory;
    };

    // UI thread, with the Qt application object alive. `args` without the program name.
    static Outcome run(const std::vector<std::string>& args, Environment& environment);
};

}  // namespace zentrel
