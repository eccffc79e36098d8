/*
 * Runs ffprobe and ffmpeg through the shell and turns what they print into stream facts and raw
 * pixels that tests can compare. probeVideo and decodeFramesBgra quote the path with shellQuote,
 * build a command line and pass it to runCommand, which collects the whole output before anything
 * is parsed. A failed probe comes back as nullopt, a failed decode as an empty list.
 */
#include "MediaCheck.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>

namespace zentrel::engine::test {

// Nothing can be escaped inside single quotes, so a quote in the text closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::optional<std::string> runCommand(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    std::array<char, 65536> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    const int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

namespace {

// The match starts the line and includes the "=", so nb_frames does not pick up nb_read_frames. A
// key that is absent gives an empty string.
std::string valueOf(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

int64_t numberOf(const std::string& text, const std::string& key) {
    const std::string v = valueOf(text, key);
    try {
        // Text that is no number, such as N/A, makes stoll throw and counts as 0.
        return v.empty() ? 0 : std::stoll(v);
    } catch (...) {
        return 0;
    }
}

}  // namespace

std::optional<ProbedVideo> probeVideo(const std::string& path) {
    const auto out = runCommand(
        "ffprobe -v error -select_streams v:0 -count_frames -count_packets -show_entries "
        "stream=width,height,codec_name,pix_fmt,r_frame_rate,time_base,nb_read_frames,"
        "nb_read_packets,nb_frames -of default=noprint_wrappers=1 " +
        shellQuote(path) + " 2>/dev/null");
    if (!out) return std::nullopt;
    ProbedVideo v;
    v.width = int(numberOf(*out, "width"));
    v.height = int(numberOf(*out, "height"));
    v.codecName = valueOf(*out, "codec_name");
    v.pixFmt = valueOf(*out, "pix_fmt");
    v.rFrameRate = valueOf(*out, "r_frame_rate");
    v.timeBase = valueOf(*out, "time_base");
    v.frameCount = numberOf(*out, "nb_read_frames");
    v.packetCount = numberOf(*out, "nb_read_packets");
    v.streamLength = numberOf(*out, "nb_frames");
    // This second run decodes to nowhere and sends stderr into the pipe, so the complaints
    // themselves are the output.
    v.errors = runCommand("ffmpeg -v error -i " + shellQuote(path) + " -f null - 2>&1")
                   .value_or("ffmpeg failed");
    return v;
}

std::vector<std::vector<uint8_t>> decodeFramesBgra(const std::string& path, int width, int height) {
    std::vector<std::vector<uint8_t>> frames;
    // passthrough keeps one output frame per stored frame: no rate conversion duplicates or
    // drops any.
    const auto out = runCommand("ffmpeg -v error -i " + shellQuote(path) +
                                " -fps_mode passthrough -f rawvideo -pix_fmt bgra - 2>/dev/null");
    if (!out) return frames;
    const size_t frameBytes = size_t(width) * size_t(height) * 4;
    // A trailing partial frame is left out, and a frame size of zero ends the loop at once.
    for (size_t at = 0; frameBytes && at + frameBytes <= out->size(); at += frameBytes) {
        frames.emplace_back(out->begin() + at, out->begin() + at + frameBytes);
    }
    return frames;
}

}  // namespace zentrel::engine::test
