#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "compressor/VideoCompressor.h"

namespace zentrel::compressor {

// Our own coders have no options for a configuration dialog: their one knob is the quality the
// recorder passes to every sequence.
class OptionlessCompressor : public VideoCompressor {
public:
    std::vector<CompressorOption> options() const override { return {}; }
    bool setOption(const std::string& name, const std::string&) override {
        m_lastError = "no option " + name;
        return false;
    }
    void resetOptions() override {}
    bool saveConfiguration() override { return true; }
    std::string lastError() const override { return m_lastError; }

protected:
    // The key-frame rate as the recorder gives it: every n-th frame, 1 all, 0 the first only.
    static bool isKeyFrameAt(std::int64_t index, int keyFrameRate) {
        return index == 0 || (keyFrameRate > 0 && index % keyFrameRate == 0);
    }
    // What the coders spread a frame over when the caller leaves the thread count to them.
    static int coreCount() {
        return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }

    std::string m_lastError;
};

}  // namespace zentrel::compressor
