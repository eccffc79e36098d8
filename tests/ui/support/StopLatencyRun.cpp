#include "StopLatencyRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "PrivateDisplay.h"
#include "ui/X11InstanceFinder.h"
#include "ui/X11RemoteInstance.h"

namespace zentrel::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int32_t StartButtonId = 1000;
constexpr uint32_t FourCCDib = 0x20424944;  // "DIB "

double nowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// The file's creation time, when the file system records one.
std::optional<double> birthTimeMs(const fs::path& file) {
    struct statx info {};
    if (statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &info) != 0) return std::nullopt;
    if ((info.stx_mask & STATX_BTIME) == 0) return std::nullopt;
    return double(info.stx_btime.tv_sec) * 1000.0 + double(info.stx_btime.tv_nsec) / 1e6;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::optional<StopLatency> StopLatencyRun::run(const Options& options, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    PrivateDisplay display(PrivateDisplay::WindowManager::Openbox, options.width, options.height);
    if (!display.ok()) return fail("no private display");
    std::string sceneError;
    if (!display.startScene(0, 0, options.width, options.height, &sceneError)) {
        return fail("no test scene: " + sceneError);
    }
    std::shared_ptr<xcb_connection_t> connection(xcb_connect(display.name().c_str(), nullptr),
                                                 xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) != 0) return fail("no X connection");
    auto startCaption = [&]() -> std::optional<std::string> {
        const auto window = X11InstanceFinder(connection).findMainWindow();
        if (!window) return std::nullopt;
        return X11RemoteInstance(connection, *window).caption(StartButtonId);
    };

    const std::string program = ZENTREL_BIN_DIR "/Zenli2";
    const fs::path file = fs::path(display.folder()) / "stop.avi";
    std::vector<std::string> args{program};
    if (options.uncompressed) {
        const std::string ini = display.folder() + "/dib.ini";
        std::ofstream(ini, std::ios::binary) << "\"Compressor\"  " << FourCCDib << "\r\n";
        args.insert(args.end(), {"-initfrom", ini});
    }
    args.insert(args.end(), {"-rec", "-x0", "-y0", "-w" + std::to_string(options.width),
                             "-h" + std::to_string(options.height),
                             "-f" + std::to_string(options.fps), "-i-", "-a", file.string()});
    const std::string log = display.folder() + "/zenli2.out";
    const double spawnedMs = nowMs();
    const pid_t instance = display.spawn(args, log);
    if (instance <= 0) return fail("Zenli2 did not start");
    struct Stopper {
        pid_t pid;
        ~Stopper() { PrivateDisplay::stop(pid); }
    } stopper{instance};

    // The file exists once the start has set the recording up; the caption then reads Stop.
    std::optional<std::string> recordingCaption;
    if (!waitFor(
            [&] {
                recordingCaption = startCaption();
                return fs::exists(file) && recordingCaption.has_value();
            },
            20s)) {
        return fail("the recording did not start: " + readFile(log));
    }
    std::this_thread::sleep_for(options.recordFor);

    StopLatency result;
    result.stopSentMs = nowMs();
    if (display.run({program, "-stop"}) != 0) return fail("-stop failed");
    result.stopReturnedMs = nowMs();
    if (!waitFor(
            [&] {
                const auto now = startCaption();
                return now.has_value() && *now != *recordingCaption;
            },
            60s)) {
        return fail("the recording did not end: " + readFile(log));
    }
    result.closedMs = nowMs();

    const std::string probe = display.folder() + "/probe.out";
    display.run({"sh", "-c",
                 "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                 "stream=nb_frames,nb_read_frames -of default=noprint_wrappers=1 '" +
                     file.string() + "' > '" + probe + "'"});
    std::istringstream lines(readFile(probe));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("nb_frames=", 0) == 0) result.chunks = std::atoll(line.c_str() + 10);
        if (line.rfind("nb_read_frames=", 0) == 0) {
            result.framesDecoded = std::atoll(line.c_str() + 15);
        }
    }
    if (result.chunks <= 0) return fail("ffprobe found no frames: " + readFile(probe));

    const std::optional<double> birth = birthTimeMs(file);
    result.birthTimeKnown = birth.has_value();
    // Tick k (from 1) runs k frame periods after the start and adds chunk k.
    result.lastCaptureMs = birth.value_or(spawnedMs) + double(result.chunks) * 1000.0 / options.fps;
    display.run({program, "-exit"});
    return result;
}

}  // namespace zentrel::test
