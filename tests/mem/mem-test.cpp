// Tagged allocation and its failure injection; runs in both builds.
#include <zema/mem.h>
#include "internal/mem.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sizes up to 16 round to a multiple of 4 and larger ones to a multiple of 16, so 5 gives 8 and 17
// gives 32.
TEST(MemBlockAllocZPadded, RoundsUpAndZeroFills)
{
    static const struct
    {
        size_t cb, cbRounded;
    } s_aTests[] = {
        {0, 0}, {1, 4}, {4, 4}, {5, 8}, {15, 16}, {16, 16}, {17, 32}, {33, 48},
    };
    for (const auto &t : s_aTests) {
        auto *pb = static_cast<unsigned char *>(RTMemBlockAllocZPadded(t.cb, "tests/mem"));
        // A zero size may give null or a block; the loop then reads nothing, and the free below
        // takes either.
        ASSERT_TRUE(pb != nullptr || t.cbRounded == 0) << t.cb;
        for (size_t i = 0; i < t.cbRounded; i++) // the padding is ours to use, and zero
            EXPECT_EQ(0, pb[i]) << "size " << t.cb << " byte " << i;
        RTMemBlockFree(pb);
    }
    // SIZE_MAX - 3 is already a multiple of 4, but the next multiple of 16 is one past SIZE_MAX
    // and would wrap to 0.
    EXPECT_EQ(nullptr, RTMemBlockAllocZPadded(SIZE_MAX - 3, "tests/mem")); // rounding would wrap
}

TEST(MemBlockRealloc, KeepsContentsAndFreesWithTheCommonFree)
{
    auto *psz = static_cast<char *>(RTMemBlockAlloc(6, "tests/mem"));
    ASSERT_NE(nullptr, psz);
    // Six bytes include the terminator, which the string comparison after the resize depends on.
    memcpy(psz, "hello", 6);
    psz = static_cast<char *>(RTMemBlockRealloc(psz, 4096, "tests/mem"));
    ASSERT_NE(nullptr, psz);
    EXPECT_STREQ("hello", psz);
    RTMemBlockFree(psz);
    RTMemBlockFree(nullptr);
}

TEST(MemBlockFailAfter, FailsFromTheNthAllocationUntilReset)
{
    // One allocation passes, so pv1 succeeds and the next two calls fail, the resize included.
    rtMemBlockFailAfter(1);
    void *pv1 = RTMemBlockAlloc(8, "tests/mem");
    void *pv2 = RTMemBlockAllocZ(8, "tests/mem");
    void *pv3 = RTMemBlockRealloc(pv1, 64, "tests/mem");
    // UINT32_MAX turns the injection off; pv4 below proves that allocation works again.
    rtMemBlockFailAfter(UINT32_MAX);
    EXPECT_NE(nullptr, pv1);
    EXPECT_EQ(nullptr, pv2);
    EXPECT_EQ(nullptr, pv3); // a failed resize leaves the old block with the caller
    RTMemBlockFree(pv1);
    void *pv4 = RTMemBlockAlloc(8, "tests/mem");
    EXPECT_NE(nullptr, pv4);
    RTMemBlockFree(pv4);
}

} // namespace
