#include "core/mem/dml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "win/kernel/global.h"

namespace {

using Bytes = std::vector<uint8_t>;

int32_t word(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

int32_t id_of(const uint8_t* record) {
  int32_t id;
  std::memcpy(&id, record + DML_ID_OFFSET, 4);
  return id;
}

// A record of `length` declared bytes: length word, id 0, class procedure,
// then `fill` bytes. Shorter lengths still get the whole header.
Bytes record(int32_t length, uint8_t fill, DmClassProc proc = nullptr) {
  Bytes r(static_cast<size_t>(std::max(length, DML_RECORD_HEADER)), fill);
  r[0] = static_cast<uint8_t>(length);
  r[1] = static_cast<uint8_t>(length >> 8);
  std::memset(r.data() + DML_ID_OFFSET, 0, 4);
  std::memcpy(r.data() + DML_PROC_OFFSET, &proc, sizeof proc);
  return r;
}

std::vector<int32_t> ids_forward(DmList* list) {
  std::vector<int32_t> ids;
  dml_lock(list);
  for (uint8_t* r = dml_first(list); r; r = dml_next(r)) ids.push_back(id_of(r));
  dml_unlock(list);
  return ids;
}

std::vector<int32_t> ids_backward(DmList* list) {
  std::vector<int32_t> ids;
  dml_lock(list);
  for (uint8_t* r = dml_last(list); r; r = dml_prev(r)) ids.insert(ids.begin(), id_of(r));
  dml_unlock(list);
  return ids;
}

// Offsets of the records, read from the raw block; every rule of the layout
// is checked on the way.
std::vector<int32_t> layout(const DmList& list) {
  std::vector<int32_t> offsets;
  const uint8_t* b = list.block;
  EXPECT_EQ(word(b), 0);
  int32_t pos = 2;
  bool span_last = false;
  for (int32_t w; (w = word(b + pos)) != 0;) {
    span_last = w < 0;
    if (w < 0) {
      int32_t s = -w;
      EXPECT_EQ(s % 2, 0);
      if (s > 2) {
        EXPECT_EQ(word(b + pos + s - 2), w) << "span at " << pos;
      }
      pos += s;
      EXPECT_EQ(pos % 0x10000, 0) << "a span ends at a 64 KB boundary";
      continue;
    }
    EXPECT_EQ(w % 2, 0);
    EXPECT_EQ(word(b + pos + w), w) << "back word of " << pos;
    EXPECT_EQ(pos >> 16, (pos + w + 1) >> 16) << "record at " << pos << " crosses 64 KB";
    offsets.push_back(pos);
    pos += w + 2;
  }
  EXPECT_FALSE(span_last) << "a span in front of the terminating word";
  EXPECT_EQ(pos + 2, list.used);
  EXPECT_LE(list.used, mem_size(list.block));
  return offsets;
}

// Where records of these lengths lie when they are appended in turn.
std::vector<int32_t> appended_layout(const std::vector<int32_t>& lengths) {
  std::vector<int32_t> offsets;
  int32_t pos = 2;
  for (int32_t l : lengths) {
    if (pos >> 16 != (pos + l + 1) >> 16) pos = (pos | 0xFFFF) + 1;
    offsets.push_back(pos);
    pos += l + 2;
  }
  return offsets;
}

// Appends `count` records whose data bytes are their numbers from `first` on.
std::vector<int32_t> fill(DmList* list, int count, int32_t length, int first = 0) {
  std::vector<int32_t> ids;
  for (int i = first; i < first + count; ++i) {
    ids.push_back(dml_add(list, record(length, static_cast<uint8_t>(i)).data()));
  }
  return ids;
}

int32_t offset_of(DmList* list, int32_t id) {
  dml_lock(list);
  int32_t offset = static_cast<int32_t>(dml_find(list, id) - list->address);
  dml_unlock(list);
  return offset;
}

int32_t remove_id(DmList* list, int32_t id) {
  dml_lock(list);
  uint8_t* r = dml_find(list, id);
  int32_t removed = dml_remove(list, static_cast<int32_t>(r - list->address), word(r) + 2);
  dml_unlock(list);
  return removed;
}

class DmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_before_ = win::global_block_count();
    dml_init(&list_);
  }
  void TearDown() override {
    dml_free(&list_);
    win::global_fail_nth(0);
    dml_set_group_test(nullptr);
    EXPECT_EQ(win::global_block_count(), blocks_before_);
  }
  uint32_t blocks_before_ = 0;
  DmList list_;
};

