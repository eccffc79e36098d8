#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/DialogResources.h"
#include "versioncheck/CVerBarDlg.h"
#include "versioncheck/CheckSchedule.h"
#include "versioncheck/FetchOutcome.h"
#include "versioncheck/LinkOpener.h"
#include "versioncheck/ProfileValues.h"
#include "versioncheck/VersionDownloader.h"
#include "versioncheck/VersionState.h"

class QThread;
class QWidget;

class QMenu;

namespace zentrel::versioncheck {

// The version check's part in the main window: the bar on activation, the background check on
// deactivation, and the version-check dialog on request. The background check fetches on a
// worker thread that touches neither widgets nor the state; its file is read on the UI thread.
// UI thread only, except where stated.
class VersionCheckController : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::function<int64_t()> nowSec;  // the wall clock; time() when not given
        LinkOpener openLink;              // the desktop's opener when not given
        // Whether the system says the machine is offline; QNetworkInformation when not given.
        std::function<bool()> offline;
        // What the build's language is (string 27000): the file's name depends on it.
        std::string languageCode = "EN";
        QString programName = QStringLiteral("Zentrel");
        // Where the dialog's messages go instead of a message box (tests).
        std::function<void(const QString&)> tell;
        // Where the fetched file is kept while it is read; the XDG cache folder when empty.
        QString cacheFolder;
        // The home page before the profile names one (the resource library's, or the
        // program's HomePage.url).
        std::string homePageAddress;
        // When the run takes the last attempt to have been (seconds of the epoch); 0: none yet.
        int64_t lastAttemptSec = 0;
    };

    // `host` is the main window (its layout makes room for the bar); `profile` holds the
    // "Vcheck" values, read here once.
    VersionCheckController(QWidget& host, DialogResources& resources, ProfileValues& profile,
                           const VersionNumber& running, Services services);
    ~VersionCheckController() override;

    // The main window's activation changed (also while recording, when the bar may appear).
    void onActivationChanged(bool active, bool recording);

    // Opens the version-check dialog modally.
    void openCheckDialog();
    // Offers the dialog in the main window's menu (its "..." button and right-click), with the
    // text of string CommandStringId.
    void offerCommandIn(QMenu& menu);
    static constexpr int CommandStringId = 27017;

    // One fetch of the version file as the settings say, on the calling thread.
    FetchOutcome fetchNow() const;

    VersionState& state() { return m_state; }
    CVerBarDlg* bar() const { return m_bar; }
    bool backgroundCheckRunning() const;
    // Called (UI thread) when a background check has been read: for tests.
    void setCheckFinishedHook(std::function<void(bool checked)> hook) {
        m_checkFinished = std::move(hook);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showBar();
    void placeBar();
    void closeBar();
    void startBackgroundCheck();
    void finishBackgroundCheck(const FetchOutcome& outcome);
    VersionDownloader::Request request() const;
    int64_t now() const;

    QWidget& m_host;
    DialogResources& m_resources;
    ProfileValues& m_profile;
    Services m_services;
    VersionState m_state;
    CheckSchedule m_schedule;
    QPointer<CVerBarDlg> m_bar;
    // The room the bar took: the window's height and its layout's bottom margin grew by it.
    int m_barRoom = 0;
    QThread* m_worker = nullptr;
    std::atomic<bool> m_cancel{false};
    std::function<void(bool)> m_checkFinished;
};

}  // namespace zentrel::versioncheck
