#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "app/RecordingSettings.h"
#include "notes/NotesAutomation.h"
#include "notes/NotesMenu.h"
#include "notes/QtNoteWindows.h"
#include "notes/ScreenNotes.h"
#include "notes/X11NoteKeyGrabs.h"
#include "queue/MessageQueue.h"
#include "registry/RegistryStore.h"
#include "ui/DialogResources.h"

class QMenu;
class QWidget;

namespace zentrel::notes {

// The program's screen notes: the model with its Qt windows, the notes menu and its
// dialogs, automation's view of the notes, and their life in the registry (read when made,
// written back and deleted when it goes). WM_NOTES_CHANGED goes to the main dialog's queue.
// UI thread throughout.
class ProgramNotes {
public:
    struct Environment {
        Environment(RecordingSettings& s, MessageQueue& q) : settings(s), queue(q) {}
        RecordingSettings& settings;
        MessageQueue& queue;
        // The notes key below HKEY_CURRENT_USER.
        std::string registryKeyPath;
        RegistryStore* store = nullptr;  // the process's store when none
        // The main dialog, over which the notes' own dialogs open.
        QWidget* owner = nullptr;
    };

    explicit ProgramNotes(Environment environment);
    ~ProgramNotes();
    ProgramNotes(const ProgramNotes&) = delete;
    ProgramNotes& operator=(const ProgramNotes&) = delete;

    ScreenNotes& model() { return m_notes; }
    // What the keyboard hook asks of the notes: the model's answer, with the notes' hot keys
    // held back from other programs and passed on when a note lets them through.
    hotkeys::NoteKeyModel& keys() { return m_keys; }
    NotesMenu& menu() { return m_menu; }
    AutomationNotes& automation() { return m_automation; }

    // The notes key's subkeys into the note list; false when there is no key.
    bool loadFromRegistry();
    // The note list into the notes key; false when the key cannot be made.
    bool saveToRegistry();

    // Where the recorded area is now; with moveNotes the movable notes follow it.
    void setNoteArea(int32_t left, int32_t top, int32_t width, int32_t height, bool moveNotes);

    // The settings dialog for a note; set by whoever provides it.
    void setSettingsDialog(std::function<void(ScreenNote&)> open) {
        m_openSettings = std::move(open);
    }

    static std::string notesKeyPath(const std::string& productKeyName);

    // The notes popup in the main dialog's system menu, filled and enabled afresh each time the
    // menu opens; its commands are carried out as the page's would be.
    void attachToSystemMenu(QMenu* systemMenu);

private:
    class Keys : public hotkeys::NoteKeyModel {
    public:
        explicit Keys(ProgramNotes& owner) : m_owner(owner) {}
        bool NotesNeedKeyHook() override;
        bool NoteKeyDown(uint32_t virtualKey, uint32_t keyFlags) override;

    private:
        ProgramNotes& m_owner;
    };

    NotesEnvironment notesEnvironment();
    NotesMenu::Environment menuEnvironment();
    RegistryStore& store() { return m_env.store ? *m_env.store : RegistryStore::processStore(); }

    Environment m_env;
    DialogResources m_resources;
    ScreenNotes m_notes;
    NotesMenu m_menu;
    QtNoteWindows m_windows;
    NotesAutomation m_automation;
    X11NoteKeyGrabs m_grabs;
    Keys m_keys{*this};
    std::function<void(ScreenNote&)> m_openSettings;
    // Shift, Ctrl and Alt as the keyboard hook's keystrokes left them.
    uint16_t m_heldModifiers = 0;
};

}  // namespace zentrel::notes
