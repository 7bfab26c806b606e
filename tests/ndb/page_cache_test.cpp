// The B-tree page cache: bounded, least recently used page out of a full set, and a page
// found is always the page stored for that offset.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "store/ndb/PageCache.h"

using namespace ov;

namespace {

constexpr size_t kPage = 512;

void Fill(uint8_t* page, uint64_t offset) {
    for (size_t i = 0; i < kPage; i += sizeof offset) std::memcpy(page + i, &offset, sizeof offset);
}

bool Holds(const uint8_t* page, uint64_t offset) {
    if (page == nullptr) return false;
    for (size_t i = 0; i < kPage; i += sizeof offset)
        if (std::memcmp(page + i, &offset, sizeof offset) != 0) return false;
    return true;
}

} // namespace

TEST(PageCache, AFullSetGivesUpItsLeastRecentlyUsedPage) {
    CPageCache cache;
    cache.Reset(kPage, kPage * CPageCache::kWays);   // one set
    ASSERT_EQ(cache.Capacity(), size_t(CPageCache::kWays));
    EXPECT_EQ(cache.Find(0), nullptr);
    for (uint64_t offset = 0; offset < CPageCache::kWays; ++offset) Fill(cache.Insert(offset * kPage), offset * kPage);
    ASSERT_TRUE(Holds(cache.Find(0), 0));   // page 0 is now the most recently used
    Fill(cache.Insert(99 * kPage), 99 * kPage);
    EXPECT_EQ(cache.Find(1 * kPage), nullptr);
    for (uint64_t offset : std::initializer_list<uint64_t>{0, 2, 3, 99}) EXPECT_TRUE(Holds(cache.Find(offset * kPage), offset * kPage));
}

TEST(PageCache, ADroppedPageIsGoneAndItsSlotServesAgain) {
    CPageCache cache;
    cache.Reset(kPage, kPage * CPageCache::kWays);
    Fill(cache.Insert(kPage), kPage);
    cache.Drop(kPage);
    EXPECT_EQ(cache.Find(kPage), nullptr);
    for (uint64_t offset = 2; offset < 2 + CPageCache::kWays; ++offset) Fill(cache.Insert(offset * kPage), offset * kPage);
    for (uint64_t offset = 2; offset < 2 + CPageCache::kWays; ++offset)
        EXPECT_TRUE(Holds(cache.Find(offset * kPage), offset * kPage));
}

TEST(PageCache, StaysWithinItsBudgetAndNeverMixesPagesUp) {
    CPageCache cache;
    cache.Reset(kPage, 64 * kPage + kPage / 2);   // room for 64 pages, not 65
    EXPECT_EQ(cache.Capacity(), 64u);
    std::mt19937_64 random(7);
    size_t found = 0;
    for (int i = 0; i < 20000; ++i) {
        const uint64_t offset = (random() % 300) * kPage + (i % 3 == 0 ? 1 : 0);   // also unaligned offsets
        const uint8_t* page = cache.Find(offset);
        if (page != nullptr) {
            ASSERT_TRUE(Holds(page, offset)) << offset;
            ++found;
        } else {
            Fill(cache.Insert(offset), offset);
        }
    }
    EXPECT_GT(found, 0u);
    cache.Reset(4096, 4096 * 4);   // another page size starts empty
    EXPECT_EQ(cache.PageSize(), 4096u);
    EXPECT_EQ(cache.Find(0), nullptr);
}
