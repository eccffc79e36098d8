#pragma once

#include <QDialog>

#include "ui/DialogResources.h"

namespace zentrel {

// The About box: template 100, whose control 1066 holds the format of the version line.
// UI thread.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int32_t TemplateId = 100;
    static constexpr int32_t VersionLabel = 1066;

    CAboutDlg(DialogResources& resources, QWidget* parent);
    // False when the template is missing.
    bool create();

private:
    DialogResources& m_resources;
};

}  // namespace zentrel
