/*
 * Adapts the automation interface to the notes model by forwarding each call. Its main work is
 * translating numbers: automation counts notes from 1, the model from 0, so note 1 becomes index
 * 0. Only toggle checks the number itself; the other numbered calls pass n - 1 on and return the
 * model's answer. No state is kept besides the reference to the model.
 */
#pragma once

#include "automation/AutomationNotes.h"
#include "notes/ScreenNotes.h"

namespace zentrel::notes {

// The screen notes as automation drives them: notes numbered from 1. UI thread.
class NotesAutomation : public AutomationNotes {
public:
    // Holds a reference only, so the model must outlive this object.
    explicit NotesAutomation(ScreenNotes& notes) : m_notes(notes) {}

    bool createNote(const std::string& text) override { return m_notes.CreateNote(text); }
    void deleteAllNotes() override { m_notes.DeleteAllNotes(false); }
    void hideAllNotes() override { m_notes.HideAllNotes(); }
    void showAllNotes() override { m_notes.ShowAllNotes(); }
    bool readNotes(const std::string& path) override { return m_notes.readNotesFile(path); }
    bool saveNotes(const std::string& path) override { return m_notes.saveNotesFile(path); }
    int32_t count() override { return m_notes.GetNumNotes(); }
    int32_t visibleCount() override { return m_notes.GetNumNotesVisible(); }
    // The check comes first, so with three notes toggle(4) returns false and never reaches the
    // model as index 3.
    bool toggle(int32_t n) override { return valid(n) && m_notes.ToggleNote(n - 1); }
    bool isVisible(int32_t n) override { return m_notes.IsNoteVisible(n - 1); }
    std::string text(int32_t n) override { return m_notes.GetNoteText(n - 1); }
    bool setText(int32_t n, const std::string& text) override {
        return m_notes.SetNoteText(n - 1, text);
    }
    int32_t windowHandle(int32_t n) override {
        // The cast keeps the 32 bits, so a handle above 0x7FFFFFFF appears negative to automation.
        return static_cast<int32_t>(m_notes.GetNoteWindowHandle(n - 1));
    }
    bool setBackColor(int32_t n, int32_t colour) override {
        // Colours arrive signed; the cast restores the bit pattern, with -1 becoming 0xFFFFFFFF.
        return m_notes.SetNoteBackColor(n - 1, static_cast<uint32_t>(colour));
    }
    bool setTextColor(int32_t n, int32_t colour) override {
        return m_notes.SetNoteTextColor(n - 1, static_cast<uint32_t>(colour));
    }
    bool setFrameColor(int32_t n, int32_t colour) override {
        return m_notes.SetNoteFrameColor(n - 1, static_cast<uint32_t>(colour));
    }
    bool setFrameWidth(int32_t n, int32_t width) override {
        return m_notes.SetNoteFrameWidth(n - 1, width);
    }
    bool setFontHeight(int32_t n, int32_t height) override {
        return m_notes.SetNoteFontHeight(n - 1, height);
    }

private:
    // Toggling one past the last note would sort the notes; automation numbers only notes.
    bool valid(int32_t n) const { return n >= 1 && n <= m_notes.GetNumNotes(); }

    ScreenNotes& m_notes;
};

}  // namespace zentrel::notes
