/*
 * Builds the notes popup from the menu resource, adds the current notes to its two list submenus,
 * and carries out the command picked. Entries are known by the command id in their action data; a
 * list entry's id also carries the note's position, so run can act on the id alone. popUp builds,
 * shows and deletes a menu of its own before it calls run, while a caller of build keeps the menu
 * and passes the ids to run itself. Positions are those of the moment of building, so a menu is
 * good only for the note list it was built from.
 */
#include "notes/NotesMenu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "notes/ScreenNotes.h"
#include "outside/ResourceIds.h"
#include "outside/ZenRes.h"

namespace zentrel::notes {

namespace {

// Entries at the head of the resource's popup that act on a single note; build drops them for
// Place::Page.
constexpr int PerNoteItems = 5;

// The cut comes before the replacements, so doubled ampersands do not count towards the 40. The
// dots depend on the uncut length: 40 characters stay as they are, 41 give the first 40 and "...".
QString listText(const std::string& text) {
    // The first 40 characters, whole UTF-8 characters only.
    const QString all = QString::fromStdString(text);
    QString shown = all.left(40);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    shown.replace('\n', ' ');
    // Qt takes a single & as the mark of a shortcut letter; doubled, it is shown as itself.
    shown.replace('&', QStringLiteral("&&"));
    return all.size() > 40 ? shown + QStringLiteral("...") : shown;
}

}  // namespace

NotesMenu::NotesMenu(ScreenNotes& notes, Environment environment)
    : m_notes(notes), m_env(std::move(environment)) {}

// With 3 notes and firstCommand 33034 the notes get 33034 to 33036 and the sort entry 33037. Each
// of the two id ranges is 257 wide (33034 - 32777), room for 256 notes and the sort entry.
void NotesMenu::fillList(QMenu* list, int firstCommand) {
    for (int i = 0; i < m_notes.GetNumNotes(); ++i) {
        const ScreenNote* each = m_notes.note(i);
        QAction* item = list->addAction(listText(each->att.Text));
        item->setData(firstCommand + i);
        item->setCheckable(each->hasWindow());
        item->setChecked(each->hasWindow());
    }
    list->addSeparator();
    QAction* sort =
        list->addAction(m_env.string ? m_env.string(StringId::SortNotesItem) : QString());
    sort->setData(firstCommand + m_notes.GetNumNotes());
}

QMenu* NotesMenu::build(Place place, QWidget* parent) {
    QMenu* loaded = ZenRes::loadMenu(MenuId::Notes, parent);
    if (!loaded) return nullptr;
    const QList<QAction*> top = loaded->actions();
    QMenu* popup = top.isEmpty() ? nullptr : top.first()->menu();
    if (!popup) {
        delete loaded;
        return nullptr;
    }
    // Moved out before the loaded menu is deleted, or the popup would go with it. The flags are
    // passed along because setParent without them resets a widget's window flags, and the popup
    // would become a plain child.
    popup->setParent(parent, popup->windowFlags());
    delete loaded;
    if (place == Place::Page) {
        const QList<QAction*> items = popup->actions();
        for (int i = 0; i < PerNoteItems && i < items.size(); ++i) {
            popup->removeAction(items[i]);
            delete items[i];
        }
    }
    QList<QAction*> items = popup->actions();
    QMenu* showList = nullptr;
    QMenu* editList = nullptr;
    // The lists are found by place, not by id: the first item with a submenu is the show list, the
    // item right after it the edit list. Either may stay null and is then passed over below.
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items[i]->menu()) continue;
        showList = items[i]->menu();
        if (i + 1 < items.size()) editList = items[i + 1]->menu();
        break;
    }
    for (QMenu* list : {showList, editList}) {
        if (!list || list->actions().isEmpty()) continue;
        // Only the first entry goes; others the resource may hold stay above the notes, since
        // fillList appends.
        QAction* placeholder = list->actions().first();
        list->removeAction(placeholder);
        delete placeholder;
    }
    if (showList) fillList(showList, command::FirstToggle);
    if (editList) fillList(editList, command::FirstEdit);
    if (place == Place::Page) {
        const int count = m_notes.GetNumNotes();
        const int shown = m_notes.GetNumNotesVisible();
        if (showList) showList->menuAction()->setEnabled(count > 0);
        // With 3 notes of which 2 are visible, all four commands are enabled; with 3 visible,
        // ShowAll is not (3 < 3); with no notes, none is. Other items keep the state the resource
        // gave them.
        for (QAction* item : popup->actions()) {
            const int id = item->data().toInt();
            if (id == command::SaveNotes || id == command::DeleteAll) item->setEnabled(count > 0);
            if (id == command::HideAll) item->setEnabled(shown > 0);
            if (id == command::ShowAll) item->setEnabled(shown < count);
        }
    }
    return popup;
}

