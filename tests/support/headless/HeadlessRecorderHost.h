#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/QueuedRecorderHost.h"

namespace zentrel::engine {

// A host without a main window: for recording from a program with no display of its own (the
// headless run, integration tests, benchmarks). Messages go to standard error and are kept;
// the result is kept for the caller. UI thread = the thread that owns the queue.
class HeadlessRecorderHost : public QueuedRecorderHost {
public:
    explicit HeadlessRecorderHost(MessageQueue& queue, bool echoToStderr = true)
        : QueuedRecorderHost(queue), m_echo(echoToStderr) {}

    bool hiddenOnRequest() override { return true; }
    bool automationStarted() override { return false; }
    void applyWindowAction(WindowAction) override {}
    std::string resourceString(int32_t) override { return {}; }
    void showMessage(const std::string& text) override;
    void showFrameRateReport(const FrameRateReport& report) override;
    void recordingEnded(const RecordingResult& result, const std::string& resultLine) override;

    const std::vector<std::string>& messages() const { return m_messages; }
    const std::optional<RecordingResult>& result() const { return m_result; }
    const std::string& resultLine() const { return m_resultLine; }
    const std::optional<FrameRateReport>& frameRateReport() const { return m_report; }

private:
    bool m_echo;
    std::vector<std::string> m_messages;
    std::optional<RecordingResult> m_result;
    std::string m_resultLine;
    std::optional<FrameRateReport> m_report;
};

}  // namespace zentrel::engine
