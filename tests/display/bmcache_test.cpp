// The bitmap cache: its sorted table, eviction of the least recently used,
// entries whose bitmaps were discarded, lookups that select into two
// contexts, release and remove, a disabled cache, and its share of the
// record store's memory budget.
#include "display/bmcache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/files/fsp.h"
#include "core/mem/mem.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "tests/support/store_folder.h"
#include "tools/piecekit/piecekit.h"
#include "win/gdi/gdi.h"
#include "win/kernel/dos.h"
#include "win/kernel/global.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"

namespace {

// An 8-bit screen: a colour bitmap 10 wide has rows of 10 bytes, a
// monochrome one rows of 2.
class BitmapCache : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<win::UserTestHost>("", 64, 48, 8);
    win::gdi_attach();
    screen_ = win::CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(screen_, 0u);
    bmcache_reset();
    ASSERT_EQ(bmcache_init(BMCACHE_START_CAPACITY), 1);
    win::clock_virtual_set(1000);
  }
  void TearDown() override {
    bmcache_term();
    win::global_fail_nth(0);
    win::DeleteDC(screen_);
    win::gdi_detach();
    host_.reset();
  }

  // A discardable colour bitmap in the screen's format: height x 10 bytes.
  win::HBITMAP colour(int height = 5) { return win::CreateDiscardableBitmap(screen_, 10, height); }
  // A discardable monochrome one: height x 2 bytes.
  win::HBITMAP mono(int height = 5) {
    win::HDC dc = win::CreateCompatibleDC(0);
    win::HBITMAP b = win::CreateDiscardableBitmap(dc, 10, height);
    win::DeleteDC(dc);
    return b;
  }
  static BitmapCacheEntry entry(uint16_t variant, win::HBITMAP image, win::HBITMAP mask = 0) {
    BitmapCacheEntry e;
    e.variant = variant;
    e.image = static_cast<uint16_t>(image);
    e.mask = static_cast<uint16_t>(mask);
    return e;
  }
  // Adds a 50-byte entry (60 with a mask) and moves the clock on by 1 ms.
  BitmapCacheEntry add(uint32_t key, uint16_t variant = 0, bool with_mask = false) {
    BitmapCacheEntry e = entry(variant, colour(), with_mask ? mono() : 0);
    EXPECT_EQ(bmcache_add(&e, key), 1);
    win::clock_virtual_advance(1);
    return e;
  }
  // The table as (key, variant) pairs in its order.
  static std::vector<std::pair<uint32_t, uint16_t>> table() {
    std::vector<std::pair<uint32_t, uint16_t>> out;
    for (int16_t i = 0; const BitmapCacheEntry* e = bmcache_entry_at(i); ++i)
      out.emplace_back(e->key, e->variant);
    return out;
  }
  static bool alive(win::HBITMAP b) {
    win::BITMAP bm;
    return win::GetObject(b, sizeof bm, &bm) != 0;
  }
  static win::HGDIOBJ held(win::HDC dc) { return win::GetCurrentObject(dc, win::OBJ_BITMAP); }

  std::unique_ptr<win::UserTestHost> host_;
  win::HDC screen_ = 0;
};

using Table = std::vector<std::pair<uint32_t, uint16_t>>;

TEST_F(BitmapCache, TheFortyFirstPictureEvictsTheLeastRecentlyUsed) {
  std::vector<BitmapCacheEntry> added;
  for (uint32_t key = 1; key <= 40; ++key) added.push_back(add(key));
  EXPECT_EQ(bmcache_count(), 40);
  EXPECT_EQ(bmcache_bytes_in_use(), 40u * 50);
  EXPECT_EQ(bmcache_oldest_stamp(), 1000u);
  // Key 1 is used again, so key 2 is now the oldest.
  BitmapCachePair pair{.image_dc = win::CreateCompatibleDC(0),
                       .mask_dc = win::CreateCompatibleDC(0)};
  BitmapCacheEntry found;
  ASSERT_EQ(bmcache_lookup(1, 0, &pair, &found), 1);
  EXPECT_EQ(found.tick, 1040u);
  bmcache_unselect(&found, &pair);
  EXPECT_EQ(bmcache_oldest_stamp(), 1001u);

  BitmapCacheEntry last = add(41);
  EXPECT_EQ(last.tick, 1040u);
  EXPECT_EQ(last.size, 50u);
  EXPECT_EQ(bmcache_count(), 40);
  EXPECT_EQ(bmcache_bytes_in_use(), 40u * 50);
  EXPECT_FALSE(alive(added[1].image));
  EXPECT_TRUE(alive(added[0].image));
  Table t = table();
  EXPECT_EQ(t.front(), (std::pair<uint32_t, uint16_t>{1, 0}));
  EXPECT_EQ(t[1], (std::pair<uint32_t, uint16_t>{3, 0}));
  EXPECT_EQ(t.back(), (std::pair<uint32_t, uint16_t>{41, 0}));
  win::DeleteDC(pair.image_dc);
  win::DeleteDC(pair.mask_dc);
}

