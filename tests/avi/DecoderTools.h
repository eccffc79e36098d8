#pragma once

// Runs ffprobe and ffmpeg on our files and collects what they say. Paths come
// from TempFolder, so they need no quoting beyond what is done here.

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zentrel::test {

struct ToolResult {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

inline ToolResult runTool(const std::string& command, const std::string& errFile) {
    ToolResult result;
    const std::string full = command + " 2>'" + errFile + "' </dev/null";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile);
    std::stringstream text;
    text << err.rdbuf();
    result.err = text.str();
    return result;
}

// Decodes every stream of the file and discards the output; a file without
// faults prints nothing at the error level.
inline ToolResult decodeAll(const std::string& file) {
    return runTool("ffmpeg -nostdin -v error -i '" + file + "' -map 0 -f null -", file + ".err");
}

// Frames (video) or packets read from the stream of the given type, counted by ffprobe.
inline long countFrames(const std::string& file, const char* streamSpec) {
    const ToolResult r =
        runTool("ffprobe -v error -count_frames -select_streams " + std::string(streamSpec) +
                    " -show_entries stream=nb_read_frames -of csv=p=0 '" + file + "'",
                file + ".err");
    if (r.exitCode != 0 || !r.err.empty()) return -1;
    return std::strtol(r.out.c_str(), nullptr, 10);
}

// Bytes of the first sound stream decoded to raw samples in its own format.
inline long decodedSoundBytes(const std::string& file, const char* rawFormat) {
    const ToolResult r =
        runTool("ffmpeg -nostdin -v error -i '" + file + "' -map 0:a:0 -f " + rawFormat + " -",
                file + ".err");
    if (r.exitCode != 0 || !r.err.empty()) return -1;
    return static_cast<long>(r.out.size());
}

inline std::string probeStreams(const std::string& file) {
    return runTool(
               "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height -of "
               "csv=p=0 '" +
                   file + "'",
               file + ".err")
        .out;
}

}  // namespace zentrel::test
