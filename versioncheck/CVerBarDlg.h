#pragma once

#include <QWidget>
#include <functional>

#include "ui/DialogResources.h"
#include "versioncheck/LinkOpener.h"
#include "versioncheck/VersionState.h"

class QLabel;

namespace zentrel::versioncheck {

// The bar at the bottom of the main dialog that says a newer version is out: its text names the
// version, a click on it opens the new-version page, its button closes it for this version.
// Everything it shows is plain text, whatever the version file holds. UI thread only.
class CVerBarDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int TemplateId = 210;
    static constexpr int DismissButtonId = 1100;
    static constexpr int VersionTextId = 1101;
    static constexpr int LinkTextId = 1102;
    static constexpr int LinkCursorId = 211;

    // `state` must outlive the bar; `onDismiss` runs when the user closes the bar.
    CVerBarDlg(DialogResources& resources, const VersionState& state, LinkOpener opener,
               std::function<void()> onDismiss, QWidget* parent);

    // Builds the bar from its template; false when the template cannot be loaded.
    bool Create();

    QLabel* versionText() const { return m_versionText; }
    QLabel* linkText() const { return m_linkText; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openLink();

    DialogResources& m_resources;
    const VersionState& m_state;
    LinkOpener m_opener;
    std::function<void()> m_onDismiss;
    QLabel* m_versionText = nullptr;
    QLabel* m_linkText = nullptr;
};

}  // namespace zentrel::versioncheck