// Keys order as a signed slot (high word), then an unsigned record number;
// variants ascending. Every entry is found again by bisection.
TEST_F(BitmapCache, TheTableSortsNegativeSlotsFirstAndRecordNumbersUnsigned) {
  const Table inserted = {{rm_make_id(1, 3), 2},      {rm_make_id(-1, 5), 0},
                          {rm_make_id(1, -2), 0},     {rm_make_id(0, 9), 0},
                          {rm_make_id(-2, -1), 0},    {rm_make_id(1, 3), 0},
                          {rm_make_id(1, 3), 0xFFFF}, {rm_make_id(-32768, 0), 1}};
  for (const auto& [key, variant] : inserted) add(key, variant);
  const Table expected = {{rm_make_id(-32768, 0), 1}, {rm_make_id(-2, -1), 0},
                          {rm_make_id(-1, 5), 0},     {rm_make_id(0, 9), 0},
                          {rm_make_id(1, 3), 0},      {rm_make_id(1, 3), 2},
                          {rm_make_id(1, 3), 0xFFFF}, {rm_make_id(1, -2), 0}};
  EXPECT_EQ(table(), expected);
  BitmapCachePair pair{.image_dc = win::CreateCompatibleDC(0)};
  for (const auto& [key, variant] : inserted) {
    BitmapCacheEntry e;
    ASSERT_EQ(bmcache_lookup(key, variant, &pair, &e), 1) << key << " " << variant;
    EXPECT_EQ(e.key, key);
    EXPECT_EQ(e.variant, variant);
    bmcache_unselect(&e, &pair);
  }
  win::DeleteDC(pair.image_dc);
}

TEST_F(BitmapCache, ALookupSelectsBothBitmapsAndUnselectPutsBackWhatWasThere) {
  BitmapCacheEntry stored = add(7, 1, true);
  add(7, 2);
  win::HDC image_dc = win::CreateCompatibleDC(0);
  win::HDC mask_dc = win::CreateCompatibleDC(0);
  const win::HGDIOBJ image_own = held(image_dc), mask_own = held(mask_dc);
  BitmapCachePair pair{.image_dc = image_dc, .mask_dc = mask_dc};

  win::clock_virtual_set(5000);
  BitmapCacheEntry out;
  ASSERT_EQ(bmcache_lookup(7, 1, &pair, &out), 1);
  EXPECT_EQ(held(image_dc), stored.image);
  EXPECT_EQ(held(mask_dc), stored.mask);
  EXPECT_EQ(pair.image_before, image_own);
  EXPECT_EQ(pair.mask_before, mask_own);
  EXPECT_EQ(out.key, 7u);
  EXPECT_EQ(out.image, stored.image);
  EXPECT_EQ(out.mask, stored.mask);
  EXPECT_EQ(out.size, 60u);
  EXPECT_EQ(out.tick, 5000u);
  EXPECT_EQ(bmcache_entry_at(0)->tick, 5000u);
  bmcache_unselect(&out, &pair);
  EXPECT_EQ(held(image_dc), image_own);
  EXPECT_EQ(held(mask_dc), mask_own);

  // Without a mask the mask context is left as it is, by both calls.
  win::HBITMAP other = mono();
  win::SelectObject(mask_dc, other);
  pair = {.image_dc = image_dc, .mask_dc = mask_dc};
  ASSERT_EQ(bmcache_lookup(7, 2, &pair, &out), 1);
  EXPECT_EQ(held(mask_dc), other);
  EXPECT_EQ(pair.mask_before, 0u);
  bmcache_unselect(&out, &pair);
  EXPECT_EQ(held(mask_dc), other);
  EXPECT_EQ(held(image_dc), image_own);

  // A variant that is not cached answers 0 though the key is, and selects
  // nothing.
  EXPECT_EQ(bmcache_lookup(7, 0, &pair, &out), 0);
  EXPECT_EQ(bmcache_lookup(7, 3, &pair, &out), 0);
  EXPECT_EQ(bmcache_lookup(8, 1, &pair, &out), 0);
  EXPECT_EQ(held(image_dc), image_own);

  win::SelectObject(mask_dc, mask_own);
  win::DeleteObject(other);
  win::DeleteDC(image_dc);
  win::DeleteDC(mask_dc);
}