TEST_F(DmlTest, AddStoresTheRecordWithEvenLengthBackWordAndAFreshId) {
  dml_set_next_id(0x01020304);
  Bytes r = record(DML_RECORD_HEADER + 1, 0xAB);
  ASSERT_EQ(dml_add(&list_, r.data()), 0x01020304);
  Bytes expected = {0x00, 0x00};                              // leading word
  expected.insert(expected.end(), {0x10, 0x00});              // length 16 (15 rounded up)
  expected.insert(expected.end(), {0x04, 0x03, 0x02, 0x01});  // id
  expected.insert(expected.end(), 8, 0x00);                   // class procedure (null)
  expected.insert(expected.end(), {0xAB, 0x00});              // data, pad byte
  expected.insert(expected.end(), {0x10, 0x00});              // back word
  expected.insert(expected.end(), {0x00, 0x00});              // terminating word
  EXPECT_EQ(Bytes(list_.block, list_.block + list_.used), expected);
  EXPECT_EQ(list_.used, 22);
  EXPECT_EQ(list_.lock_count, 0);
  EXPECT_EQ(list_.address, nullptr);

  struct Case {
    int32_t length, stored;
  };
  for (const Case& c : {Case{DML_RECORD_HEADER, 14}, Case{20, 20}, Case{33, 34},
                        Case{DML_MAX_RECORD - 1, DML_MAX_RECORD}}) {
    SCOPED_TRACE(c.length);
    int32_t id = dml_add(&list_, record(c.length, 1).data());
    ASSERT_NE(id, 0);
    dml_lock(&list_);
    uint8_t* last = dml_last(&list_);
    EXPECT_EQ(id_of(last), id);
    EXPECT_EQ(word(last), c.stored);
    EXPECT_EQ(last - list_.address + c.stored + 4, list_.used);
    dml_unlock(&list_);
  }
}

TEST_F(DmlTest, RecordsTooShortOrTooLongAreRefused) {
  for (int32_t length : {DML_RECORD_HEADER - 1, DML_MAX_RECORD + 1, 0xFFFF}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(dml_add(&list_, record(length, 0).data()), 0);
  }
  Bytes zero = record(DML_RECORD_HEADER, 0);
  zero[0] = 0;
  EXPECT_EQ(dml_add(&list_, zero.data()), 0);
  EXPECT_EQ(dml_add(&list_, nullptr), 0);
  EXPECT_EQ(list_.block, nullptr);
  EXPECT_EQ(dml_replace(&list_, record(7, 0).data(), 1), 0);
}

TEST_F(DmlTest, WalksNeedALockAndRecords) {
  EXPECT_EQ(dml_lock(&list_), nullptr);
  EXPECT_EQ(dml_first(&list_), nullptr);
  EXPECT_EQ(dml_last(&list_), nullptr);
  dml_unlock(&list_);
  int32_t id = dml_add(&list_, record(20, 0).data());
  EXPECT_EQ(dml_first(&list_), nullptr);  // not locked
  EXPECT_EQ(dml_last(&list_), nullptr);
  EXPECT_EQ(dml_find(&list_, id), nullptr);
  EXPECT_EQ(dml_lock(&list_), list_.block);
  EXPECT_EQ(dml_lock(&list_), list_.block);
  EXPECT_EQ(list_.lock_count, 2);
  EXPECT_EQ(dml_first(&list_), list_.block + 2);
  EXPECT_EQ(dml_last(&list_), list_.block + 2);
  EXPECT_EQ(dml_find(&list_, id), list_.block + 2);
  EXPECT_EQ(dml_find(&list_, id + 1), nullptr);
  EXPECT_EQ(dml_next(list_.block + 2), nullptr);
  EXPECT_EQ(dml_prev(list_.block + 2), nullptr);
  dml_unlock(&list_);
  EXPECT_EQ(list_.address, list_.block);
  dml_unlock(&list_);
  dml_unlock(&list_);
  EXPECT_EQ(list_.lock_count, 0);
  EXPECT_EQ(list_.address, nullptr);
  // Removing the only record leaves an empty list.
  ASSERT_EQ(remove_id(&list_, id), 1);
  EXPECT_EQ(list_.used, 4);
  dml_lock(&list_);
  EXPECT_EQ(dml_first(&list_), nullptr);
  EXPECT_EQ(dml_last(&list_), nullptr);
  dml_unlock(&list_);
}