void NotesMenu::popUp(Place place, const QPoint& globalPos, ScreenNote* note) {
    QMenu* menu = build(place, nullptr);
    if (!menu) return;
    const QPoint at(globalPos.x() - menu->sizeHint().width() / 2, globalPos.y());
    // exec runs its own event loop, in which the menu can be destroyed; the guard then turns null
    // and the delete below does nothing.
    QPointer<QMenu> guard(menu);
    QAction* chosen = menu->exec(at);
    // Read before the delete, because the action goes with the menu. 0 stands for a dismissed menu
    // or an entry without an id, and runs nothing.
    const int id = chosen ? chosen->data().toInt() : 0;
    delete guard.data();
    // The note may have gone while the menu was open (automation runs meanwhile).
    if (note && !m_notes.contains(note)) note = nullptr;
    if (id != 0) run(id, note);
}

void NotesMenu::run(int id, ScreenNote* note) {
    if (note && !m_notes.contains(note)) note = nullptr;
    const int count = m_notes.GetNumNotes();
    // The position goes on without a check against the count, so the sort entry's position, one
    // past the last note, is left to ToggleNote. The edit range below handles that case itself.
    if (id >= command::FirstToggle && id < command::FirstEdit) {
        m_notes.ToggleNote(id - command::FirstToggle);
        return;
    }
    if (id >= command::FirstEdit && id < command::HideAll) {
        const int position = id - command::FirstEdit;
        if (position >= count) {
            m_notes.SortNotes();
            return;
        }
        ScreenNote& target = *m_notes.note(position);
        m_notes.ShowNote(target);
        if (target.window) target.window->stopTimer();
        if (m_env.openSettings) m_env.openSettings(target);
        // The dialog can run an event loop in which the note is deleted, so its address is checked
        // with the model before the note is touched again.
        if (m_notes.contains(&target)) target.att.recomputeKeyPlaceholder();
        return;
    }
    switch (id) {
        case command::HideNote:
            if (note) m_notes.HideNote(*note);
            break;
        case command::NoteSettings:
            if (!note) break;
            if (note->window) note->window->stopTimer();
            if (m_env.openSettings) m_env.openSettings(*note);
            if (m_notes.contains(note)) note->att.recomputeKeyPlaceholder();
            break;
        case command::DuplicateNote:
            if (note) m_notes.DuplicateNote(*note);
            break;
        case command::DeleteNote:
            if (note) m_notes.DeleteNote(*note);
            break;
        case command::HideAll:
            m_notes.HideAllNotes();
            break;
        case command::DeleteAll:
            if (m_notes.GetNumNotes() == 0) break;
            // Deleting needs a Yes; without an ask callback nothing is deleted.
            if (m_env.ask && m_env.ask(m_env.string(StringId::DeleteAllNotesQuestion))) {
                m_notes.DeleteAllNotes(false);
            }
            break;
        case command::ShowAll:
            m_notes.ShowAllNotes();
            break;
        case command::NewNote:
            if (ScreenNote* made = m_notes.NewNote()) m_notes.ShowNote(*made);
            break;
        case command::SaveNotes:
            saveToFile();
            break;
        case command::ReadNotes:
            readFromFile();
            break;
        default:
            break;
    }
}

// The resource form is name|pattern pairs. "Notes (*.scn)|*.scn|All|*.*;*.txt||" becomes "Notes
// (*.scn);;All (*.* *.txt)": the empty parts after the last bar end the loop, and the second name
// gets its patterns added.
QString NotesMenu::qtFilter(const QString& resourceFilter) {
    const QStringList parts = resourceFilter.split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& name = parts[i];
        const QString& pattern = parts[i + 1];
        if (name.isEmpty() || pattern.isEmpty()) break;
        QString patterns = pattern;
        patterns.replace(';', ' ');
        // Qt reads the patterns from the parentheses, so a name that already has some is taken as
        // it is and its pattern part is not used.
        filters << (name.contains('(') ? name : name + " (" + patterns + ")");
    }
    if (filters.isEmpty()) filters << QStringLiteral("Screen notes (*.scn)");
    return filters.join(QStringLiteral(";;"));
}

void NotesMenu::saveToFile() {
    if (!m_env.chooseSaveFile) return;
    const QString path = m_env.chooseSaveFile(qtFilter(m_env.string(StringId::NotesFileFilter)));
    if (path.isEmpty()) return;
    // A file that cannot be written is passed over, as the dialog's own choice would be.
    m_notes.saveNotesFile(path.toStdString());
}

void NotesMenu::readFromFile() {
    // Reading goes on after a No and also after a save dialog that was cancelled.
    if (m_notes.notesModified() && m_env.ask &&
        m_env.ask(m_env.string(StringId::SaveNotesFirstQuestion))) {
        saveToFile();
    }
    if (!m_env.chooseOpenFile) return;
    const QString path = m_env.chooseOpenFile(qtFilter(m_env.string(StringId::NotesFileFilter)));
    if (path.isEmpty()) return;
    // The notes shown are kept when the file yields none: the user is told why nothing changed.
    if (!m_notes.readNotesFile(path.toStdString()) && m_env.tell) {
        m_env.tell(QStringLiteral("The notes file \"%1\" could not be opened or holds no notes "
                                  "that can be read. The notes shown are kept.")
                       .arg(path));
    }
}

}  // namespace zentrel::notes