// A selection that fails undoes the one before it; the entry stays until
// the cache drops discarded entries, and its tick is not refreshed.
TEST_F(BitmapCache, AFailedSelectionIsUndoneAndAnswersNothing) {
  BitmapCacheEntry masked = add(1, 0, true);
  BitmapCacheEntry plain = add(2);
  ASSERT_TRUE(win::gdi_discard_bitmap(masked.mask));
  ASSERT_TRUE(win::gdi_discard_bitmap(plain.image));
  win::HDC image_dc = win::CreateCompatibleDC(0);
  win::HDC mask_dc = win::CreateCompatibleDC(0);
  const win::HGDIOBJ image_own = held(image_dc), mask_own = held(mask_dc);
  BitmapCachePair pair{.image_dc = image_dc, .mask_dc = mask_dc};
  BitmapCacheEntry out;
  out.key = 99;
  win::clock_virtual_set(9000);
  EXPECT_EQ(bmcache_lookup(1, 0, &pair, &out), 0);
  EXPECT_EQ(held(image_dc), image_own);
  EXPECT_EQ(held(mask_dc), mask_own);
  EXPECT_EQ(bmcache_lookup(2, 0, &pair, &out), 0);
  EXPECT_EQ(held(image_dc), image_own);
  EXPECT_EQ(out.key, 99u);
  EXPECT_EQ(bmcache_count(), 2);
  EXPECT_EQ(bmcache_oldest_stamp(), 1000u);
  win::DeleteDC(image_dc);
  win::DeleteDC(mask_dc);
}

// Discarded entries (image or mask) go, last to first; an entry whose
// bitmaps a lookup holds selected cannot be selected elsewhere, but it is
// in use, not discarded.
TEST_F(BitmapCache, FreeBytesOfNothingOnlyDropsDiscardedEntries) {
  BitmapCacheEntry image_gone = add(1);
  BitmapCacheEntry mask_gone = add(2, 0, true);
  BitmapCacheEntry whole = add(3, 0, true);
  add(4);
  ASSERT_TRUE(win::gdi_discard_bitmap(image_gone.image));
  ASSERT_TRUE(win::gdi_discard_bitmap(mask_gone.mask));
  BitmapCachePair pair{.image_dc = win::CreateCompatibleDC(0),
                       .mask_dc = win::CreateCompatibleDC(0)};
  BitmapCacheEntry out;
  ASSERT_EQ(bmcache_lookup(3, 0, &pair, &out), 1);

  EXPECT_EQ(bmcache_free_bytes(0), 50u + 60u);
  EXPECT_EQ(table(), (Table{{3, 0}, {4, 0}}));
  EXPECT_EQ(bmcache_bytes_in_use(), 60u + 50u);
  EXPECT_FALSE(alive(image_gone.image));
  EXPECT_FALSE(alive(mask_gone.image));
  EXPECT_FALSE(alive(mask_gone.mask));
  EXPECT_EQ(bmcache_free_bytes(0), 0u);
  EXPECT_EQ(bmcache_drop_discarded(), 0u);
  bmcache_unselect(&out, &pair);
  EXPECT_TRUE(alive(whole.image));
  EXPECT_TRUE(alive(whole.mask));

  // The same walk, as the table's own step before eviction.
  ASSERT_TRUE(win::gdi_discard_bitmap(whole.image));
  EXPECT_EQ(bmcache_drop_discarded(), 60u);
  EXPECT_EQ(table(), (Table{{4, 0}}));
  win::DeleteDC(pair.image_dc);
  win::DeleteDC(pair.mask_dc);
}

