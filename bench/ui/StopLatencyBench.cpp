// How long a stop from a second process takes at full HD, with the default compressor and
// uncompressed: from `Zenli2 -stop` to the grab of the file's last frame, and to the file
// being closed (the window back to idle). Prints the median of the runs.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "StopLatencyRun.h"

using zentrel::test::StopLatency;
using zentrel::test::StopLatencyRun;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::printf("stop latency at 1920x1080, 10 frames per second, %d s recorded, median of %d\n",
                seconds, runs);
    std::printf("%-6s %22s %22s %8s %8s\n", "codec", "stop -> last grab ms", "stop -> closed ms",
                "chunks", "decoded");
    for (const bool uncompressed : {false, true}) {
        std::vector<double> toLastGrab, toClosed, chunks, decoded;
        for (int i = 0; i < runs; ++i) {
            StopLatencyRun::Options options;
            options.uncompressed = uncompressed;
            options.recordFor = std::chrono::seconds(seconds);
            std::string error;
            const auto run = StopLatencyRun::run(options, &error);
            if (!run) {
                std::fprintf(stderr, "run failed: %s\n", error.c_str());
                return 1;
            }
            if (!run->birthTimeKnown) std::fprintf(stderr, "no file creation time: early\n");
            toLastGrab.push_back(run->lastCaptureMs - run->stopSentMs);
            toClosed.push_back(run->closedMs - run->stopSentMs);
            chunks.push_back(double(run->chunks));
            decoded.push_back(double(run->framesDecoded));
        }
        std::printf("%-6s %22.0f %22.0f %8.0f %8.0f\n", uncompressed ? "DIB" : "MSVC",
                    median(toLastGrab), median(toClosed), median(chunks), median(decoded));
    }
    return 0;
}
