#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "hotkeys/NoteKeyModel.h"
#include "notes/CNoteAtt.h"
#include "notes/NotePlaceholders.h"
#include "notes/NoteWindow.h"
#include "notes/NotesFile.h"
#include "notes/ScreenNote.h"
#include "registry/RegistryKey.h"

namespace zentrel::notes {

// What the notes need of the program around them. Every member may be left unset.
struct NotesEnvironment {
    NotePlaceholders placeholders;
    // WM_NOTES_CHANGED to the notes owner: with `reevaluate` the keyboard hook is to be
    // installed or removed as NotesNeedKeyHook now says.
    std::function<void(bool reevaluate)> notesChanged;
    // The modifiers held now: HotKeyShift, HotKeyCtrl, HotKeyAlt.
    std::function<uint16_t()> modifiers;
    // The key's name for the key-message data of a keystroke.
    std::function<std::string(uint32_t virtualKey, uint32_t keyFlags)> keyName;
    std::string shiftPrefix = "Shift+";
    std::string ctrlPrefix = "Ctrl+";
    std::string altPrefix = "Alt+";
    // The question before all notes are deleted; true for Yes.
    std::function<bool()> confirmDeleteAll;
};

// The screen notes: the ordered list of up to 256 notes, the default note that new notes are
// made from, the modified flag, the recorded area the movable notes follow, the notes file and
// the registry form, and the notes' share of the keyboard. Positions are 0-based; an operation
// given a position outside the list does nothing and reports failure. UI thread throughout.
class ScreenNotes : public hotkeys::NoteKeyModel {
public:
    static constexpr int MaxNotes = 256;

    explicit ScreenNotes(NotesEnvironment environment = {});
    ~ScreenNotes() override;
    ScreenNotes(const ScreenNotes&) = delete;
    ScreenNotes& operator=(const ScreenNotes&) = delete;

    // Without a factory notes can be kept, read and written but not shown.
    void setWindowFactory(NoteWindowFactory* factory) { m_factory = factory; }
    NotesEnvironment& environment() { return m_env; }

    // A hidden copy of the default note at the end of the list; null when the list is full.
    ScreenNote* NewNote();
    bool CreateNote(const std::string& text);
    void ShowNote(ScreenNote& note);
    void HideNote(ScreenNote& note);
    bool ToggleNote(int position);
    void DeleteNote(ScreenNote& note);
    ScreenNote* DuplicateNote(const ScreenNote& note);
    void HideAllNotes();
    void ShowAllNotes();
    void DeleteAllNotes(bool ask);
    void SortNotes();

    int GetNumNotes() const { return static_cast<int>(m_notes.size()); }
    int GetNumNotesVisible() const;
    bool IsNoteVisible(int position) const;
    std::string GetNoteText(int position) const;
    uint32_t GetNoteWindowHandle(int position) const;
    bool SetNoteText(int position, const std::string& text);
    bool SetNoteBackColor(int position, uint32_t colour);
    bool SetNoteTextColor(int position, uint32_t colour);
    bool SetNoteFrameColor(int position, uint32_t colour);
    bool SetNoteFrameWidth(int position, int32_t width);
    bool SetNoteFontHeight(int position, int32_t height);

    void SaveNotes(std::ostream& out);
    bool ReadNotes(NotesFileReader& in);
    // The file forms of the two: false when the file cannot be opened (the notes are then
    // left as they are) or, for reading, holds no notes section.
    bool saveNotesFile(const std::string& path);
    bool readNotesFile(const std::string& path);
    bool SaveNotesToRegistry(RegistryKey& key);
    bool ReadNotesFromRegistry(const RegistryKey& key);

    std::string ExpandNoteText(const std::string& text, const std::string& keyText) const {
        return m_env.placeholders.expand(text, keyText);
    }
    int SetNoteArea(NoteRect area, bool moveNotes);
    const NoteRect& noteArea() const { return m_noteArea; }

    bool NotesNeedKeyHook() override;
    bool NoteKeyDown(uint32_t virtualKey, uint32_t keyFlags) override;

    // What note windows report.
    void onNoteTimer(ScreenNote& note);
    // The note's own text was edited in place.
    void noteEdited(ScreenNote& note, const std::string& text);
    void setDisplayedText(ScreenNote& note, const std::string& text, bool restartTimer);
    void setTopmost(ScreenNote& note, int32_t topmost);
    void setBackColor(ScreenNote& note, uint32_t colour);
    void setFont(ScreenNote& note, const LogFontRecord& font, uint32_t colour);
    // Moved, sized or otherwise changed by the user.
    void noteChanged() { m_modified = true; }
    // WM_NOTES_CHANGED (1): a note's hot key or text changed in a way the hook must follow.
    void notesChangedNotice() { post(true); }

    ScreenNote* note(int position) const;
    int positionOf(const ScreenNote& note) const;
    // The note is still in the list (compares addresses only).
    bool contains(const ScreenNote* note) const;
    CNoteAtt& defaultNote() { return m_default; }
    bool notesModified() const { return m_modified; }
    void setNotesModified(bool modified) { m_modified = modified; }

private:
    void post(bool reevaluate) {
        if (m_env.notesChanged) m_env.notesChanged(reevaluate);
    }
    void removeAll();
    std::string keyText(uint32_t virtualKey, uint32_t keyFlags, uint16_t modifiers) const;

    NotesEnvironment m_env;
    NoteWindowFactory* m_factory = nullptr;
    std::vector<std::unique_ptr<ScreenNote>> m_notes;
    CNoteAtt m_default;
    bool m_modified = false;
    NoteRect m_noteArea;
};

}  // namespace zentrel::notes
