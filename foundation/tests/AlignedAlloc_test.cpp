/*
 * Checks that aligned blocks start on a 128-byte boundary, even for zero bytes, and can be filled
 * to their full requested size.
 */
#include "foundation/AlignedAlloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(AlignedAlloc, BlocksAreAlignedAndWholeUsable)
{
    for (size_t n : {size_t(0), size_t(1), size_t(100), size_t(4096)}) {
        void* p = AlignedAlloc(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u);
        std::memset(p, 0xAB, n);  // the sanitizer checks the bounds
        AlignedFree(p);
    }
    AlignedFree(nullptr);
    // Rounding this size up to a multiple of 128 would pass SIZE_MAX and wrap.
    EXPECT_EQ(AlignedAlloc(SIZE_MAX - 10), nullptr);
}
