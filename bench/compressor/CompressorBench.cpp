// 1920 x 1080 screen frames through each compressor of the service, beside the ffmpeg command
// line encoding the same frames with the same encoder and settings in the same run. Prints
// milliseconds, processor time and bytes per frame for both, the ratios (our overhead), and
// whether the compressor keeps up with 30 and 60 frames per second. Figures only; nothing is
// asserted.
//
//   compressor_bench [frames] [handler ...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopScene.h"
#include "compressor/CodecTable.h"
#include "compressor/LibavVideoCompressor.h"
#include "compressor/LibavVideoCompressorService.h"
#include "compressor/MemoryCompressorSettingsStore.h"

using namespace zentrel;
using namespace zentrel::compressor;

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int DistinctFrames = 20;
constexpr int Quality = 7500;
constexpr int KeyFrameRate = 100;
// Each side runs this often and keeps its best time: other work on the machine only ever adds.
constexpr int Repeats = 3;

struct Measure {
    double msPerFrame = 0;
    double cpuMsPerFrame = 0;  // user + system, every thread of the process
    double bytesPerFrame = 0;
};

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::string runCapture(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

std::string quote(const std::string& text) {
    return "'" + text + "'";
}

// Top-down raw frames in the DIB's byte order, which ffmpeg's rawvideo reads directly.
void writeRawFrames(testing::DesktopScene& scene, const std::string& path, int frames) {
    std::ofstream out(path, std::ios::binary);
    const std::size_t stride = scene.format().strideBytes();
    const std::size_t rowBytes =
        static_cast<std::size_t>(Width) * scene.format().header.bitCount / 8;
    for (int i = 0; i < frames; ++i) {
        const auto& pixels = scene.frame(i % DistinctFrames);
        for (int y = Height - 1; y >= 0; --y) {
            out.write(reinterpret_cast<const char*>(pixels.data() + y * stride),
                      static_cast<std::streamsize>(rowBytes));
        }
    }
}

std::optional<Measure> measureService(LibavVideoCompressorService& service, FourCC handler,
                                      const std::vector<std::vector<std::uint8_t>>& frames,
                                      const BitmapInfo& format, int count,
                                      std::map<std::string, std::string>& settings) {
    auto compressor =
        service.open(FourCCVideoCompressor, handler, CompressorOpenMode::FastCompress);
    if (!compressor || !compressor->beginSequence(format, Quality, KeyFrameRate))
        return std::nullopt;
    if (auto* libav = dynamic_cast<LibavVideoCompressor*>(compressor.get())) {
        settings = libav->effectiveSettings();
    }
    double bytes = 0;
    const double cpuStart = processCpuMs();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const auto frame = compressor->compressFrame(frames[i % frames.size()].data());
        if (!frame) return std::nullopt;
        bytes += static_cast<double>(frame->sizeBytes);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double cpuMs = processCpuMs() - cpuStart;
    compressor->endSequence();
    Measure m;
    m.cpuMsPerFrame = cpuMs / count;
    m.msPerFrame = std::chrono::duration<double, std::milli>(elapsed).count() / count;
    m.bytesPerFrame = bytes / count;
    return m;
}

std::optional<Measure> measurePeer(const std::map<std::string, std::string>& settings,
                                   const std::string& rawPath, const char* rawFormat, int count,
                                   const std::string& folder) {
    if (settings.empty()) return std::nullopt;
    const std::string output = folder + "/peer.avi";
    std::ostringstream command;
    command << "ffmpeg -hide_banner -nostdin -y -benchmark -f rawvideo -pix_fmt " << rawFormat
            << " -s " << Width << "x" << Height << " -r 30 -stream_loop -1 -i " << quote(rawPath)
            << " -frames:v " << count << " -sws_flags neighbor -c:v " << settings.at("encoder")
            << " -threads 0";
    for (const auto& [name, value] : settings) {
        if (name == "encoder") continue;
        command << " -" << name << " " << quote(value);
    }
    command << " -f avi " << quote(output) << " 2>&1";
    const std::string log = runCapture(command.str());
    const auto at = log.find("rtime=");
    if (at == std::string::npos) {
        std::fprintf(stderr, "peer failed: %s\n%s\n", command.str().c_str(), log.c_str());
        return std::nullopt;
    }
    Measure m;
    m.msPerFrame = std::atof(log.c_str() + at + 6) * 1000.0 / count;
    // -benchmark prints "utime=1.2s stime=0.1s rtime=1.5s": the peer's processor time.
    const auto user = log.rfind("utime=", at);
    const auto system = log.rfind("stime=", at);
    if (user != std::string::npos && system != std::string::npos) {
        m.cpuMsPerFrame =
            (std::atof(log.c_str() + user + 6) + std::atof(log.c_str() + system + 6)) * 1000.0 /
            count;
    }
    const std::string sizes = runCapture(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "packet=size -of csv=p=0 " +
        quote(output));
    std::istringstream lines(sizes);
    double total = 0;
    int packets = 0;
    for (std::string line; std::getline(lines, line);) {
        total += std::atof(line.c_str());
        ++packets;
    }
    m.bytesPerFrame = packets > 0 ? total / packets : 0;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    int frameCount = argc > 1 ? std::atoi(argv[1]) : 60;
    if (frameCount <= 0) frameCount = 60;
    std::vector<std::string> only;
    for (int i = 2; i < argc; ++i) only.emplace_back(argv[i]);

    char folderTemplate[] = "/tmp/zentrel-compressor-bench-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) return 1;
    const std::string folder = folderTemplate;

    LibavVideoCompressorService service(std::make_shared<MemoryCompressorSettingsStore>());
    std::printf(
        "%d x %d, %d frames (%d distinct) per compressor, quality %d, key-frame rate %d,"
        " best of %d runs\n",
        Width, Height, frameCount, DistinctFrames, Quality, KeyFrameRate, Repeats);
    std::printf(
        "peer: ffmpeg with the same encoder, pixel format and options, reading raw frames"
        " and writing AVI; ratio = ours / peer; cpu: user + system ms a frame of the whole"
        " process (the peer's includes reading and writing files); 30, 60: ours keeps up with"
        " that rate\n\n");
    std::printf("%-5s %5s | %9s %8s %11s | %9s %8s %11s | %6s %6s | %4s %4s\n", "codec", "bits",
                "ours ms", "cpu", "ours bytes", "peer ms", "cpu", "peer bytes", "ratio", "cpu",
                "30", "60");

    for (const auto& info : service.enumerate(FourCCVideoCompressor)) {
        const std::string name = fourCCText(info.handler);
        if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
        // The depths the recorder hands each compressor on a true-colour screen: MS Video 1
        // gets 24 bits, the RLE8 compressor needs an 8-bit screen.
        const int bitCount = name == "MSVC" ? 24 : name == "MRLE" ? 8 : 32;
        const char* rawFormat = bitCount == 24 ? "bgr24" : bitCount == 8 ? "pal8" : "bgr0";
        // Cinepak needs seconds per full-HD frame; a few frames tell its figure.
        const int count = name == "cvid" ? std::min(frameCount, 4) : frameCount;

        testing::DesktopScene scene(Width, Height, bitCount);
        std::vector<std::vector<std::uint8_t>> frames;
        for (int i = 0; i < std::min(count, DistinctFrames); ++i) frames.push_back(scene.frame(i));

        std::map<std::string, std::string> settings;
        const int repeats = name == "cvid" ? 1 : Repeats;
        std::optional<Measure> ours;
        for (int r = 0; r < repeats; ++r) {
            auto m = measureService(service, info.handler, frames, scene.format(), count, settings);
            if (!m) break;
            if (!ours || m->msPerFrame < ours->msPerFrame) ours = m;
            if (ours && m->cpuMsPerFrame < ours->cpuMsPerFrame)
                ours->cpuMsPerFrame = m->cpuMsPerFrame;
        }
        if (!ours) {
            std::printf("%-5s %5d | failed\n", name.c_str(), bitCount);
            continue;
        }
        if (settings.empty()) {
            // A coder of our own (MS Video 1) is set beside the libavcodec encoder it replaced,
            // with the settings that encoder's table entry gives it.
            for (const auto& entry : codecTable()) {
                if (entry.handler != info.handler) continue;
                auto libav =
                    LibavVideoCompressor::create(entry, CompressorOpenMode::Compress, nullptr);
                if (libav && libav->beginSequence(scene.format(), Quality, KeyFrameRate)) {
                    settings = libav->effectiveSettings();
                }
            }
        }
        std::optional<Measure> peer;
        if (!settings.empty()) {
            const std::string rawPath = folder + "/frames.raw";
            writeRawFrames(scene, rawPath, std::min(count, DistinctFrames));
            for (int r = 0; r < repeats; ++r) {
                auto m = measurePeer(settings, rawPath, rawFormat, count, folder);
                if (!m) break;
                if (!peer || m->msPerFrame < peer->msPerFrame) peer = m;
                if (peer && m->cpuMsPerFrame < peer->cpuMsPerFrame) {
                    peer->cpuMsPerFrame = m->cpuMsPerFrame;
                }
            }
            std::filesystem::remove(rawPath);
        }
        const bool keeps30 = ours->msPerFrame < 1000.0 / 30;
        const bool keeps60 = ours->msPerFrame < 1000.0 / 60;
        if (peer) {
            std::printf(
                "%-5s %5d | %9.2f %8.2f %11.0f | %9.2f %8.2f %11.0f | %6.3f %6.3f | %4s %4s\n",
                name.c_str(), bitCount, ours->msPerFrame, ours->cpuMsPerFrame, ours->bytesPerFrame,
                peer->msPerFrame, peer->cpuMsPerFrame, peer->bytesPerFrame,
                ours->msPerFrame / peer->msPerFrame,
                peer->cpuMsPerFrame > 0 ? ours->cpuMsPerFrame / peer->cpuMsPerFrame : 0.0,
                keeps30 ? "yes" : "no", keeps60 ? "yes" : "no");
        } else {
            std::printf("%-5s %5d | %9.2f %8.2f %11.0f | %9s %8s %11s | %6s %6s | %4s %4s\n",
                        name.c_str(), bitCount, ours->msPerFrame, ours->cpuMsPerFrame,
                        ours->bytesPerFrame, "-", "-", "-", "-", "-", keeps30 ? "yes" : "no",
                        keeps60 ? "yes" : "no");
        }
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
