#pragma once

#include <QCursor>
#include <QIcon>
#include <QString>
#include <initializer_list>
#include <memory>
#include <string>

#include "outside/ResourceFormat.h"

class QMenu;
class QWidget;

namespace zentrel {

// The resource library ZenRes2.rcc: every user-visible text, dialog template,
// menu, icon and cursor of the program, addressed by number. Loaded once at
// start-up and kept for the whole run.
//
// Threads: load() on the UI thread before anything else; string() and
// formatString() from any thread afterwards; the widget functions on the UI
// thread only.
class ZenRes {
public:
    static constexpr const char* FileName = "ZenRes2.rcc";

    // Registers the resource file and reads its string table; false when the
    // file is missing or is not a resource library.
    static bool load(const std::string& filePath);
    static bool isLoaded();

    // The text of a string resource, UTF-8; empty when there is none.
    static std::string string(int id);
    static QString qstring(int id);
    static bool hasString(int id);
    // The string resource used as a printf-style format (see formatResource).
    static std::string formatString(int id, std::initializer_list<FormatArg> args);

    // A new widget built from dialog template id (ui/<id>.ui), or null when
    // the template is missing or cannot be built. Needs a QApplication.
    static std::unique_ptr<QWidget> loadDialog(int id, QWidget* parent = nullptr);
    // The control of that number inside a dialog built by loadDialog.
    static QWidget* control(QWidget* dialog, int id);
    template <class T>
    static T* control(QWidget* dialog, int id) {
        return qobject_cast<T*>(control(dialog, id));
    }

    // Menu id (menus/<id>.menu) as a new menu owned by parent; each command
    // item is an action whose objectName and data hold its command number.
    // Null when the menu is missing.
    static QMenu* loadMenu(int id, QWidget* parent);

    // Icons by number; a null icon when missing.
    static QIcon icon(int id);
    // Cursors by name ("CROSSCUR") or number ("211"); the arrow when missing.
    static QCursor cursor(const QString& name);
    static QCursor cursor(int id) { return cursor(QString::number(id)); }

    // Path of a packed file inside the library, e.g. "ui/102.ui".
    static QString resourcePath(const QString& relative);
};

}  // namespace zentrel