// Records of 1,000 bytes take 1,002 with the back word: 65 fit in each 64 KB.
TEST_F(DmlTest, GrowingPast64KFillsTheRestOfASegmentWithAFreeSpan) {
  dml_lock(&list_);
  std::vector<int32_t> ids = fill(&list_, 65, 1000);
  MemBlockRef small = list_.block;
  EXPECT_EQ(mem_size(small), 65134);
  for (int32_t id : fill(&list_, 135, 1000, 65)) ids.push_back(id);
  // Past 64 KB the block had to move; the locked list's address followed.
  EXPECT_NE(list_.block, small);
  EXPECT_EQ(list_.address, list_.block);
  std::vector<int32_t> offsets = layout(list_);
  EXPECT_EQ(offsets, appended_layout(std::vector<int32_t>(200, 1000)));
  EXPECT_EQ(offsets[64], 2 + 64 * 1002);
  EXPECT_EQ(offsets[65], 0x10000);
  EXPECT_EQ(word(list_.block + 2 + 65 * 1002), -404);
  EXPECT_EQ(word(list_.block + 0x10000 - 2), -404);
  EXPECT_EQ(offsets[130], 0x20000);
  EXPECT_EQ(list_.used, 0x30000 + 5 * 1002 + 2);
  dml_unlock(&list_);
  EXPECT_EQ(ids_forward(&list_), ids);
  EXPECT_EQ(ids_backward(&list_), ids);
  for (int i : {0, 64, 65, 199}) {
    EXPECT_EQ(list_.block[offset_of(&list_, ids[i]) + DML_RECORD_HEADER], i);
  }
}

