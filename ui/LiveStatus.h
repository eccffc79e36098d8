#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/DialogResources.h"

namespace zentrel {

// What a running recording has done so far, read from counters the recorder keeps anyway.
struct LiveFigures {
    int32_t framesWritten = 0;
    int32_t framesDropped = 0;
    std::string fileName;  // the file being written; empty when not known
    // What the file holds so far. The file system's size is no guide: the writer sets room
    // aside ahead of the data, megabytes at a time.
    int64_t bytesWritten = 0;
};

// The status line while recording: elapsed time (pauses left out), frames written and dropped
// and the file's size, about twice a second. It only reads: the counters are atomics of the
// recorder and the size is the file system's, so the capture thread never notices it.
// UI thread.
class LiveStatus : public QObject {
    Q_OBJECT
public:
    static constexpr int IntervalMs = 500;

    LiveStatus(DialogResources& resources, std::function<void(const QString&)> show);

    void setSource(std::function<LiveFigures()> source) { m_source = std::move(source); }

    void started(bool paused);
    void paused();
    void resumed();
    // The recording is over: the result line takes the label.
    void stopped();

    bool running() const { return m_timer.isActive(); }
    // The line for the figures now.
    QString line() const;
    // "12.3 MB", "800 KB", "512 bytes"
    static QString sizeText(int64_t bytes);
    // "1:02:03" or "2:03"
    static QString elapsedText(int64_t ms);

private:
    void update();
    int64_t elapsedMs() const;

    DialogResources& m_resources;
    std::function<void(const QString&)> m_show;
    std::function<LiveFigures()> m_source;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int64_t m_pausedMs = 0;
    int64_t m_pauseStartMs = -1;
};

}  // namespace zentrel
