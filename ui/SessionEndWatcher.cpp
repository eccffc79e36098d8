#include "ui/SessionEndWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace zentrel {

namespace {

constexpr int WatchedSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The write end of the watcher's pipe; a signal handler may touch nothing else.
std::atomic<int> g_writeFd{-1};
struct sigaction g_previous[std::size(WatchedSignals)];

extern "C" void onSignal(int signalNumber) {
    const int saved = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(signalNumber);
        [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

SessionEndWatcher::SessionEndWatcher(std::function<void()> onSessionEnd, QObject* parent)
    : QObject(parent), m_onSessionEnd(std::move(onSessionEnd)) {
    if (g_writeFd.load() >= 0 || ::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    g_writeFd.store(m_pipe[1]);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The first signal asks for an orderly end; the next one of its kind ends the program.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < std::size(WatchedSignals); ++i) {
        ::sigaction(WatchedSignals[i], nullptr, &g_previous[i]);
        // A signal the starter chose to ignore (nohup, a service manager) stays ignored: the
        // recorder was meant to outlive that terminal.
        if (g_previous[i].sa_handler == SIG_IGN) continue;
        ::sigaction(WatchedSignals[i], &action, nullptr);
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SessionEndWatcher::onReadable);
}

SessionEndWatcher::~SessionEndWatcher() {
    if (m_pipe[1] < 0) return;
    for (size_t i = 0; i < std::size(WatchedSignals); ++i) {
        ::sigaction(WatchedSignals[i], &g_previous[i], nullptr);
    }
    g_writeFd.store(-1);
    m_notifier.reset();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void SessionEndWatcher::onReadable() {
    char bytes[16];
    bool signalled = false;
    while (::read(m_pipe[0], bytes, sizeof bytes) > 0) signalled = true;
    if (!signalled) return;
    closeModalBoxes();
    if (m_onSessionEnd) m_onSessionEnd();
}

void SessionEndWatcher::closeModalBoxes() {
    // A box up runs a nested loop inside the handler that showed it, and the program's own
    // messages wait until it returns: the end would come only after someone pressed OK, and
    // the session's second signal would kill the program first, unsaved. Each box closes the
    // way its Escape key would (No, Cancel or OK), innermost first.
    for (QWidget* box = QApplication::activeModalWidget(); box != nullptr;
         box = QApplication::activeModalWidget()) {
        if (!box->close()) break;  // a box that refuses to close keeps the rest up too
    }
}

}  // namespace zentrel