TEST_F(DmlTest, RemovingKeepsTheOrderAndPacksRecordsAcrossSegments) {
  struct Case {
    const char* what;
    int count;
    std::vector<int> removed;  // indexes, in order of removal
  };
  const Case cases[] = {
      {"first", 5, {0}},
      {"middle", 5, {2}},
      {"last", 5, {4}},
      {"every one", 3, {1, 0, 2}},
      {"first of a list of three segments", 140, {0}},
      {"the first of the second segment", 140, {65}},
      {"the last of the first segment", 140, {64}},
      {"several", 140, {139, 3, 70, 0, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DmList list;
    dml_init(&list);
    std::vector<int32_t> ids = fill(&list, c.count, 1000);
    std::vector<int32_t> left = ids;
    for (int i : c.removed) {
      ASSERT_EQ(remove_id(&list, ids[i]), 1);
      left.erase(std::find(left.begin(), left.end(), ids[i]));
    }
    EXPECT_EQ(ids_forward(&list), left);
    EXPECT_EQ(ids_backward(&list), left);
    EXPECT_EQ(layout(list), appended_layout(std::vector<int32_t>(left.size(), 1000)));
    dml_free(&list);
  }
}

// Appends one record per length, its data bytes its number.
std::vector<int32_t> fill_lengths(DmList* list, const std::vector<int32_t>& lengths) {
  std::vector<int32_t> ids;
  for (size_t i = 0; i < lengths.size(); ++i) {
    ids.push_back(dml_add(list, record(lengths[i], static_cast<uint8_t>(i)).data()));
  }
  return ids;
}

// Three segments: 65 records of 1,000 bytes (a span of 404 ends the first
// segment), then 1000, 100, 64 x 1000 (a span of 304), then 1000, 100, 1000.
std::vector<int32_t> three_segments() {
  std::vector<int32_t> lengths(65, 1000);
  lengths.insert(lengths.end(), {1000, 100});
  lengths.insert(lengths.end(), 64, 1000);
  lengths.insert(lengths.end(), {1000, 100, 1000});
  return lengths;
}

TEST_F(DmlTest, RemovingFillsOnlyTheSegmentItRemovesFrom) {
  std::vector<int32_t> lengths = three_segments();
  std::vector<int32_t> ids = fill_lengths(&list_, lengths);
  ASSERT_EQ(layout(list_), appended_layout(lengths));
  ASSERT_EQ(offset_of(&list_, ids[65]), 0x10000);
  ASSERT_EQ(offset_of(&list_, ids[131]), 0x20000);

  // The first record of the second segment: the rest of that segment moves
  // down and takes in what fits from the third one. The small record behind
  // the removed one stays at the boundary, the first segment is untouched.
  ASSERT_EQ(remove_id(&list_, ids[65]), 1);
  std::vector<int32_t> expected;
  for (int i = 0; i < 65; ++i) expected.push_back(2 + i * 1002);
  expected.push_back(0x10000);  // the 100-byte record
  for (int j = 0; j < 64; ++j) expected.push_back(0x10000 + 102 + j * 1002);
  expected.insert(expected.end(), {129766, 130768, 0x20000});
  EXPECT_EQ(layout(list_), expected);
  EXPECT_EQ(word(list_.block + 65132), -404);
  EXPECT_EQ(word(list_.block + 130870), -202);
  EXPECT_EQ(list_.used, 0x20000 + 1002 + 2);
  ids.erase(ids.begin() + 65);
  lengths.erase(lengths.begin() + 65);
  EXPECT_EQ(ids_forward(&list_), ids);
  EXPECT_EQ(ids_backward(&list_), ids);

  // The first record of all: records come in from the second segment, which
  // in turn takes in the whole third one; the list ends in the second.
  ASSERT_EQ(remove_id(&list_, ids[0]), 1);
  ids.erase(ids.begin());
  lengths.erase(lengths.begin());
  EXPECT_EQ(layout(list_), appended_layout(lengths));
  EXPECT_EQ(word(list_.block + 65234), -302);
  EXPECT_EQ(list_.used, 130770);
  EXPECT_EQ(ids_forward(&list_), ids);
  EXPECT_EQ(ids_backward(&list_), ids);
  for (size_t i = 0; i < ids.size(); ++i) {
    int32_t at = offset_of(&list_, ids[i]);
    EXPECT_EQ(word(list_.block + at), lengths[i]);
    EXPECT_EQ(list_.block[at + lengths[i] - 1], i < 64 ? i + 1 : i + 2) << i;
  }
}

TEST_F(DmlTest, RemovingTheOnlyRecordOfTheLastSegmentEndsTheListBeforeTheSpan) {
  std::vector<int32_t> ids = fill(&list_, 66, 1000);
  ASSERT_EQ(offset_of(&list_, ids[65]), 0x10000);
  ASSERT_EQ(remove_id(&list_, ids[65]), 1);
  EXPECT_EQ(list_.used, 65132 + 2);
  EXPECT_EQ(layout(list_), appended_layout(std::vector<int32_t>(65, 1000)));
  // The next record goes where it would have gone had it been the 66th.
  int32_t next = dml_add(&list_, record(1000, 9).data());
  EXPECT_EQ(offset_of(&list_, next), 0x10000);
  EXPECT_EQ(word(list_.block + 65132), -404);
}

// Records of mixed sizes, up to the largest, added, removed and replaced in
// a fixed pseudo-random order: after every change the layout keeps its rules
// and every record its order, length and contents.
TEST_F(DmlTest, MixedChangesKeepTheLayoutAndTheContents) {
  struct Stored {
    int32_t id, length;
    uint8_t fill;
  };
  std::vector<Stored> model;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % n;
  };
  auto some_length = [&]() -> int32_t {
    switch (next(10)) {
      case 0:
      case 1:
      case 2:
        return DML_RECORD_HEADER + 1 + static_cast<int32_t>(next(200));
      case 3:
      case 4:
        return 20000 + static_cast<int32_t>(next(DML_MAX_RECORD - 20000 + 1));
      default:
        return 200 + static_cast<int32_t>(next(3000));
    }
  };
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    uint32_t what = model.empty() ? 0 : next(10);
    uint8_t fill = static_cast<uint8_t>(step);
    if (what < 4) {
      int32_t length = some_length();
      int32_t id = dml_add(&list_, record(length, fill).data());
      ASSERT_NE(id, 0);
      model.push_back({id, (length + 1) & ~1, fill});
    } else if (what < 7) {
      size_t i = next(static_cast<uint32_t>(model.size()));
      ASSERT_EQ(remove_id(&list_, model[i].id), 1);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      size_t i = next(static_cast<uint32_t>(model.size()));
      int32_t length = some_length();
      int32_t id = dml_replace(&list_, record(length, fill).data(), model[i].id);
      ASSERT_NE(id, 0);
      model[i] = {id, (length + 1) & ~1, fill};
    }
    std::vector<int32_t> offsets = layout(list_);
    ASSERT_EQ(offsets.size(), model.size());
    std::vector<int32_t> ids;
    for (size_t i = 0; i < model.size(); ++i) {
      const uint8_t* r = list_.block + offsets[i];
      ids.push_back(model[i].id);
      ASSERT_EQ(id_of(r), model[i].id) << i;
      ASSERT_EQ(word(r), model[i].length) << i;
      ASSERT_EQ(r[DML_RECORD_HEADER], model[i].fill) << i;
    }
    ASSERT_EQ(ids_backward(&list_), ids);
  }
}

