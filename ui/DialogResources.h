#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

namespace zentrel {

// What the main dialog takes from the resource library: strings, dialog templates and icons,
// all by number. This class reads the program's resource library; tests put their own
// templates and strings in its place.
class DialogResources {
public:
    virtual ~DialogResources() = default;

    // UI thread. An empty string when the library has none of that number.
    virtual QString string(int id);

    // UI thread: a new widget built from dialog template `id`, child of `parent`; nullptr when
    // the template is missing or damaged.
    virtual QWidget* loadDialog(int id, QWidget* parent);

    // UI thread: a null icon when missing.
    virtual QIcon icon(int id);
};

}  // namespace zentrel
