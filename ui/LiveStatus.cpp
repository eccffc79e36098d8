/*
 * Times a recording and composes its status line from that clock and the figures source. started()
 * resets the clock and the pause totals; from then on the timer and every pause or resume send a
 * fresh line to the callback until stopped() ends the ticking.
 */
#include "ui/LiveStatus.h"

#include "outside/ResourceFormat.h"
#include "outside/ResourceIds.h"

namespace zentrel {

LiveStatus::LiveStatus(DialogResources& resources, std::function<void(const QString&)> show)
    : m_resources(resources), m_show(std::move(show)) {
    m_timer.setInterval(IntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
}

void LiveStatus::started(bool paused) {
    m_clock.start();
    m_pausedMs = 0;
    // -1 means not paused. A recording that starts paused is frozen at 0, so its time stays 0
    // until resumed() is called.
    m_pauseStartMs = paused ? 0 : -1;
    m_timer.start();
    update();
}

void LiveStatus::paused() {
    // A repeated call keeps the first pause's start, so the time since then still counts as
    // paused.
    if (m_pauseStartMs < 0) m_pauseStartMs = m_clock.elapsed();
    update();
}

void LiveStatus::resumed() {
    // Paused at 5000 ms and resumed at 8000 ms adds 3000, so at 10000 ms the elapsed time is 7000.
    if (m_pauseStartMs >= 0) m_pausedMs += m_clock.elapsed() - m_pauseStartMs;
    m_pauseStartMs = -1;
    update();
}

void LiveStatus::stopped() {
    m_timer.stop();
}

int64_t LiveStatus::elapsedMs() const {
    if (!m_clock.isValid()) return 0;
    const int64_t now = m_pauseStartMs >= 0 ? m_pauseStartMs : m_clock.elapsed();
    return now - m_pausedMs;
}

QString LiveStatus::sizeText(int64_t bytes) {
    if (bytes >= 1024 * 1024) {
        return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
    }
    // Integer division drops the remainder: 1536 bytes show as "1 KB".
    if (bytes >= 1024) return QString::number(bytes / 1024) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

QString LiveStatus::elapsedText(int64_t ms) {
    const int64_t seconds = ms / 1000;
    const int64_t hours = seconds / 3600;
    // Minutes are wrapped and padded only when hours are shown: 3723 seconds give "1:02:03", 123
    // seconds give "2:03".
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg(hours > 0 ? (seconds / 60) % 60 : seconds / 60,
                                               hours > 0 ? 2 : 1, 10, QLatin1Char('0'))
                                          .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + minutesAndSeconds
                     : minutesAndSeconds;
}

QString LiveStatus::line() const {
    // Without a source the line shows zeros.
    LiveFigures figures;
    if (m_source) figures = m_source();
    const int64_t sizeBytes = figures.bytesWritten;
    const int format =
        m_pauseStartMs >= 0 ? StringId::LiveStatusPaused : StringId::LiveStatusRecording;
    return QString::fromStdString(
        formatResource(m_resources.string(format).toStdString(),
                       {elapsedText(elapsedMs()).toStdString(), int64_t{figures.framesWritten},
                        int64_t{figures.framesDropped}, sizeText(sizeBytes).toStdString()}));
}

void LiveStatus::update() {
    if (m_show) m_show(line());
}

}  // namespace zentrel
