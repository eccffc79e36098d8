#pragma once

#include <QDialog>

#include "engine/RecorderTypes.h"
#include "ui/DialogResources.h"

namespace zentrel {

class HtmlHelp;

// The report after a recording was stopped because the writer fell behind: template 161 with
// the recording's figures, and a button (1118) that opens the performance help topic while
// the dialog stays open. UI thread.
class CDlgFrameRateInfo : public QDialog {
    Q_OBJECT
public:
    static constexpr int32_t TemplateId = 161;
    static constexpr int32_t PerformanceHelpButton = 1118;
    static constexpr int32_t FiguresLabel = 1119;
    static constexpr int32_t OkButton = 1;

    CDlgFrameRateInfo(DialogResources& resources, HtmlHelp& help, QWidget* parent);

    // Builds the dialog with the report's figures; false when the template is missing.
    bool create(const engine::FrameRateReport& report);

    // Every text of the dialog, one paragraph each (also when the template is missing: the
    // figures then stand alone).
    QString text() const { return m_text; }

    // Enter and Escape close it like OK.
    void reject() override { accept(); }

private:
    DialogResources& m_resources;
    HtmlHelp& m_help;
    QString m_text;
};

}  // namespace zentrel
