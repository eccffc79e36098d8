#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace zentrel {

// The end of the desktop session, or of the terminal the program was started from, reaches a
// Linux program as SIGTERM, SIGHUP or SIGINT. Left to their default action they would kill the
// recorder in the middle of a recording and leave a file without its index and headers, so
// each of them is turned into a call on the UI thread instead, where the program closes the
// way its Close command does: the recording is stopped and written out, the settings are
// saved. Message boxes and dialogs still up are closed first, as with Escape, so that the end
// does not wait for a user who has left. A second signal of the same kind takes its default
// action again, so a program that does not end can still be stopped. Signals ignored when the
// program started stay ignored.
//
// One watcher at a time; UI thread.
class SessionEndWatcher : public QObject {
    Q_OBJECT
public:
    explicit SessionEndWatcher(std::function<void()> onSessionEnd, QObject* parent = nullptr);
    ~SessionEndWatcher() override;
    SessionEndWatcher(const SessionEndWatcher&) = delete;
    SessionEndWatcher& operator=(const SessionEndWatcher&) = delete;

    // False when the signals could not be taken over (they then keep their default action).
    bool active() const { return m_notifier != nullptr; }

private:
    void onReadable();
    static void closeModalBoxes();

    std::function<void()> m_onSessionEnd;
    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace zentrel
