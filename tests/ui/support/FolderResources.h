#pragma once

#include <QString>
#include <map>

#include "ui/DialogResources.h"

namespace zentrel::test {

// Dialog templates read straight from the source tree's .ui files, with a fixed string table:
// the main dialog without the packaged resource library.
class FolderResources : public DialogResources {
public:
    explicit FolderResources(QString folder);

    QString string(int id) override;
    QWidget* loadDialog(int id, QWidget* parent) override;
    QIcon icon(int id) override;

    // The texts of the button and title strings the dialog and forwarding compare.
    static std::string text(int id);

private:
    QString m_folder;
};

}  // namespace zentrel::test
