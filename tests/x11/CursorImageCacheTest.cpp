#include <gtest/gtest.h>

#include <vector>

#include "AllocationCount.h"
#include "x11/CursorImageCache.h"

namespace zentrel {
namespace {

std::vector<uint32_t> frame(uint32_t colour) {
    return std::vector<uint32_t>(16 * 16, 0xFF000000u | colour);
}

// An animated cursor: each frame comes with a fresh serial while the images repeat. A repeated
// image is the cached object itself, found without a copy or an allocation.
TEST(CursorImageCache, ARepeatedImageUnderANewSerialIsTheCachedOneWithoutAnyAllocation) {
    CursorImageCache cache;
    const std::vector<uint32_t> first = frame(0x112233);
    const std::vector<uint32_t> second = frame(0x445566);
    const auto a = cache.findOrAdd(1, 16, 16, 2, 3, first, "wait");
    const auto b = cache.findOrAdd(2, 16, 16, 2, 3, second, "wait");
    ASSERT_NE(a, b);

    const long before = test::allocationCount();
    const auto again = cache.findOrAdd(3, 16, 16, 2, 3, first, "wait");
    const auto bySerial = cache.findSerial(2);
    const long allocated = test::allocationCount() - before;

    EXPECT_EQ(again.get(), a.get()) << "the repeated image was copied";
    EXPECT_EQ(bySerial.get(), b.get());
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.findSerial(99), nullptr);
}

// Same pixels at another hot spot or size are another cursor.
TEST(CursorImageCache, ImagesDifferingInHotSpotOrSizeAreKeptApart) {
    CursorImageCache cache;
    const std::vector<uint32_t> pixels = frame(0x778899);
    const auto a = cache.findOrAdd(1, 16, 16, 0, 0, pixels, "");
    const auto b = cache.findOrAdd(2, 16, 16, 5, 5, pixels, "");
    const auto c = cache.findOrAdd(3, 8, 32, 0, 0, pixels, "");
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(b->hotX, 5);
    EXPECT_EQ(c->argb, pixels);
}

// The cache keeps a bounded number of images, dropping the least recently used.
TEST(CursorImageCache, DropsTheLeastRecentlyUsedImageBeyondItsCapacity) {
    CursorImageCache cache;
    for (uint32_t i = 0; i <= CursorImageCache::Capacity; ++i) {
        cache.findOrAdd(i + 1, 16, 16, 0, 0, frame(i), "");
    }
    EXPECT_EQ(cache.size(), CursorImageCache::Capacity);
    EXPECT_EQ(cache.findSerial(1), nullptr);
    EXPECT_NE(cache.findSerial(2), nullptr);
}

}  // namespace
}  // namespace zentrel
