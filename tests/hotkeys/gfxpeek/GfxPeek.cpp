// A stand-in for the capture add-in: its block lives in the file named by GFXPEEK_BLOCK,
// mapped shared, so that the recorder (which finds this library preloaded) and the test
// (which loads it itself) look at the same bytes through the same GetPkData.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr size_t BlockSizeBytes = 256;

void* mapBlock() {
    const char* path = std::getenv("GFXPEEK_BLOCK");
    if (!path) return nullptr;
    const int file = open(path, O_RDWR);
    if (file < 0) return nullptr;
    void* block = mmap(nullptr, BlockSizeBytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    close(file);
    return block == MAP_FAILED ? nullptr : block;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* GetPkData() {
    static void* const block = mapBlock();
    return block;
}