// Eviction takes the smallest tick, the earliest in table order on equal
// ticks, until the bytes wanted are freed or the cache is empty; discarded
// entries count first.
TEST_F(BitmapCache, FreeBytesEvictsTheLeastRecentlyUsedFirst) {
  // Ticks: 9 and 3 at 1000, 5 at 1001, 7 at 1002, 1 at 1003.
  BitmapCacheEntry e9 = entry(0, colour()), e3 = entry(0, colour());
  ASSERT_EQ(bmcache_add(&e9, 9), 1);
  ASSERT_EQ(bmcache_add(&e3, 3), 1);
  win::clock_virtual_advance(1);
  add(5);
  add(7);
  BitmapCacheEntry e1 = add(1);
  EXPECT_EQ(bmcache_oldest_stamp(), 1000u);

  EXPECT_EQ(bmcache_free_bytes(1), 50u);
  EXPECT_EQ(table(), (Table{{1, 0}, {5, 0}, {7, 0}, {9, 0}}));
  EXPECT_FALSE(alive(e3.image));
  EXPECT_EQ(bmcache_free_bytes(51), 100u);  // 9, then 5
  EXPECT_EQ(table(), (Table{{1, 0}, {7, 0}}));
  EXPECT_EQ(bmcache_oldest_stamp(), 1002u);
  // The discarded entry 1 counts towards the bytes before the oldest.
  ASSERT_TRUE(win::gdi_discard_bitmap(e1.image));
  EXPECT_EQ(bmcache_free_bytes(50), 50u);
  EXPECT_EQ(table(), (Table{{7, 0}}));
  EXPECT_EQ(bmcache_free_bytes(1000), 50u);
  EXPECT_EQ(bmcache_count(), 0);
  EXPECT_EQ(bmcache_bytes_in_use(), 0u);
  EXPECT_EQ(bmcache_oldest_stamp(), 0xFFFFFFFFu);
  EXPECT_EQ(bmcache_free_bytes(1000), 0u);
}

TEST_F(BitmapCache, EvictToLeavesRoomForNEntries) {
  ASSERT_EQ(bmcache_init(4), 1);
  BitmapCacheEntry first = add(1);
  add(2);
  BitmapCacheEntry third = add(3);
  add(4);
  ASSERT_TRUE(win::gdi_discard_bitmap(third.image));
  bmcache_evict_to(2);  // the discarded one, then the oldest
  EXPECT_EQ(table(), (Table{{2, 0}, {4, 0}}));
  EXPECT_FALSE(alive(first.image));
  bmcache_evict_to(9);
  EXPECT_EQ(bmcache_count(), 0);
}

