/*
 * Turns a frame rate report into formatted figures and shows them in the template's label.
 * create() formats the numbers before it loads the form, because text() needs them either way:
 * read back from the form's labels, or set in a built-in wording when the template is missing. OK
 * accepts the dialog, while the help button leaves it open.
 */
#include "ui/CDlgFrameRateInfo.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <vector>

#include "outside/ResourceFormat.h"
#include "ui/HtmlHelp.h"

namespace zentrel {

namespace {

// The resource formatter takes whole numbers and texts only.
std::string fixedPoint(double value, int decimals) {
    char text[64];
    // With two decimals 14.987 becomes "14.99"; a result over 63 characters is cut, not overrun.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

CDlgFrameRateInfo::CDlgFrameRateInfo(DialogResources& resources, HtmlHelp& help, QWidget* parent)
    : QDialog(parent), m_resources(resources), m_help(help) {
    setObjectName(QString::number(TemplateId));
}

bool CDlgFrameRateInfo::create(const engine::FrameRateReport& report) {
    // The order is that of the placeholders in the template's label and in the fallback text
    // below; change all three together.
    const std::vector<FormatArg> figures{fixedPoint(report.requestedFps, 2),
                                         fixedPoint(report.achievedFps, 2),
                                         int64_t{report.framesWritten}, int64_t{report.dropCount},
                                         fixedPoint(report.elapsedSeconds, 1)};
    QWidget* form = m_resources.loadDialog(TemplateId, this);
    if (!form) {
        m_text = QString::fromStdString(
            formatResource("Requested: %s frames per second\nAchieved: %s frames per second\n"
                           "Frames written: %d, dropped: %d, in %s seconds",
                           figures));
        return false;
    }
    form->setObjectName(QStringLiteral("form"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(form);
    setWindowTitle(form->windowTitle());
    // The template holds the format of the figures, so its wording stays with its texts.
    if (auto* label = form->findChild<QLabel*>(QString::number(FiguresLabel))) {
        label->setText(
            QString::fromStdString(formatResource(label->text().toStdString(), figures)));
    }
    QStringList paragraphs;
    // Gathered after the figures are filled in, so text() holds the numbers and not their format.
    for (QLabel* label : form->findChildren<QLabel*>()) paragraphs << label->text();
    m_text = paragraphs.join(QStringLiteral("\n"));
    if (auto* help = form->findChild<QPushButton*>(QString::number(PerformanceHelpButton))) {
        // Otherwise Enter would open the help whenever this button has the focus, instead of
        // pressing OK.
        help->setAutoDefault(false);
        connect(help, &QPushButton::clicked, this,
                [this] { m_help.ShowHelp(QStringLiteral("Performance_Tips")); });
    }
    if (auto* ok = form->findChild<QPushButton*>(QString::number(OkButton))) {
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
    return true;
}

}  // namespace zentrel
