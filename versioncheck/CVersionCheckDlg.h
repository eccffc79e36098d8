#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

#include "ui/DialogResources.h"
#include "versioncheck/FetchOutcome.h"
#include "versioncheck/LinkOpener.h"
#include "versioncheck/ProfileValues.h"
#include "versioncheck/VersionState.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zentrel::versioncheck {

// The version-check dialog: the running version, the check interval, "Check now" with what the
// newest version file says, and a button for its page. The texts from the version file are shown
// as plain text only. UI thread only; the check runs on the UI thread under a wait cursor.
class CVersionCheckDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int TemplateId = 27205;
    static constexpr int RunningVersionId = 27315;
    static constexpr int NewestVersionId = 27316;
    static constexpr int MessageTextId = 27317;
    static constexpr int LinkButtonId = 27318;
    static constexpr int IntervalId = 27319;
    static constexpr int CheckNowId = 27320;
    static constexpr int ProgramNameTextId = 27328;
    static constexpr int IntervalLabelId = 27329;
    static constexpr int IntervalUnitId = 27330;
    static constexpr int CheckFailedStringId = 27016;

    struct Services {
        // One fetch of the version file (on the UI thread).
        std::function<FetchOutcome()> fetch;
        std::function<int64_t()> nowSec;
        LinkOpener openLink;
        // Tells the user something; a message box when not given.
        std::function<void(const QString&)> tell;
    };

    CVersionCheckDlg(DialogResources& resources, VersionState& state, ProfileValues& profile,
                     QString programName, Services services, QWidget* parent = nullptr);

    // Builds the dialog from its template; false when the template cannot be loaded.
    bool Create();

    // The dialog's commands, also for tests.
    void OnCheckNow();
    void OnLink();
    // Validates the interval and stores it when it changed; false (dialog kept open) when it is
    // not a whole number from 0 to MaxCheckDays.
    bool OnOK();

    QWidget* control(int id) const;

public slots:
    void accept() override;

private:
    void tell(const QString& text);

    DialogResources& m_resources;
    VersionState& m_state;
    ProfileValues& m_profile;
    QString m_programName;
    Services m_services;
    QLabel* m_newestText = nullptr;
    QString m_newestFormat;
    QPlainTextEdit* m_messageText = nullptr;
    QPushButton* m_linkButton = nullptr;
    QLineEdit* m_interval = nullptr;
    QWidget* m_form = nullptr;
};

}  // namespace zentrel::versioncheck
