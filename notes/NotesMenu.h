#pragma once

#include <QPoint>
#include <QString>
#include <functional>

class QMenu;
class QWidget;

namespace zentrel::notes {

class ScreenNote;
class ScreenNotes;

namespace command {
inline constexpr int HideNote = 32772;
inline constexpr int NoteSettings = 32773;
inline constexpr int DuplicateNote = 32774;
inline constexpr int DeleteNote = 32775;
inline constexpr int FirstToggle = 32777;  // + position; one past the last sorts
inline constexpr int FirstEdit = 33034;    // + position; one past the last sorts
inline constexpr int HideAll = 33291;
inline constexpr int DeleteAll = 33292;
inline constexpr int ShowAll = 33293;
inline constexpr int NewNote = 33295;
inline constexpr int SaveNotes = 33296;
inline constexpr int ReadNotes = 33297;
}  // namespace command

// The notes menu (menu 155 of the resource library, first popup) in its places, and the
// commands chosen from it. UI thread.
class NotesMenu {
public:
    enum class Place {
        Page = 1,  // the Other_Options page's notes button: no per-note items, enabled by rule
        Note,      // a note's context menu: the per-note items too, enabled as the menu says
    };

    struct Environment {
        // Texts of the resource library.
        std::function<QString(int id)> string;
        // The note settings dialog for a note; the caller has stopped the note's timer.
        std::function<void(ScreenNote& note)> openSettings;
        // A Yes/No question, No the default; true for Yes.
        std::function<bool(const QString& question)> ask;
        // The file dialogs; an empty path when cancelled.
        std::function<QString(const QString& filter)> chooseSaveFile;
        std::function<QString(const QString& filter)> chooseOpenFile;
        // A message to the user, for a notes file that could not be read.
        std::function<void(const QString& message)> tell;
    };

    NotesMenu(ScreenNotes& notes, Environment environment);

    // The popup for that place, owned by `parent`; null when the resource library has no
    // notes menu.
    QMenu* build(Place place, QWidget* parent);
    // Shows the menu centred horizontally on the point and carries out the command chosen.
    void popUp(Place place, const QPoint& globalPos, ScreenNote* note);
    // One command of the menu; `note` is the note under the pointer, when there is one.
    void run(int command, ScreenNote* note);

    // The list submenu: an entry per note from `firstCommand`, then the sort entry.
    void fillList(QMenu* list, int firstCommand);

    // The ".scn" filter of the file dialogs in Qt's form.
    static QString qtFilter(const QString& resourceFilter);
    void saveToFile();
    void readFromFile();

private:
    ScreenNotes& m_notes;
    Environment m_env;
};

}  // namespace zentrel::notes