// The whole-picture entry of a picture is variant 0: releasing removes it,
// or makes the key's first entry the whole picture.
TEST_F(BitmapCache, ReleaseRemovesVariantZeroOrMakesTheFirstVariantZero) {
  struct Case {
    const char* name;
    std::vector<uint16_t> variants;
    std::vector<uint16_t> after;
  };
  const Case cases[] = {
      {"variant 0 removed", {0, 2}, {2}},
      {"first becomes 0", {1, 2}, {0, 2}},
      {"only one", {3}, {0}},
      {"only 0", {0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bmcache_flush();
    add(4);
    std::vector<BitmapCacheEntry> entries;
    for (uint16_t v : c.variants) entries.push_back(add(5, v));
    add(6);
    bmcache_release(5);
    Table expected = {{4, 0}};
    for (uint16_t v : c.after) expected.emplace_back(5, v);
    expected.emplace_back(6, 0);
    EXPECT_EQ(table(), expected);
    EXPECT_EQ(bmcache_bytes_in_use(), 50u * (2 + c.after.size()));
    EXPECT_EQ(alive(entries[0].image), c.variants[0] != 0);
  }
  bmcache_release(77);  // no such key
  EXPECT_EQ(bmcache_count(), 2);
}

TEST_F(BitmapCache, RemoveTakesEveryVariantOfTheKey) {
  add(6);
  std::vector<BitmapCacheEntry> sevens = {add(7, 0), add(7, 1, true), add(7, 9)};
  add(8, 1);
  bmcache_remove(7);
  EXPECT_EQ(table(), (Table{{6, 0}, {8, 1}}));
  EXPECT_EQ(bmcache_bytes_in_use(), 100u);
  for (const BitmapCacheEntry& e : sevens) EXPECT_FALSE(alive(e.image));
  EXPECT_FALSE(alive(sevens[1].mask));
  bmcache_remove(7);
  EXPECT_EQ(bmcache_count(), 2);
}

// The same key and variant replaces the entry there, deleting its bitmaps
// but those the new entry brings again.
TEST_F(BitmapCache, AddingTheSameKeyAndVariantReplaces) {
  BitmapCacheEntry old = add(3, 1, true);
  BitmapCacheEntry fresh = entry(1, colour(8), old.mask);
  ASSERT_EQ(bmcache_add(&fresh, 3), 1);
  EXPECT_EQ(fresh.size, 80u + 10u);
  EXPECT_EQ(bmcache_count(), 1);
  EXPECT_EQ(bmcache_bytes_in_use(), 90u);
  EXPECT_FALSE(alive(old.image));
  EXPECT_TRUE(alive(old.mask));
  EXPECT_EQ(bmcache_entry_at(0)->image, fresh.image);
  // The very same entry again keeps its bitmaps.
  ASSERT_EQ(bmcache_add(&fresh, 3), 1);
  EXPECT_TRUE(alive(fresh.image));
  EXPECT_EQ(bmcache_bytes_in_use(), 90u);
  // No image, or an image that is no bitmap: nothing stored.
  BitmapCacheEntry none = entry(2, 0, mono());
  EXPECT_EQ(bmcache_add(&none, 3), 0);
  BitmapCacheEntry pen = entry(2, win::CreatePen(win::PS_SOLID, 1, 0));
  EXPECT_EQ(bmcache_add(&pen, 3), 0);
  EXPECT_EQ(bmcache_count(), 1);
  win::DeleteObject(none.mask);
  win::DeleteObject(pen.image);
}

TEST_F(BitmapCache, FlushAnswersTheBytesItFreedAndInitStartsAgain) {
  BitmapCacheEntry a = add(1, 0, true);
  BitmapCacheEntry b = add(2);
  EXPECT_EQ(bmcache_flush(), 110u);
  EXPECT_FALSE(alive(a.image));
  EXPECT_FALSE(alive(a.mask));
  EXPECT_FALSE(alive(b.image));
  EXPECT_EQ(bmcache_flush(), 0u);
  EXPECT_EQ(bmcache_enabled(), 1);
  // A second init ends the first cache, its bitmaps too.
  BitmapCacheEntry c = add(3);
  ASSERT_EQ(bmcache_init(2), 1);
  EXPECT_FALSE(alive(c.image));
  add(1);
  add(2);
  add(3);
  EXPECT_EQ(table(), (Table{{2, 0}, {3, 0}}));
  bmcache_term();
  EXPECT_EQ(bmcache_enabled(), 0);
  EXPECT_EQ(bmcache_count(), 0);
}

// A capacity of 0 (or a table that cannot be had) leaves the cache
// disabled, and then every operation does nothing.
TEST_F(BitmapCache, ADisabledCacheDoesNothing) {
  for (bool table_fails : {false, true}) {
    SCOPED_TRACE(table_fails ? "no table" : "capacity 0");
    BitmapCacheEntry before = add(1);
    if (table_fails) {
      win::global_fail_nth(1);
      EXPECT_EQ(bmcache_init(40), 0);
      win::global_fail_nth(0);
    } else {
      EXPECT_EQ(bmcache_init(0), 1);
    }
    EXPECT_FALSE(alive(before.image));
    EXPECT_EQ(bmcache_enabled(), 0);
    BitmapCacheEntry e = entry(0, colour());
    EXPECT_EQ(bmcache_add(&e, 1), 0);
    EXPECT_TRUE(alive(e.image));  // still the caller's
    BitmapCachePair pair{.image_dc = win::CreateCompatibleDC(0)};
    EXPECT_EQ(bmcache_lookup(1, 0, &pair, &e), 0);
    bmcache_release(1);
    bmcache_remove(1);
    bmcache_evict_to(1);
    EXPECT_EQ(bmcache_free_bytes(100), 0u);
    EXPECT_EQ(bmcache_drop_discarded(), 0u);
    EXPECT_EQ(bmcache_oldest_stamp(), 0xFFFFFFFFu);
    EXPECT_EQ(bmcache_flush(), 0u);
    EXPECT_EQ(bmcache_count(), 0);
    EXPECT_EQ(bmcache_bytes_in_use(), 0u);
    EXPECT_EQ(bmcache_init(-3), 1);
    EXPECT_EQ(bmcache_enabled(), 0);
    win::DeleteObject(e.image);
    win::DeleteDC(pair.image_dc);
    ASSERT_EQ(bmcache_init(40), 1);
  }
}

// The record store's budget counts the cache's bytes and asks it to free
// what purging its own released records left over: the store purges half
// the excess, the cache the rest.
class BitmapCacheBudget : public BitmapCache {
 protected:
  void SetUp() override {
    BitmapCache::SetUp();
    ASSERT_NO_FATAL_FAILURE(store_.start("pgn-bmcache"));
    std::vector<pk::Record> records;
    for (int16_t n = 1; n <= 6; ++n) records.push_back({n, 45, pk::Bytes(1000, uint8_t(n))});
    ASSERT_TRUE(pk::save(store_.host("R.DAT"), pk::write_record_file({}, records).bytes));
    FileSpecRoot* spec = nullptr;
    ASSERT_EQ(store_.new_spec("R.DAT", &spec), 0);
    ASSERT_EQ(rm_open({1, 0x20202020u, nullptr, 0, 1, spec}), 0);
  }
  void TearDown() override {
    store_.stop();
    BitmapCache::TearDown();
  }
  static bool in_memory(int16_t n) { return rm_lock_count(rm_make_id(1, n)) != 0; }
  static bool available(int16_t n) { return rm_is_available(rm_make_id(1, n)) == 1; }
  static void load_released(int16_t n) {
    ASSERT_NE(rm_load(rm_make_id(1, n)), nullptr);
    rm_release(rm_make_id(1, n), 0);
  }

  pgn_test::StoreFolder store_;
};

TEST_F(BitmapCacheBudget, TheCacheBytesCountAndItFreesWhatTheRecordsLeave) {
  for (int16_t n = 1; n <= 3; ++n) load_released(n);
  add(10);
  add(11);
  add(12);
  ASSERT_EQ(rm_memory_in_use(), 3000u);
  ASSERT_EQ(bmcache_bytes_in_use(), 150u);
  // Records alone fit; with the cache's 150 bytes the next load passes the
  // ceiling by 140: one released record goes (1000 >= 70), the cache is
  // left alone.
  mem_ceiling = 3000 + 1000 + 10;
  load_released(4);
  EXPECT_FALSE(available(1));
  EXPECT_TRUE(available(2));
  EXPECT_EQ(bmcache_count(), 3);

  // Passed by 2080: the purge asks for 1040 and drops records 2 and 3
  // (2000); the cache frees the other 80, oldest first: entries 10 and 11.
  mem_ceiling = 3000 + 150 + 1000 - 2080;
  load_released(5);
  EXPECT_FALSE(available(2));
  EXPECT_FALSE(available(3));
  EXPECT_TRUE(available(4));
  EXPECT_TRUE(available(5));
  EXPECT_EQ(table(), (Table{{12, 0}}));
  EXPECT_EQ(bmcache_bytes_in_use(), 50u);
}

// With every record locked only the cache can free memory: its discarded
// entries first, then the oldest, as much as the whole excess.
TEST_F(BitmapCacheBudget, WithEveryRecordLockedTheCacheFreesTheExcess) {
  for (int16_t n = 1; n <= 3; ++n) ASSERT_NE(rm_load(rm_make_id(1, n)), nullptr);
  add(10);
  BitmapCacheEntry discarded = add(11);
  add(12);
  add(13);
  ASSERT_TRUE(win::gdi_discard_bitmap(discarded.image));
  // Passed by 40: the discarded entry's 50 bytes are enough.
  mem_ceiling = 3000 + 200 + 1000 - 40;
  ASSERT_NE(rm_load(rm_make_id(1, 4)), nullptr);
  EXPECT_EQ(table(), (Table{{10, 0}, {12, 0}, {13, 0}}));
  // Passed by 60 more: the two oldest go.
  mem_ceiling = 4000 + 150 + 1000 - 60;
  ASSERT_NE(rm_load(rm_make_id(1, 5)), nullptr);
  EXPECT_EQ(table(), (Table{{13, 0}}));
  for (int16_t n = 1; n <= 5; ++n) {
    EXPECT_TRUE(in_memory(n));
    rm_release(rm_make_id(1, n), 1);
  }
}

}  // namespace
