#pragma once

// Reads recorded files with tools no one here wrote: ffprobe for the stream facts, ffmpeg for
// the decoded pixels.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrel::engine::test {

struct ProbedVideo {
    int width = 0;
    int height = 0;
    std::string codecName;
    std::string pixFmt;
    std::string rFrameRate;    // "15/1"
    std::string timeBase;      // "1/15"
    int64_t frameCount = 0;    // frames the decoder read (count_frames)
    int64_t packetCount = 0;   // packets the demuxer hands out (empty chunks are skipped)
    int64_t streamLength = 0;  // frames the stream header announces (empty chunks included)
    std::string errors;        // what the decoder complained about
};

// Runs a command and returns its standard output; nullopt when it could not run or failed.
std::optional<std::string> runCommand(const std::string& command);

// The first video stream of `path`; decodes every frame to count them.
std::optional<ProbedVideo> probeVideo(const std::string& path);

// Every frame of `path` decoded to top-down rows of B, G, R, A bytes, frames of empty chunks
// repeated the way players show them.
std::vector<std::vector<uint8_t>> decodeFramesBgra(const std::string& path, int width, int height);

// Shell-quotes one argument.
std::string shellQuote(const std::string& text);

}  // namespace zentrel::engine::test
