#include "HeadlessRecorderHost.h"

#include <cstdio>

namespace zentrel::engine {

void HeadlessRecorderHost::showMessage(const std::string& text) {
    m_messages.push_back(text);
    if (m_echo) std::fprintf(stderr, "Zenli2: %s\n", text.c_str());
}

void HeadlessRecorderHost::showFrameRateReport(const FrameRateReport& report) {
    m_report = report;
    if (m_echo) {
        std::fprintf(stderr,
                     "Zenli2: the recording could not keep up with %.2f frames per second "
                     "(%.2f reached, %d frames written, %d dropped) and was stopped.\n",
                     report.requestedFps, report.achievedFps, report.framesWritten,
                     report.dropCount);
    }
}

void HeadlessRecorderHost::recordingEnded(const RecordingResult& result,
                                          const std::string& resultLine) {
    m_result = result;
    m_resultLine = resultLine;
}

}  // namespace zentrel::engine
