#pragma once

// The recorder's platform on a private X display for integration tests and benchmarks, with a
// pluggable output (in memory or a real file) and compressor service.

#include <functional>
#include <memory>
#include <string>

#include "RecorderPlatform.h"
#include "ThreadTimer.h"
#include "XcbTestScreen.h"

namespace zentrel::engine::test {

class XTestPlatform : public RecorderPlatform {
public:
    using OutputFactory = std::function<std::unique_ptr<RecordingOutput>(const std::string&)>;

    XTestPlatform(std::string display, OutputFactory outputs,
                  VideoCompressorService* compressors = nullptr)
        : m_display(std::move(display)),
          m_pointer(m_display),
          m_outputs(std::move(outputs)),
          m_compressors(compressors) {}

    std::unique_ptr<ScreenSource> openScreen() override {
        auto screen = std::make_unique<XcbTestScreen>(m_display);
        if (!screen->ok()) return nullptr;
        return screen;
    }
    PointerSource& pointer() override { return m_pointer; }
    CaptureTimer& timer() override { return m_timer; }
    VideoCompressorService* compressors() override { return m_compressors; }
    std::unique_ptr<RecordingOutput> createOutput(const std::string& path) override {
        return m_outputs(path);
    }
    std::unique_ptr<RecordingSound> createSound() override { return nullptr; }

private:
    std::string m_display;
    XcbTestPointer m_pointer;
    ThreadTimer m_timer;
    OutputFactory m_outputs;
    VideoCompressorService* m_compressors;
};

}  // namespace zentrel::engine::test