TEST_F(DmlTest, RemoveRefusesWhatIsNotOneRecord) {
  std::vector<int32_t> ids = fill(&list_, 3, 20);
  Bytes before(list_.block, list_.block + list_.used);
  int32_t second = offset_of(&list_, ids[1]);
  struct Case {
    int32_t offset, count;
  };
  for (const Case& c : {Case{second + 2, 22}, Case{second, 20}, Case{second, 44}, Case{0, 2},
                        Case{list_.used - 2, 2}, Case{list_.used + 100, 22}, Case{-22, 22}}) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.count);
    EXPECT_EQ(dml_remove(&list_, c.offset, c.count), 0);
    EXPECT_EQ(Bytes(list_.block, list_.block + list_.used), before);
  }
  DmList none;
  dml_init(&none);
  EXPECT_EQ(dml_remove(&none, 2, 22), 0);
}

TEST_F(DmlTest, RecordsMayBeRemovedDuringABackwardWalk) {
  // As a purge from the back does: the previous record is taken first.
  std::vector<int32_t> ids = fill(&list_, 140, 1000);
  std::vector<int32_t> kept;
  dml_lock(&list_);
  for (uint8_t* r = dml_last(&list_); r;) {
    uint8_t* previous = dml_prev(r);
    if (id_of(r) % 3 == 0) {
      ASSERT_EQ(dml_remove(&list_, static_cast<int32_t>(r - list_.address), word(r) + 2), 1);
    } else {
      kept.insert(kept.begin(), id_of(r));
    }
    r = previous;
  }
  dml_unlock(&list_);
  EXPECT_EQ(ids_forward(&list_), kept);
  EXPECT_EQ(layout(list_), appended_layout(std::vector<int32_t>(kept.size(), 1000)));
}

TEST_F(DmlTest, ReplaceKeepsThePositionAndMovesLaterRecords) {
  struct Case {
    const char* what;
    int count;
    int index;  // -1: an id that no record has
    int32_t length;
  };
  const Case cases[] = {
      {"same size, first", 4, 0, 1000},   {"larger, middle", 4, 2, 3000},
      {"smaller, last", 4, 3, 40},        {"larger, first of three segments", 140, 0, 1500},
      {"smaller, first", 140, 0, 100},    {"larger, last of the first segment", 140, 64, 1400},
      {"no such id: appended", 3, -1, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DmList list;
    dml_init(&list);
    std::vector<int32_t> ids = fill(&list, c.count, 1000);
    std::vector<int32_t> lengths(c.count, 1000);
    int32_t fresh =
        dml_replace(&list, record(c.length, 0xCD).data(), c.index < 0 ? -5 : ids[c.index]);
    ASSERT_NE(fresh, 0);
    if (c.index < 0) {
      ids.push_back(fresh);
      lengths.push_back(c.length);
    } else {
      ids[c.index] = fresh;
      lengths[c.index] = c.length;
    }
    EXPECT_EQ(ids_forward(&list), ids);
    EXPECT_EQ(ids_backward(&list), ids);
    EXPECT_EQ(layout(list), appended_layout(lengths));
    dml_lock(&list);
    uint8_t* r = dml_find(&list, fresh);
    EXPECT_EQ(word(r), c.length);
    EXPECT_EQ(r[c.length - 1], 0xCD);
    EXPECT_EQ(dml_next(r) ? id_of(dml_next(r)) : 0,
              c.index >= 0 && c.index + 1 < c.count ? ids[c.index + 1] : 0);
    dml_unlock(&list);
    dml_free(&list);
  }
}

TEST_F(DmlTest, InsertBeforeTakesThePlaceOfItsAnchor) {
  struct Case {
    const char* what;
    int count;
    int index;  // -1: an id that no record has; -2: the id 0
    int32_t length;
    int32_t offset;  // where the record goes; -1: where appends would put it
  };
  const Case cases[] = {{"before the first", 4, 0, 1000, -1},
                        {"before the middle", 4, 2, 3000, -1},
                        {"before the last", 4, 3, 40, -1},
                        {"crossing 64 KB there: starts the next segment", 140, 64, 1500, -1},
                        // The room at the end of the first segment stays free.
                        {"before the first record of the second segment", 140, 65, 100, 0x10000},
                        {"no such id: appended", 3, -1, 50, -1},
                        {"id 0: appended", 3, -2, 50, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DmList list;
    dml_init(&list);
    std::vector<int32_t> ids = fill(&list, c.count, 1000);
    std::vector<int32_t> lengths(c.count, 1000);
    int32_t anchor = c.index == -1 ? -5 : c.index == -2 ? 0 : ids[c.index];
    int32_t fresh = dml_insert_before(&list, record(c.length, 0xCD).data(), anchor);
    ASSERT_NE(fresh, 0);
    size_t at = c.index < 0 ? ids.size() : static_cast<size_t>(c.index);
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), fresh);
    lengths.insert(lengths.begin() + static_cast<std::ptrdiff_t>(at), c.length);
    EXPECT_EQ(ids_forward(&list), ids);
    EXPECT_EQ(ids_backward(&list), ids);
    std::vector<int32_t> offsets = layout(list);
    if (c.offset < 0) {
      EXPECT_EQ(offsets, appended_layout(lengths));
    } else {
      EXPECT_EQ(offsets[at], c.offset);
    }
    dml_lock(&list);
    uint8_t* r = dml_find(&list, fresh);
    EXPECT_EQ(word(r), c.length);
    EXPECT_EQ(r[c.length - 1], 0xCD);
    dml_unlock(&list);
    dml_free(&list);
  }
}

