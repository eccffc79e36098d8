/*
 * Builds the About box from its template: create() loads the form and writes the program version
 * into a label whose own text serves as the format.
 */
#include "ui/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ProgramVersion.h"
#include "outside/ResourceFormat.h"

namespace zentrel {

CAboutDlg::CAboutDlg(DialogResources& resources, QWidget* parent)
    : QDialog(parent), m_resources(resources) {
    setObjectName(QString::number(TemplateId));
}

bool CAboutDlg::create() {
    // Without the template the dialog stays empty, so a caller must look at the result before
    // showing it.
    QWidget* form = m_resources.loadDialog(TemplateId, this);
    if (!form) return false;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(form);
    setWindowTitle(form->windowTitle());
    // Label and button are optional: a template lacking either still gives a usable form.
    if (auto* version = form->findChild<QLabel*>(QString::number(VersionLabel))) {
        version->setText(QString::fromStdString(
            formatResource(version->text().toStdString(),
                           {int64_t{program_version::Major}, int64_t{program_version::Minor},
                            int64_t{program_version::Patch}})));
    }
    if (auto* ok = form->findChild<QPushButton*>(QStringLiteral("1"))) {
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
    return true;
}

}  // namespace zentrel
