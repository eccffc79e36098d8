// Throughput and CPU per frame of the AVI writer against plain write() calls of
// the same bytes into the same folder, with 1920x1080x32 uncompressed frames:
// the writer copying each frame into the page cache (as every recording did
// before direct writes) and writing it in place past the cache from
// page-aligned memory with room (as recordings of uncompressed video do where
// the file system allows). Also counts the heap allocations the writer makes
// per chunk.
//
//   avi_write_bench [folder] [frames] [rounds]
//
// Prints figures and ratios; it asserts nothing.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "avi/AVIOutputFile.h"
#include "avi/SampleFileIO.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace zentrel;
using Clock = std::chrono::steady_clock;

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr unsigned FrameBytes = Width * Height * 4;

enum class Sync { Buffered, ToDisk };
enum class Mode { Cached, InPlace };

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Frame memory as the ring keeps it: page-aligned, with room on both sides.
struct RoomyFrame {
    static constexpr std::size_t Room = AVIOutputFile::InPlaceHeadRoomBytes;
    RoomyFrame()
        : memory(static_cast<unsigned char*>(std::aligned_alloc(4096, Room + FrameBytes + 12288))) {
        std::memset(memory, 0x7F, Room + FrameBytes + 12288);
    }
    ~RoomyFrame() { std::free(memory); }
    unsigned char* data() const { return memory + Room; }
    unsigned char* memory;
};

void syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

struct WriterRun {
    double seconds;
    double cpuSeconds;
    long allocationsInLoop;
    bool direct;
};

WriterRun runWriter(const std::string& path, const RoomyFrame& frame, int frames, Sync sync,
                    Mode mode) {
    const auto start = Clock::now();
    const double cpuBefore = cpuSeconds();
    long allocations = 0;
    bool direct = false;
    {
        SampleFileIO io(path);
        AVIOutputFile file;
        if (mode == Mode::Cached) file.setDirectWrites(false);
        AVIOutputFileStream* video = file.addVideoStream();
        BitmapInfoHeader format;
        format.width = Width;
        format.height = Height;
        format.bitCount = 32;
        format.imageSizeBytes = FrameBytes;
        video->setFormat(&format, sizeof(format));
        StreamHeader header;
        header.type = makeFourCC("vids");
        header.handler = makeFourCC("DIB ");
        header.scale = 1;
        header.rate = 30;
        video->setHeader(&header);
        file.openOutput(&io);
        const long before = g_allocations.load();
        for (int i = 0; i < frames; ++i) {
            if (mode == Mode::InPlace) {
                video->writeChunkInPlace(1, frame.data(), FrameBytes, RoomyFrame::Room, 12288, 1);
            } else {
                video->writeChunk(1, frame.data(), FrameBytes, 1);
            }
        }
        allocations = g_allocations.load() - before;
        direct = io.writesDirectly();
        file.closeOutput();
    }
    if (sync == Sync::ToDisk) syncFile(path);
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpuBefore,
            allocations, direct};
}

struct PlainRun {
    double seconds;
    double cpuSeconds;
};

PlainRun runPlain(const std::string& path, const RoomyFrame& frame, int frames, Sync sync) {
    const auto start = Clock::now();
    const double cpuBefore = cpuSeconds();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror("open");
        std::exit(1);
    }
    for (int i = 0; i < frames; ++i) {
        std::size_t done = 0;
        while (done < FrameBytes) {
            const ssize_t n = ::write(fd, frame.data() + done, FrameBytes - done);
            if (n <= 0) {
                std::perror("write");
                std::exit(1);
            }
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (sync == Sync::ToDisk) syncFile(path);
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpuBefore};
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = argc > 1 ? argv[1] : (tmp != nullptr && *tmp ? tmp : "/tmp");
    const int frames = argc > 2 ? std::atoi(argv[2]) : 120;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

    std::string pattern = base + "/zentrel-avi-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    const std::string aviPath = (folder / "writer.avi").string();
    const std::string rawPath = (folder / "plain.raw").string();
    const RoomyFrame frame;
    const double megabytes = double(frames) * FrameBytes / 1e6;

    std::printf("%d frames of %dx%dx32 (%.0f MB) per run, %d rounds, in %s\n", frames, Width,
                Height, megabytes, rounds, folder.c_str());
    for (Sync sync : {Sync::Buffered, Sync::ToDisk}) {
        std::vector<double> cached, inPlace, plain, cachedCpu, inPlaceCpu, plainCpu;
        long allocations = 0;
        bool direct = false;
        for (int r = 0; r < rounds; ++r) {
            // Alternate, and remove each file before the next run, so that all
            // sides meet the same page cache and free space.
            const WriterRun c = runWriter(aviPath, frame, frames, sync, Mode::Cached);
            std::filesystem::remove(aviPath);
            const WriterRun d = runWriter(aviPath, frame, frames, sync, Mode::InPlace);
            std::filesystem::remove(aviPath);
            const PlainRun p = runPlain(rawPath, frame, frames, sync);
            std::filesystem::remove(rawPath);
            cached.push_back(megabytes / c.seconds);
            inPlace.push_back(megabytes / d.seconds);
            plain.push_back(megabytes / p.seconds);
            cachedCpu.push_back(c.cpuSeconds * 1000 / frames);
            inPlaceCpu.push_back(d.cpuSeconds * 1000 / frames);
            plainCpu.push_back(p.cpuSeconds * 1000 / frames);
            allocations = std::max(c.allocationsInLoop, d.allocationsInLoop);
            direct = d.direct;
        }
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double p = median(plain);
        std::printf("%s:\n",
                    sync == Sync::Buffered ? "buffered" : "to disk (fsync after the close)");
        std::printf("  writer, cached   %8.1f MB/s  %6.2f ms CPU/frame  ratio to write() %.3f\n",
                    median(cached), median(cachedCpu), median(cached) / p);
        std::printf("  writer, in place %8.1f MB/s  %6.2f ms CPU/frame  ratio to write() %.3f%s\n",
                    median(inPlace), median(inPlaceCpu), median(inPlace) / p,
                    direct ? "" : "  (direct writes refused here: cached)");
        std::printf("  plain write()    %8.1f MB/s  %6.2f ms CPU/frame\n", p, median(plainCpu));
        std::printf("  allocations while writing %d chunks: %ld (%.4f per chunk)\n", frames,
                    allocations, double(allocations) / frames);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