TEST_F(DmlTest, InsertBeforeCopiesARecordOfTheListAndFailsWithoutChange) {
  std::vector<int32_t> ids = fill(&list_, 3, 30);
  dml_lock(&list_);
  int32_t copy = dml_insert_before(&list_, dml_find(&list_, ids[2]), ids[0]);
  ASSERT_NE(copy, 0);
  EXPECT_EQ(dml_find(&list_, copy)[DML_RECORD_HEADER], 2);
  dml_unlock(&list_);
  EXPECT_EQ(ids_forward(&list_), (std::vector<int32_t>{copy, ids[0], ids[1], ids[2]}));
  Bytes before(list_.block, list_.block + list_.used);
  for (uint32_t nth : {1u, 2u}) {  // the copy of the later records, the growth
    win::global_fail_nth(nth);
    EXPECT_EQ(dml_insert_before(&list_, record(60, 0).data(), ids[1]), 0);
    win::global_fail_nth(0);
    EXPECT_EQ(Bytes(list_.block, list_.block + list_.used), before);
  }
  EXPECT_EQ(dml_insert_before(&list_, record(7, 0).data(), ids[1]), 0);
  EXPECT_EQ(Bytes(list_.block, list_.block + list_.used), before);
}

TEST_F(DmlTest, ReplaceKeepsTheRecordsOffset) {
  // A smaller record at a 64 KB boundary stays there, though it would fit in
  // the span that ends the first segment.
  std::vector<int32_t> ids = fill(&list_, 67, 1000);
  ASSERT_EQ(offset_of(&list_, ids[65]), 0x10000);
  int32_t small = dml_replace(&list_, record(100, 0xCD).data(), ids[65]);
  ASSERT_NE(small, 0);
  EXPECT_EQ(offset_of(&list_, small), 0x10000);
  EXPECT_EQ(offset_of(&list_, ids[66]), 0x10000 + 102);
  EXPECT_EQ(word(list_.block + 65132), -404);
  EXPECT_EQ(list_.used, 0x10000 + 102 + 1002 + 2);
  layout(list_);

  // A record that no longer fits behind the records before it in its
  // segment starts the next one.
  int32_t big = dml_replace(&list_, record(1500, 0xEE).data(), ids[64]);
  ASSERT_NE(big, 0);
  EXPECT_EQ(offset_of(&list_, big), 0x10000);
  EXPECT_EQ(word(list_.block + 64130), -1406);
  EXPECT_EQ(offset_of(&list_, small), 0x10000 + 1502);
  ids[64] = big;
  ids[65] = small;
  EXPECT_EQ(ids_forward(&list_), ids);
  std::vector<int32_t> lengths(64, 1000);
  lengths.insert(lengths.end(), {1500, 100, 1000});
  EXPECT_EQ(layout(list_), appended_layout(lengths));
}

