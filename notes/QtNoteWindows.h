#pragma once

#include <QPointer>
#include <memory>

#include "notes/CNoteDlg.h"
#include "notes/NoteWindow.h"

namespace zentrel::notes {

class NotesMenu;
class ScreenNotes;

// Note windows as CNoteDlg widgets. A window going away is hidden at once and deleted by the
// event loop, so a note may hide itself from inside its own timer or menu. UI thread.
class QtNoteWindows : public NoteWindowFactory {
public:
    QtNoteWindows(ScreenNotes& notes, NotesMenu& menu, NoteTemplate look);

    std::unique_ptr<NoteWindow> createWindow(ScreenNote& note) override;
    const NoteTemplate& look() const { return m_look; }

    // The template 154 of the resource library, or a plain look without it.
    static NoteTemplate loadTemplate();

private:
    ScreenNotes& m_notes;
    NotesMenu& m_menu;
    NoteTemplate m_look;
};

}  // namespace zentrel::notes
