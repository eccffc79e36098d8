// Throughput of the AVI writer against plain write() calls of the same bytes
// into the same folder, with 1920x1080x32 uncompressed frames; also counts
// the heap allocations the writer makes per chunk.
//
//   avi_write_bench [folder] [frames] [rounds]
//
// Prints figures and ratios; it asserts nothing.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

void syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

struct WriterRun {
    double seconds;
    long allocationsInLoop;
};

WriterRun runWriter(const std::string& path, const std::vector<unsigned char>& frame, int frames,
                    Sync sync) {
    const auto start = Clock::now();
    long allocations = 0;
    {
        SampleFileIO io(path);
        AVIOutputFile file;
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
        for (int i = 0; i < frames; ++i) video->writeChunk(1, frame.data(), FrameBytes, 1);
        allocations = g_allocations.load() - before;
        file.closeOutput();
    }
    if (sync == Sync::ToDisk) syncFile(path);
    return {std::chrono::duration<double>(Clock::now() - start).count(), allocations};
}

double runPlain(const std::string& path, const std::vector<unsigned char>& frame, int frames,
                Sync sync) {
    const auto start = Clock::now();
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
    return std::chrono::duration<double>(Clock::now() - start).count();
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
    std::vector<unsigned char> frame(FrameBytes, 0x7F);
    const double megabytes = double(frames) * FrameBytes / 1e6;

    std::printf("%d frames of %dx%dx32 (%.0f MB) per run, %d rounds, in %s\n", frames, Width,
                Height, megabytes, rounds, folder.c_str());
    for (Sync sync : {Sync::Buffered, Sync::ToDisk}) {
        std::vector<double> writer, plain;
        long allocations = 0;
        for (int r = 0; r < rounds; ++r) {
            // Alternate, and remove each file before the next run, so that both
            // sides meet the same page cache and free space.
            const WriterRun w = runWriter(aviPath, frame, frames, sync);
            std::filesystem::remove(aviPath);
            const double p = runPlain(rawPath, frame, frames, sync);
            std::filesystem::remove(rawPath);
            writer.push_back(megabytes / w.seconds);
            plain.push_back(megabytes / p);
            allocations = w.allocationsInLoop;
        }
        std::sort(writer.begin(), writer.end());
        std::sort(plain.begin(), plain.end());
        const double w = writer[writer.size() / 2];
        const double p = plain[plain.size() / 2];
        std::printf("%-9s writer %8.1f MB/s   plain write() %8.1f MB/s   ratio %.3f\n",
                    sync == Sync::Buffered ? "buffered" : "to disk", w, p, w / p);
        std::printf("          allocations while writing %d chunks: %ld (%.4f per chunk)\n", frames,
                    allocations, double(allocations) / frames);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