TEST_F(DmlTest, AShrinkingReplaceFillsItsSegmentAsARemovalDoes) {
  std::vector<int32_t> lengths = three_segments();
  std::vector<int32_t> ids = fill_lengths(&list_, lengths);
  ASSERT_EQ(remove_id(&list_, ids[65]), 1);  // the 100-byte record now starts the second segment
  ids.erase(ids.begin() + 65);
  lengths.erase(lengths.begin() + 65);
  // The first record shrinks by 900 bytes: the first segment takes in two
  // records of the second, which takes in the whole third.
  ids[0] = dml_replace(&list_, record(100, 0xCD).data(), ids[0]);
  ASSERT_NE(ids[0], 0);
  lengths[0] = 100;
  EXPECT_EQ(layout(list_), appended_layout(lengths));
  EXPECT_EQ(offset_of(&list_, ids[0]), 2);
  EXPECT_EQ(offset_of(&list_, ids[65]), 64232);  // the 100-byte record
  EXPECT_EQ(word(list_.block + 65336), -200);
  EXPECT_EQ(list_.used, 130770);
  EXPECT_EQ(ids_forward(&list_), ids);
  EXPECT_EQ(ids_backward(&list_), ids);
}

TEST_F(DmlTest, ARecordOfTheListItselfMayBeAddedOrReplaced) {
  dml_lock(&list_);
  std::vector<int32_t> ids = fill(&list_, 65, 1000);  // the next one starts the second segment
  uint8_t* first = dml_first(&list_);
  first[DML_RECORD_HEADER] = 0x77;
  int32_t copy_id = dml_add(&list_, first);
  ASSERT_NE(copy_id, 0);
  EXPECT_EQ(list_.address, list_.block);
  uint8_t* copy = dml_find(&list_, copy_id);
  EXPECT_EQ(copy - list_.address, 0x10000);
  EXPECT_EQ(copy[DML_RECORD_HEADER], 0x77);
  // A bigger second record, copied over the first: the records behind move
  // up while the copy is made.
  int32_t bigger = dml_replace(&list_, record(1200, 0x11).data(), ids[1]);
  int32_t moved_id = dml_replace(&list_, dml_find(&list_, bigger), ids[0]);
  ASSERT_NE(moved_id, 0);
  EXPECT_EQ(id_of(dml_first(&list_)), moved_id);
  EXPECT_EQ(word(dml_first(&list_)), 1200);
  EXPECT_EQ(dml_first(&list_)[1199], 0x11);
  EXPECT_EQ(word(dml_find(&list_, bigger)), 1200);
  EXPECT_EQ(dml_find(&list_, bigger)[1199], 0x11);
  dml_unlock(&list_);
  layout(list_);
}

TEST_F(DmlTest, OutOfMemoryLeavesTheListAsItWas) {
  win::global_fail_nth(1);
  EXPECT_EQ(dml_add(&list_, record(20, 0).data()), 0);
  EXPECT_EQ(list_.block, nullptr);
  EXPECT_EQ(list_.used, 0);
  win::global_fail_nth(2);  // the first block, then its growth
  EXPECT_EQ(dml_add(&list_, record(20, 0).data()), 0);
  EXPECT_EQ(list_.block, nullptr);

  std::vector<int32_t> ids = fill(&list_, 3, 20);
  Bytes before(list_.block, list_.block + list_.used);
  win::global_fail_nth(1);
  EXPECT_EQ(dml_add(&list_, record(20, 0).data()), 0);
  win::global_fail_nth(1);  // the copy of the later records
  EXPECT_EQ(dml_replace(&list_, record(60, 0).data(), ids[0]), 0);
  win::global_fail_nth(2);  // the growth
  EXPECT_EQ(dml_replace(&list_, record(60, 0).data(), ids[0]), 0);
  win::global_fail_nth(1);  // growing the last one needs no copy
  EXPECT_EQ(dml_replace(&list_, record(60, 0).data(), ids[2]), 0);
  win::global_fail_nth(0);
  EXPECT_EQ(Bytes(list_.block, list_.block + list_.used), before);
  EXPECT_EQ(ids_forward(&list_), ids);
}

