// How long a stop takes at full HD, codec by codec: from the stop to the file being closed
// (the window back to idle, seen as the property change arrives), and to the grab of the
// file's last frame. Two kinds of stop: `Zenli2 -stop` from a second process, as a script
// stops a recording (its own start-up, its search for the window and its exit included), and
// the click that command sends, sent straight to the window: the stop from its arrival on.
// "complete" counts the -stop runs after which the file was complete as the command ended.
// Prints the median of the runs.
//
// ui_stop_latency_bench [runs] [seconds] [codecs] [fps], codecs a comma list of FourCCs
// ("DIB" for none), by default DIB,MSVC,MJPG,H264; "+sound" after one (MSVC+sound) records
// the sound of a private sound server as well.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "StopLatencyRun.h"

using zentrel::test::StopLatency;
using zentrel::test::StopLatencyRun;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

uint32_t fourCC(std::string name) {
    name.resize(4, ' ');
    return uint32_t(uint8_t(name[0])) | uint32_t(uint8_t(name[1])) << 8 |
           uint32_t(uint8_t(name[2])) << 16 | uint32_t(uint8_t(name[3])) << 24;
}

double loadAverage() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<std::string> codecs;
    std::istringstream list(argc > 3 ? argv[3] : "DIB,MSVC,MJPG,H264");
    for (std::string name; std::getline(list, name, ',');) {
        if (!name.empty()) codecs.push_back(name);
    }
    const int fps = argc > 4 ? std::max(1, std::atoi(argv[4])) : 10;
    std::printf(
        "stop latency at 1920x1080, %d frames per second, %d s recorded, median of %d, "
        "load %.1f on %ld cores\n",
        fps, seconds, runs, loadAverage(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-10s %14s %14s %9s %14s %14s %8s %8s\n", "codec", "-stop->closed", "-stop ran",
                "complete", "click->closed", "stop->lastgrab", "chunks", "decoded");
    for (const std::string& codec : codecs) {
        std::vector<double> commandClosed, commandRan, clickClosed, toLastGrab, chunks, decoded;
        int complete = 0;  // -stop runs after which the file was complete as the command ended
        for (int i = 0; i < runs; ++i) {
            for (const auto by : {StopLatencyRun::StopBy::Command, StopLatencyRun::StopBy::Click}) {
                StopLatencyRun::Options options;
                const size_t plus = codec.find("+sound");
                options.sound = plus != std::string::npos;
                options.compressor = fourCC(codec.substr(0, plus));
                options.fps = fps;
                options.stopBy = by;
                options.recordFor = std::chrono::seconds(seconds);
                std::string error;
                const auto run = StopLatencyRun::run(options, &error);
                if (!run) {
                    std::fprintf(stderr, "%s run failed: %s\n", codec.c_str(), error.c_str());
                    return 1;
                }
                if (!run->birthTimeKnown) std::fprintf(stderr, "no file creation time: early\n");
                const double closed = run->closedMs - run->stopSentMs;
                if (by == StopLatencyRun::StopBy::Command) {
                    commandClosed.push_back(closed);
                    commandRan.push_back(run->stopReturnedMs - run->stopSentMs);
                    complete += run->completeWhenReturned ? 1 : 0;
                } else {
                    clickClosed.push_back(closed);
                }
                toLastGrab.push_back(run->lastCaptureMs - run->stopSentMs);
                chunks.push_back(double(run->chunks));
                decoded.push_back(double(run->framesDecoded));
            }
        }
        const std::string completeRuns = std::to_string(complete) + "/" + std::to_string(runs);
        std::printf("%-10s %14.0f %14.0f %9s %14.0f %14.0f %8.0f %8.0f\n", codec.c_str(),
                    median(commandClosed), median(commandRan), completeRuns.c_str(),
                    median(clickClosed), median(toLastGrab), median(chunks), median(decoded));
        std::fflush(stdout);
    }
    return 0;
}
