#pragma once

// The program's own recorder platform on a private X display, with the output and the
// compressors a test chooses (in memory, the AVI writer, a slow compressor, the service).

#include <string>

#include "LinuxRecorderPlatform.h"

namespace zentrel::engine::test {

class XTestPlatform : public LinuxRecorderPlatform {
public:
    XTestPlatform(const std::string& display, OutputFactory outputs,
                  VideoCompressorService* compressors = nullptr)
        : LinuxRecorderPlatform(display, compressors, std::move(outputs)) {}
};

}  // namespace zentrel::engine::test