void group_proc_stub() {}
void other_proc_stub() {}

// A group record: header, 4 bytes of its own, then the nested list header.
constexpr int32_t kNestedAt = DML_RECORD_HEADER + 4;

Bytes group_record(const DmList& members, DmClassProc proc = group_proc_stub) {
  Bytes r = record(kNestedAt + static_cast<int32_t>(sizeof(DmList)), 0, proc);
  std::memcpy(r.data() + kNestedAt, &members, sizeof members);
  return r;
}

// Groups are the records of group_proc_stub; a record of bad_header_stub
// names a header that runs past its end, which the search must not enter.
void bad_header_stub() {}
const uint8_t* group_test(const uint8_t* record) {
  DmClassProc proc;
  std::memcpy(&proc, record + DML_PROC_OFFSET, sizeof proc);
  if (proc == group_proc_stub) return record + kNestedAt;
  if (proc == bad_header_stub) return record + kNestedAt + 2;
  return nullptr;
}

TEST_F(DmlTest, FindNestedSearchesGroupsDepthFirstAndLeavesLocksAsTheyWere) {
  dml_set_group_test(group_test);
  DmList inner, middle;
  dml_init(&inner);
  dml_init(&middle);
  int32_t deep = dml_add(&inner, record(20, 3).data());
  int32_t in_middle = dml_add(&middle, record(20, 2).data());
  int32_t middle_group = dml_add(&middle, group_record(inner).data());
  int32_t plain = dml_add(&list_, record(20, 1).data());
  int32_t outer_group = dml_add(&list_, group_record(middle).data());
  // Same layout, another class: not searched.
  int32_t not_a_group = dml_add(&list_, group_record(inner, other_proc_stub).data());
  dml_add(&list_, group_record(inner, bad_header_stub).data());
  int32_t after = dml_add(&list_, record(20, 4).data());

  dml_lock(&list_);
  EXPECT_EQ(dml_find(&list_, deep), nullptr);
  uint8_t* found = dml_find_nested(&list_, deep);
  EXPECT_EQ(found, inner.block + 2);
  EXPECT_EQ(dml_find_nested(&list_, in_middle), middle.block + 2);
  EXPECT_EQ(dml_find_nested(&list_, plain), dml_find(&list_, plain));
  EXPECT_EQ(dml_find_nested(&list_, after), dml_find(&list_, after));
  EXPECT_EQ(dml_find_nested(&list_, -1), nullptr);
  EXPECT_EQ(list_.lock_count, 1);
  for (int32_t id : {outer_group, not_a_group}) {
    DmList header;
    std::memcpy(&header, dml_find(&list_, id) + kNestedAt, sizeof header);
    EXPECT_EQ(header.lock_count, 0);
    EXPECT_EQ(header.address, nullptr);
  }
  dml_unlock(&list_);
  // The second level: the header of the innermost list, inside the middle
  // list's block.
  dml_lock(&middle);
  DmList second;
  std::memcpy(&second, dml_find(&middle, middle_group) + kNestedAt, sizeof second);
  EXPECT_EQ(second.block, inner.block);
  EXPECT_EQ(second.lock_count, 0);
  EXPECT_EQ(second.address, nullptr);
  dml_unlock(&middle);
  EXPECT_EQ(inner.lock_count, 0);
  dml_set_group_test(nullptr);
  dml_lock(&list_);
  EXPECT_EQ(dml_find_nested(&list_, deep), nullptr);
  dml_unlock(&list_);
  dml_free(&inner);
  dml_free(&middle);
}

TEST_F(DmlTest, IdsRiseAcrossListsAndNeverAreZero) {
  DmList other;
  dml_init(&other);
  std::vector<int32_t> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(dml_add(i % 2 ? &other : &list_, record(20, 0).data()));
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
  int32_t resume = dml_new_id() + 1;
  dml_set_next_id(-1);
  EXPECT_EQ(dml_new_id(), -1);
  EXPECT_EQ(dml_new_id(), 1);
  EXPECT_EQ(dml_add(&other, record(20, 0).data()), 2);
  dml_set_next_id(resume);
  EXPECT_EQ(dml_new_id(), resume);
  dml_free(&other);
}

}  // namespace
