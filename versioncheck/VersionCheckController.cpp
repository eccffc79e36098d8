/*
 * Ties the version check to the main window's activation. Activation may show the bar, for which
 * the window is made taller and its layout's bottom margin larger; closeBar() takes back the same
 * room. Deactivation may start a fetch on a worker thread, whose outcome is queued to the UI
 * thread, where finishBackgroundCheck() applies it to the state and the profile. The dialog shares
 * that state but fetches through fetchNow() on its own thread.
 */
#include "versioncheck/VersionCheckController.h"

#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <ctime>

#include "versioncheck/CVerBarDlg.h"
#include "versioncheck/CVersionCheckDlg.h"
#include "versioncheck/VersionAddress.h"
#include "versioncheck/VersionCheck.h"

namespace zentrel::versioncheck {

namespace {

// The bar's bottom edge stands this far above the bottom of the window's client area, and the
// window grows by the bar's height and twice that.
constexpr int BarBottomGapPx = 2;
constexpr int BarExtraRoomPx = 4;

}  // namespace

VersionCheckController::VersionCheckController(QWidget& host, DialogResources& resources,
                                               ProfileValues& profile, const VersionNumber& running,
                                               Services services)
    : m_host(host), m_resources(resources), m_profile(profile), m_services(std::move(services)) {
    m_state.running = running;
    // Set before load(), because this address counts only until the profile names one.
    if (!m_services.homePageAddress.empty()) m_state.homePageAddress = m_services.homePageAddress;
    m_state.load(m_profile);
    if (!m_services.openLink) m_services.openLink = desktopLinkOpener();
    m_schedule.setLastAttempt(m_services.lastAttemptSec);
}

VersionCheckController::~VersionCheckController() {
    if (m_worker) {
        // The worker's request points at m_cancel and its lambda uses this object, so the thread
        // must have ended before either goes away. The flag makes a running fetch give up at its
        // next poll instead of waiting for the server.
        m_cancel.store(true);
        m_worker->wait();
        delete m_worker;
    }
    closeBar();
}

int64_t VersionCheckController::now() const {
    return m_services.nowSec ? m_services.nowSec() : static_cast<int64_t>(std::time(nullptr));
}

bool VersionCheckController::backgroundCheckRunning() const {
    return m_worker != nullptr;
}

void VersionCheckController::onActivationChanged(bool active, bool recording) {
    if ((active || recording) && CheckSchedule::barDue(m_state, m_bar != nullptr)) showBar();
    if (!active && !recording && m_schedule.onDeactivation(m_state, now())) {
        startBackgroundCheck();
    }
}

void VersionCheckController::showBar() {
    closeBar();
    auto* bar = new CVerBarDlg(
        m_resources, m_state, m_services.openLink,
        [this] {
            // Saved at once, while the closing waits for the event loop: closeBar() deletes the
            // bar whose callback is still running here.
            m_state.asked = true;
            m_state.save(m_profile);
            // Not from inside the bar's own click.
            QMetaObject::invokeMethod(
                this, [this] { closeBar(); }, Qt::QueuedConnection);
        },
        &m_host);
    // The window has not been touched yet, so a bar that cannot be created leaves nothing to undo.
    if (!bar->Create()) {
        delete bar;
        return;
    }
    m_bar = bar;
    const int barHeight = bar->height();
    // Room at the bottom: the window's layout keeps its controls above the bar.
    if (QScreen* screen = m_host.screen()) {
        // With a bar of 30 pixels the window moves up by 30 only when its top is more than 60
        // below the screen's. As it then grows by 34, its bottom edge ends just 4 pixels lower.
        if (m_host.frameGeometry().top() - screen->geometry().top() > 2 * barHeight) {
            m_host.move(m_host.pos().x(), m_host.pos().y() - barHeight);
        }
    }
    // Remembered so that closeBar() gives back exactly what was taken here.
    m_barRoom = barHeight + BarExtraRoomPx;
    if (QLayout* layout = m_host.layout()) {
        QMargins margins = layout->contentsMargins();
        margins.setBottom(margins.bottom() + m_barRoom);
        layout->setContentsMargins(margins);
    }
    m_host.resize(m_host.width(), m_host.height() + m_barRoom);
    // Placed after the resize, since the position is counted from the window's new height.
    placeBar();
    m_host.installEventFilter(this);
    // Shown without taking the focus or the activation from the window.
    bar->setAttribute(Qt::WA_ShowWithoutActivating);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->show();
    bar->raise();
}

void VersionCheckController::placeBar() {
    // A window grown from 500 to 534 pixels puts a bar of 30 at 502, which leaves 2 pixels free
    // above it and 2 below.
    if (m_bar) m_bar->move(0, m_host.height() - BarBottomGapPx - m_bar->height());
}

bool VersionCheckController::eventFilter(QObject* watched, QEvent* event) {
    // The window manager may settle the window's new height later than the resize asked.
    if (watched == &m_host && event->type() == QEvent::Resize) placeBar();
    return QObject::eventFilter(watched, event);
}

void VersionCheckController::closeBar() {
    if (!m_bar) return;
    // The filter goes first, so the resize below no longer reaches placeBar().
    m_host.removeEventFilter(this);
    CVerBarDlg* bar = m_bar;
    // Cleared before the window changes, so a nested call finds no bar and returns; the local
    // pointer keeps it for the delete at the end.
    m_bar = nullptr;
    bar->hide();
    if (QLayout* layout = m_host.layout()) {
        QMargins margins = layout->contentsMargins();
        margins.setBottom(margins.bottom() - m_barRoom);
        layout->setContentsMargins(margins);
        // The window's minimum follows the layout only once it is worked out again; before
        // that the smaller size would be refused while the pages fill the window.
        layout->activate();
    }
    m_host.resize(m_host.width(), m_host.height() - m_barRoom);
    m_barRoom = 0;
    delete bar;
}

VersionDownloader::Request VersionCheckController::request() const {
    VersionDownloader::Request request;
    request.address = QString::fromStdString(
        VersionAddress::versionFileAddress(m_state.versionInfoAddress, m_services.languageCode));
    request.trustedCertificatesFile = QString::fromStdString(m_state.trustedCertificatesFile);
    request.cacheFolder = m_services.cacheFolder;
    return request;
}

FetchOutcome VersionCheckController::fetchNow() const {
    const bool offline =
        m_services.offline ? m_services.offline() : VersionDownloader::systemOffline();
    // NotFetched leaves the state and the last check time as they were.
    if (offline) return FetchOutcome{FetchOutcome::Kind::NotFetched, {}, "offline"};
    return VersionDownloader::fetch(request());
}

void VersionCheckController::startBackgroundCheck() {
    // One background check at a time: m_worker stays set until finishBackgroundCheck() has run on
    // the UI thread.
    if (m_worker) return;
    const bool offline =
        m_services.offline ? m_services.offline() : VersionDownloader::systemOffline();
    if (offline) {
        // Nothing to wait for: the next deactivation after the gap tries again.
        if (m_checkFinished) m_checkFinished(false);
        return;
    }
    // Built on the UI thread and copied into the lambda, so the worker never reads m_state or
    // m_services.
    VersionDownloader::Request job = request();
    job.cancel = &m_cancel;
    m_worker = QThread::create([this, job] {
        FetchOutcome outcome = VersionDownloader::fetch(job);
        // Queued to this object's thread; if the object is destroyed first, Qt drops the call.
        QMetaObject::invokeMethod(
            this, [this, outcome] { finishBackgroundCheck(outcome); }, Qt::QueuedConnection);
    });
    m_worker->start(QThread::NormalPriority);
}

void VersionCheckController::finishBackgroundCheck(const FetchOutcome& outcome) {
    if (m_worker) {
        // The worker queued this call as its last step, so the wait is short. It is still needed,
        // because a QThread must not be deleted while it runs.
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
    // m_worker is already null here, so the hook sees no check running and a new one may start.
    const bool checked = CheckForNewVersion(m_state, m_profile, outcome, now());
    if (m_checkFinished) m_checkFinished(checked);
}

void VersionCheckController::offerCommandIn(QMenu& menu) {
    // The menu owns the action, and passing this object as the context ends the connection if the
    // controller goes first.
    QAction* command = menu.addAction(m_resources.string(CommandStringId));
    connect(command, &QAction::triggered, this, [this] { openCheckDialog(); });
}

void VersionCheckController::openCheckDialog() {
    CVersionCheckDlg::Services services;
    // The callbacks capture this object, which is fine for a dialog that lives on the stack and
    // ends with this call.
    services.fetch = [this] { return fetchNow(); };
    services.nowSec = [this] { return now(); };
    services.openLink = m_services.openLink;
    services.tell = m_services.tell;
    CVersionCheckDlg dialog(m_resources, m_state, m_profile, m_services.programName, services,
                            &m_host);
    if (!dialog.Create()) return;
    dialog.exec();
}

}  // namespace zentrel::versioncheck
