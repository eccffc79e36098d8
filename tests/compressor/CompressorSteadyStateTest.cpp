// A recording compresses thousands of frames; the compressors must not take a fresh frame
// buffer (and copy into it) for each of them. libavcodec takes its buffers through
// posix_memalign, which this test program counts.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "DesktopScene.h"
#include "HandlerCode.h"
#include "compressor/LibavVideoCompressorService.h"

namespace {

std::atomic<std::size_t> g_countFromBytes{~std::size_t{0}};
std::atomic<int> g_largeAllocations{0};

}  // namespace

extern "C" int posix_memalign(void** pointer, std::size_t alignment, std::size_t sizeBytes) {
    using Real = int (*)(void**, std::size_t, std::size_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "posix_memalign"));
    if (sizeBytes >= g_countFromBytes.load()) ++g_largeAllocations;
    return real(pointer, alignment, sizeBytes);
}

namespace zentrel::compressor {
namespace {

class CompressorSteadyState : public ::testing::TestWithParam<const char*> {};

TEST_P(CompressorSteadyState, TakesNoFrameBufferPerFrame) {
    constexpr int Width = 160;
    constexpr int Height = 120;
    testing::DesktopScene scene(Width, Height, 32);
    LibavVideoCompressorService service(nullptr);
    auto compressor = service.open(FourCCVideoCompressor, testing::handlerCode(GetParam()),
                                   CompressorOpenMode::Compress);
    ASSERT_NE(compressor, nullptr);
    ASSERT_TRUE(compressor->beginSequence(scene.format(), 7500, 0)) << compressor->lastError();
    // A few frames to let the encoder reach its working set.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(compressor->compressFrame(scene.frame(i).data()));
    // The smallest plane of a 4:2:0 frame of this size; smaller blocks are the codecs' own.
    g_countFromBytes = std::size_t{Width / 2} * (Height / 2);
    g_largeAllocations = 0;
    constexpr int Frames = 20;
    for (int i = 4; i < 4 + Frames; ++i) {
        ASSERT_TRUE(compressor->compressFrame(scene.frame(i).data())) << compressor->lastError();
    }
    g_countFromBytes = ~std::size_t{0};
    EXPECT_LT(g_largeAllocations.load(), Frames / 2) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Codecs, CompressorSteadyState,
                         ::testing::Values("MSVC", "ZMBV", "FFV1", "ULRG", "HFYU", "MJPG", "FMP4",
                                           "H264", "MPNG", "cvid"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace zentrel::compressor
