#pragma once

#include <string>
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
    std::string m_lastError;
};

}  // namespace zentrel::compressor
