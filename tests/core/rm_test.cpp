/*
 * Checks a store of numbered records kept in one file: loading in both byte orders, writing,
 * committing, the list of released records, and the codes for damaged files. Tests build a file
 * with the pk kit or start a new one, work on it through a numbered slot, and often reopen it to
 * see what reached the disk. Changes last only once rm_commit succeeds; several tests make writes
 * or flushes fail and check that the previous commit is still readable. A loaded or written record
 * stays locked until it is released. The Unpack tests at the end run the compression layer alone,
 * with its own start and stop.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/store/rm_write.h"
#include "core/store/unpack.h"
#include "tests/support/store_folder.h"
#include "tools/piecekit/piecekit.h"
#include "win/kernel/config.h"
#include "win/kernel/dos.h"
#include "win/kernel/dospath.h"
#include "win/kernel/global.h"

namespace {

using pk::Bytes;
using pk::Order;

// A folder mapped as drive C:, the file layer and the store.
class RecordStore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(store_.start("pgn-rm")); }
  void TearDown() override { store_.stop(); }

  std::string host(const std::string& name) const { return store_.host(name); }
  void put(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(pk::save(host(name), bytes));
  }
  // Reads the file from the host's side, past the store, so it shows what the file holds at this
  // moment even while a slot has it open.
  Bytes get(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  FileSpecRoot* spec(const std::string& name) {
    FileSpecRoot* s = nullptr;
    EXPECT_EQ(store_.new_spec(name, &s), 0) << name;
    return s;
  }
  // Also serves for names that do not exist yet, such as NEW.DAT: opened writable, they become new
  // stores.
  int16_t open(const std::string& name, int16_t slot, uint16_t mode) {
    return rm_open({1, 0x20202020u, nullptr, mode, slot, spec(name)});
  }
  // The record's bytes, loaded and released; empty when it cannot be had.
  Bytes load(int16_t slot, int16_t number) {
    RecordId id = rm_make_id(slot, number);
    uint8_t* p = rm_load(id);
    if (!p) return {};
    // The copy has to be made before the release, since a released record may be purged and its
    // block freed. A record of no bytes and one that cannot be loaded look the same to the caller.
    Bytes out(p, p + rm_get_size(slot, number));
    rm_release(id, 0);
    return out;
  }
  int16_t write(int16_t slot, int16_t number, int16_t type, const Bytes& data) {
    MemBlockRef b = mem_dup_bytes(data.data(), static_cast<int32_t>(data.size()));
    RecordId id = rm_make_id(slot, number);
    int16_t rc = rm_write(id, type, b, static_cast<int32_t>(data.size()));
    // A successful rm_write leaves the record locked, so that lock is given back here. The record
    // then joins the released ones and can be purged.
    if (rc == 0) rm_release(id, 0);
    return rc;
  }

  void cut_short_commits(int version);

  pgn_test::StoreFolder store_;
};

// Every sample kind as record kind + 10, with record 1 a world header whose
// node count the per-node tables follow.
std::vector<pk::Record> sample_records(Order order, bool compress) {
  std::vector<pk::Record> out;
  out.push_back({1, 1, pk::sample_record(1, order), compress});
  for (int16_t kind : pk::sample_kinds()) {
    if (pk::display_converts(kind)) continue;  // the display's converters: tests/display
    out.push_back(
        {static_cast<int16_t>(kind + 10), kind, pk::sample_record(kind, order), compress});
  }
  return out;
}

// The expected bytes are the little-endian samples in each of the four rounds, so a big-endian
// file passes only if its records are converted while loading, and a compressed one only if it
// unpacks to the same bytes.
TEST_F(RecordStore, LoadsEveryKindInBothOrdersStoredAndCompressed) {
  for (Order order : {Order::little, Order::big}) {
    for (bool compress : {false, true}) {
      pk::FileOptions options;
      options.order = order;
      options.owner_header = Bytes(16, 0xEE);
      put("S.DAT", pk::write_record_file(options, sample_records(order, compress)).bytes);
      // Tells rm_open where the store starts within the file, behind the 16 bytes of owner header.
      auto at16 = [](int16_t, FileHandle, int32_t* offset, uint32_t, uint32_t*) -> int16_t {
        *offset = 16;
        return 0;
      };
      ASSERT_EQ(rm_open({0, 0x20202020u, at16, 0, 3, spec("S.DAT")}), 0);
      for (const pk::Record& r : sample_records(Order::little, false)) {
        EXPECT_EQ(load(3, r.number), r.data)
            << "kind " << r.type << (order == Order::big ? " big" : " little")
            << (compress ? " compressed" : "");
      }
      EXPECT_EQ(rm_close(3), 0);
    }
  }
}

TEST_F(RecordStore, ReadsOldDirectoriesAndUpgradesAtTheFirstCommit) {
  for (int version : {2, 3, 4}) {
    pk::FileOptions options;
    options.version = version;
    std::vector<pk::Record> records = {
        {1, -1, Bytes{1, 2, 3}}, {7, -1, Bytes(300, 9)}, {-4, -1, Bytes{5}}};
    pk::Layout layout = pk::write_record_file(options, records);
    // The 16-bit word of versions 3 and 4 with bit 0 set, for every entry.
    for (size_t i = 0; version > 2 && i < records.size(); ++i) {
      // Entries of these versions lie 16 bytes apart and the word starts at byte 2 of each. The
      // type and method read back below must come out the same with the bit set.
      layout.bytes[layout.dir_at + 16 * i + 2] |= 1;
    }
    put("OLD.DAT", layout.bytes);
    ASSERT_EQ(open("OLD.DAT", 1, RM_MODE_WRITABLE), 0) << version;
    RecordDirEntry e;
    ASSERT_EQ(rm_find_entry(rm_make_id(1, 7), &e, nullptr), 1);
    EXPECT_EQ(e.type, -1);
    EXPECT_EQ(e.method, 1);
    for (const pk::Record& r : records) EXPECT_EQ(load(1, r.number), r.data) << version;
    // Rewritten at its size, a committed record still gets a new place.
    ASSERT_EQ(write(1, 7, -1, Bytes(300, 9)), 0);
    // The old place still belongs to the last commit. Writing over it, even with bytes of the same
    // length, would damage the file if the next commit never came.
    RecordDirEntry rewritten;
    ASSERT_EQ(rm_find_entry(rm_make_id(1, 7), &rewritten, nullptr), 1);
    EXPECT_NE(rewritten.offset, e.offset) << version;
    ASSERT_EQ(write(1, 8, -1, Bytes{4, 4}), 0);
    ASSERT_EQ(rm_commit(1, 0), 0);
    ASSERT_EQ(rm_close(1), 0);
    Bytes file = get("OLD.DAT");
    // The first commit turns the file into version 5, whatever version it was opened in.
    EXPECT_EQ(le32_get(file.data()), 5u) << version;
    // Directory entries of version 5 are 30 bytes apart, so this header value has to be a multiple
    // of 30.
    EXPECT_EQ(le32_get(file.data() + 12) % 30, 0u);
    ASSERT_EQ(open("OLD.DAT", 1, 0), 0);
    for (const pk::Record& r : records) EXPECT_EQ(load(1, r.number), r.data) << version;
    EXPECT_EQ(load(1, 8), (Bytes{4, 4}));
    rm_close(1);
  }
}

TEST_F(RecordStore, WritesCommitsAndReadsBack) {
  ASSERT_EQ(open("NEW.DAT", 25, RM_MODE_WRITABLE), 0);
  ASSERT_EQ(write(25, 2, 1, Bytes(100, 0)), 0);
  ASSERT_EQ(write(25, 3, 45, Bytes(100, 0)), 0);  // no converter: never compressed
  ASSERT_EQ(write(25, 4, 37, Bytes(2000, 0)), 0);
  Bytes noise(64);
  // As 37 is odd, these 64 values are all different modulo 256, which leaves the compressor no
  // repetition to use.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 37 + 11);
  ASSERT_EQ(write(25, 5, 1, noise), 0);
  ASSERT_EQ(rm_commit(25, 0), 0);
  ASSERT_EQ(rm_close(25), 0);
  ASSERT_EQ(open("NEW.DAT", 25, 0), 0);
  RecordDirEntry e;
  int32_t stored = 0;
  ASSERT_EQ(rm_find_entry(rm_make_id(25, 2), &e, &stored), 1);
  // Method 2 is the compressed form and method 1 the plain one. A hundred zeros shrink, so the
  // stored length falls below 100.
  EXPECT_EQ(e.method, 2);
  EXPECT_LT(stored, 100);
  ASSERT_EQ(rm_find_entry(rm_make_id(25, 3), &e, &stored), 1);
  EXPECT_EQ(e.method, 1);
  ASSERT_EQ(rm_find_entry(rm_make_id(25, 4), &e, &stored), 1);
  EXPECT_EQ(e.method, 2);  // group pages are compressed in slot 25 only
  ASSERT_EQ(rm_find_entry(rm_make_id(25, 5), &e, &stored), 1);
  EXPECT_EQ(e.method, 1);  // no gain
  EXPECT_EQ(stored, 64);
  EXPECT_EQ(load(25, 2), Bytes(100, 0));
  EXPECT_EQ(load(25, 4), Bytes(2000, 0));
  EXPECT_EQ(load(25, 5), noise);
  rm_close(25);

  // The same 2000 zeros of kind 37 as above, now in slot 1, where they are kept plain.
  ASSERT_EQ(open("ONE.DAT", 1, RM_MODE_WRITABLE), 0);
  ASSERT_EQ(write(1, 4, 37, Bytes(2000, 0)), 0);
  ASSERT_EQ(rm_find_entry(rm_make_id(1, 4), &e, nullptr), 1);
  EXPECT_EQ(e.method, 1);
}

TEST_F(RecordStore, CloseWithoutCommitLeavesTheFileAsItWas) {
  put("KEEP.DAT", pk::write_record_file({}, {{2, 1, Bytes{1, 2, 3, 4, 5}}}).bytes);
  // Dating the file two days back makes the check on its time meaningful: a time left by the
  // writes below would be far off the old one.
  std::filesystem::last_write_time(
      host("KEEP.DAT"), std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  Bytes before = get("KEEP.DAT");
  auto time_before = std::filesystem::last_write_time(host("KEEP.DAT"));
  ASSERT_EQ(open("KEEP.DAT", 1, RM_MODE_WRITABLE), 0);
  // Three kinds of change are left uncommitted: a record rewritten with a larger size, a new one,
  // and a deletion. The close has to undo the traces of all three, so the file must match byte for
  // byte.
  ASSERT_EQ(write(1, 2, 1, Bytes(5000, 7)), 0);
  ASSERT_EQ(write(1, 9, 1, Bytes(3000, 8)), 0);
  rm_delete(rm_make_id(1, 2));
  EXPECT_EQ(rm_close(1), 0);
  EXPECT_EQ(get("KEEP.DAT"), before);
  // DOS file times move in steps of two seconds, so a time that was given back may differ a little
  // from the one read before.
  auto drift = std::filesystem::last_write_time(host("KEEP.DAT")) - time_before;
  EXPECT_LT(std::chrono::abs(drift), std::chrono::seconds(3));
}

// After a commit, closing gives back the committed length, date and time
// (not those of the opening, nor of later writes).
TEST_F(RecordStore, CloseAfterACommitLeavesTheCommit) {
  put("KC.DAT", pk::write_record_file({}, {{2, 45, Bytes(40, 1)}}).bytes);
  const auto now = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(host("KC.DAT"), now - std::chrono::hours(48));
  // In this mode a write reaches the file straight away instead of waiting for the commit, so
  // there is something for the close to undo.
  ASSERT_EQ(open("KC.DAT", 1, RM_MODE_WRITABLE | RM_MODE_WRITE_AT_ONCE), 0);
  // Rewritten in a new place: the commit frees the first one.
  ASSERT_EQ(write(1, 2, 45, Bytes(40, 2)), 0);
  ASSERT_EQ(rm_commit(1, 0), 0);
  const size_t committed = get("KC.DAT").size();
  const auto committed_time = std::filesystem::last_write_time(host("KC.DAT"));
  // The commit sets a fresh time, so the date of two days ago must be gone.
  EXPECT_LT(std::chrono::abs(committed_time - now), std::chrono::hours(1));
  // A later write at once into the freed place, which leaves the length as
  // it is: the file's time, set a day on as a later write would leave it,
  // is all the close has to give back.
  ASSERT_EQ(write(1, 2, 45, Bytes(40, 3)), 0);
  ASSERT_EQ(get("KC.DAT").size(), committed);
  std::filesystem::last_write_time(host("KC.DAT"), now + std::chrono::hours(24));
  EXPECT_EQ(rm_close(1), 0);
  EXPECT_EQ(get("KC.DAT").size(), committed);
  auto drift = std::filesystem::last_write_time(host("KC.DAT")) - committed_time;
  EXPECT_LT(std::chrono::abs(drift), std::chrono::seconds(2));
  ASSERT_EQ(open("KC.DAT", 1, 0), 0);
  // The bytes of value 3 went into the place that the commit had freed, so the committed bytes of
  // value 2 were not touched.
  EXPECT_EQ(load(1, 2), Bytes(40, 2));
  rm_close(1);
  // Later writes that grow the file: the close cuts it back to the commit.
  ASSERT_EQ(open("KC.DAT", 1, RM_MODE_WRITABLE | RM_MODE_WRITE_AT_ONCE), 0);
  ASSERT_EQ(write(1, 4, 45, Bytes(9000, 4)), 0);
  // Forty more records make the directory longer too, not only the data.
  for (int16_t k = 20; k < 60; ++k) ASSERT_EQ(write(1, k, 45, Bytes(10, 7)), 0);
  EXPECT_EQ(rm_close(1), 0);
  EXPECT_EQ(get("KC.DAT").size(), committed);
  ASSERT_EQ(open("KC.DAT", 1, 0), 0);
  EXPECT_EQ(load(1, 2), Bytes(40, 2));
  // Record 4 was written to the file but not committed, so after reopening it does not exist.
  EXPECT_EQ(load(1, 4), Bytes{});
}

TEST_F(RecordStore, RewritingBetweenCommitsReusesItsNewPlaceAndSparesTheCommittedOne) {
  put("RW.DAT", pk::write_record_file({}, {{2, 45, Bytes(40, 1)}}).bytes);
  ASSERT_EQ(open("RW.DAT", 1, RM_MODE_WRITABLE), 0);
  RecordDirEntry committed, first, second;
  rm_find_entry(rm_make_id(1, 2), &committed, nullptr);
  ASSERT_EQ(write(1, 2, 45, Bytes(40, 2)), 0);
  rm_find_entry(rm_make_id(1, 2), &first, nullptr);
  ASSERT_EQ(write(1, 2, 45, Bytes(40, 3)), 0);
  rm_find_entry(rm_make_id(1, 2), &second, nullptr);
  // The first rewrite has to move away from the committed bytes. The second has no commit to
  // protect in its place and can use the same offset again.
  EXPECT_NE(first.offset, committed.offset);
  EXPECT_EQ(second.offset, first.offset);
  // Deleting a record placed since the commit frees its space at once.
  rm_delete(rm_make_id(1, 2));
  ASSERT_EQ(write(1, 3, 45, Bytes(40, 4)), 0);
  RecordDirEntry third;
  rm_find_entry(rm_make_id(1, 3), &third, nullptr);
  // The new record has the same 40 bytes of length as the deleted one and lands exactly where that
  // one was.
  EXPECT_EQ(third.offset, first.offset);
}

// With the file layer stopping at the n-th write of a commit, for every n,
// the file on disk is the last commit, whatever the version it was written in.
TEST_F(RecordStore, ACommitCutShortLeavesTheLastCommit) {
  // The old versions matter here because their first commit also rewrites the file as version 5,
  // and a failure in the middle of that must leave the old form readable.
  for (int version : {5, 2, 3, 4}) {
    SCOPED_TRACE(version);
    cut_short_commits(version);
  }
}

// Makes the same commit again and again with the writes failing from the n-th on, for n = 1, 2, 3
// and so forth, until one gets through. Each round starts from a fresh copy of BASE.DAT, so no
// round sees what an earlier one left behind.
void RecordStore::cut_short_commits(int version) {
  std::vector<pk::Record> base = {
      {2, 1, Bytes(500, 1)}, {3, 45, Bytes{1, 2, 3}}, {4, 1, Bytes(70, 4)}};
  pk::FileOptions options;
  options.version = version;
  put("BASE.DAT", pk::write_record_file(options, base).bytes);
  for (int n = 1;; ++n) {
    std::filesystem::copy_file(host("BASE.DAT"), host("C.DAT"),
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(open("C.DAT", 1, RM_MODE_WRITABLE), 0);
    ASSERT_EQ(write(1, 2, 1, Bytes(800, 5)), 0);
    ASSERT_EQ(write(1, 9, 1, Bytes(100, 6)), 0);
    for (int16_t k = 20; k < 60; ++k)
      ASSERT_EQ(write(1, k, 45, Bytes(10, 7)), 0);  // a larger directory
    rm_delete(rm_make_id(1, 3));
    // Set only around the commit, so that n counts the commit's own writes and not those made
    // before it. A value of 0 turns the failures off again.
    fs_test_fail_writes_from(n);
    int16_t rc = rm_commit(1, 0);
    fs_test_fail_writes_from(0);
    if (rc == 0) {
      // The first n that succeeds is one more than the number of writes in the commit, so this
      // asks for at least three. A success at n = 1 would mean that the failures never took
      // effect.
      ASSERT_GT(n, 3);
      rm_close(1);
      ASSERT_EQ(open("C.DAT", 2, 0), 0);
      EXPECT_EQ(load(2, 2), Bytes(800, 5));
      EXPECT_EQ(load(2, 3), Bytes{});
      EXPECT_EQ(load(2, 59), Bytes(10, 7));
      rm_close(2);
      break;
    }
    // The copy has to be taken before rm_close, as that may still put the file in order. CRASH.DAT
    // is the file as a crash would leave it, C.DAT the file after a regular close.
    std::filesystem::copy_file(host("C.DAT"), host("CRASH.DAT"),
                               std::filesystem::copy_options::overwrite_existing);
    rm_close(1);
    for (const char* name : {"CRASH.DAT", "C.DAT"}) {
      ASSERT_EQ(open(name, 2, 0), 0) << name << " after write " << n;
      for (const pk::Record& r : base) EXPECT_EQ(load(2, r.number), r.data) << name << " " << n;
      // Record 9 was new in the failed commit, so it must not show up.
      EXPECT_EQ(load(2, 9), Bytes{});
      rm_close(2);
    }
  }
}

// The `nth` step of `kind` (from 1) of the DOS layer fails with `error`.
class FailStepOf {
 public:
  // The hook receives the address of this object, which is why copying is deleted. The object has
  // to stay alive while steps are to fail; its destructor takes the hook away.
  FailStepOf(win::DosStep kind, int nth, int error) : kind_(kind), nth_(nth), error_(error) {
    win::dos_set_step_hook(hook, this);
  }
  ~FailStepOf() { win::dos_set_step_hook(nullptr, nullptr); }
  FailStepOf(const FailStepOf&) = delete;
  FailStepOf& operator=(const FailStepOf&) = delete;

 private:
  static int hook(win::DosStep step, void* self) {
    auto* f = static_cast<FailStepOf*>(self);
    // The && keeps steps of other kinds from being counted. The count runs on past nth_, so one
    // object fails one step, and an answer of 0 lets the step go ahead.
    return step == f->kind_ && ++f->seen_ == f->nth_ ? f->error_ : 0;
  }
  win::DosStep kind_;
  int nth_, error_, seen_ = 0;
};

// Everything a commit's header refers to is flushed before the header is
// written: a flush that fails (a full disk, an I/O error) ends the commit
// there, with its error, and the file keeps its last commit; the commit can
// be made again.
TEST_F(RecordStore, ACommitWhoseFlushFailsStopsBeforeItsHeader) {
  put("F.DAT", pk::write_record_file({}, {{2, 45, Bytes(40, 1)}}).bytes);
  ASSERT_EQ(open("F.DAT", 1, RM_MODE_WRITABLE), 0);
  ASSERT_EQ(write(1, 2, 45, Bytes(40, 2)), 0);
  ASSERT_EQ(write(1, 3, 45, Bytes(40, 3)), 0);
  auto header_of = [&] {
    Bytes file = get("F.DAT");
    // The header is the first 74 bytes. While they are unchanged, the file still refers to the
    // data of its last commit.
    return Bytes(file.begin(), file.begin() + 74);
  };
  const Bytes header = header_of();
  // A full disk is answered with 28 and an I/O error with 13. The second round commits again after
  // the failure of the first, so it also shows that a failed commit can be repeated.
  for (auto [error, answer] : {std::pair{ENOSPC, 28}, std::pair{EIO, 13}}) {
    // Created anew in each round, so its count starts from the first flush of that round's commit.
    FailStepOf fail(win::DosStep::kFlush, 1, error);
    EXPECT_EQ(rm_commit(1, 0), answer) << error;
    EXPECT_EQ(header_of(), header) << error;
  }
  // What a crash now would leave: the last commit.
  std::filesystem::copy_file(host("F.DAT"), host("CRASH.DAT"));
  ASSERT_EQ(open("CRASH.DAT", 2, 0), 0);
  // The committed bytes are of value 1; those of value 2 were written but no header refers to them
  // yet.
  EXPECT_EQ(load(2, 2), Bytes(40, 1));
  EXPECT_EQ(load(2, 3), Bytes{});
  rm_close(2);
  // The flush after the header failing: the commit may not be on the disk.
  {
    // Here the first flush passes and the header is written, and the second flush, the one after
    // it, fails.
    FailStepOf fail(win::DosStep::kFlush, 2, EIO);
    EXPECT_EQ(rm_commit(1, 0), 13);
  }
  EXPECT_EQ(rm_commit(1, 0), 0);
  {
    FailStepOf fail(win::DosStep::kClose, 1, EIO);  // the close answers too
    EXPECT_EQ(rm_close(1), 13);
  }
  // The error of the close did not cost any data: the commit before it had succeeded, and both
  // records are there.
  ASSERT_EQ(open("F.DAT", 2, 0), 0);
  EXPECT_EQ(load(2, 2), Bytes(40, 2));
  EXPECT_EQ(load(2, 3), Bytes(40, 3));
}

// The bytes are changed after rm_write but before the release, in the very block the store was
// given. The commit must therefore measure the stored form again instead of trusting the size
// found at the write.
TEST_F(RecordStore, AStoredFormGrownSinceItsWriteIsPlacedAgainAtCommit) {
  ASSERT_EQ(open("GROW.DAT", 1, RM_MODE_WRITABLE), 0);
  RecordId a = rm_make_id(1, 2);
  MemBlockRef block = mem_alloc(400, MEM_MOVABLE | MEM_ZEROINIT);
  ASSERT_EQ(rm_write(a, 1, block, 400), 0);  // zeros: a small stored form
  ASSERT_EQ(write(1, 3, 1, Bytes(400, 0)), 0);
  // These values compress far less well than the zeros did, so the form placed earlier is now too
  // small. Record 3, written after it, would show if the larger form ran over its place.
  for (int i = 0; i < 400; ++i) block[i] = static_cast<uint8_t>(i * 131 + 7);
  Bytes changed(block, block + 400);
  // The lock from rm_write is held up to here, so the block stays in place while it is being
  // changed.
  rm_release(a, 0);
  ASSERT_EQ(rm_commit(1, 0), 0);
  rm_close(1);
  ASSERT_EQ(open("GROW.DAT", 1, 0), 0);
  EXPECT_EQ(load(1, 2), changed);
  EXPECT_EQ(load(1, 3), Bytes(400, 0));
}

TEST_F(RecordStore, LocksAndTakes) {
  put("L.DAT", pk::write_record_file({}, {{2, 1, Bytes{1, 2, 3}}, {3, 1, Bytes{4}}}).bytes);
  ASSERT_EQ(open("L.DAT", 1, 0), 0);
  RecordId id = rm_make_id(1, 2);
  uint8_t* p = rm_load(id);
  ASSERT_NE(p, nullptr);
  // A second load answers with the same block and adds a lock, so two locks are held now.
  EXPECT_EQ(rm_load(id), p);
  EXPECT_EQ(rm_lock_count(id), 2);
  EXPECT_EQ(rm_get_loaded(id), p);
  RecordRef ref;
  rm_ref_init_any(&ref, id);
  EXPECT_EQ(rm_ref_get_loaded(&ref), p);  // and the twins that take a ref
  EXPECT_EQ(rm_ref_is_available(&ref), 1);
  EXPECT_EQ(rm_ref_find_entry(&ref, nullptr, nullptr), 1);
  // With 1 as the second argument one call drops both locks.
  rm_release(id, 1);
  EXPECT_EQ(rm_lock_count(id), 0);
  // This call answers for locked records only, even though a released record may still be in
  // memory.
  EXPECT_EQ(rm_get_loaded(id), nullptr);
  EXPECT_EQ(rm_ref_replace_loaded(&ref, p), 0);  // unlocked
  // Locked twice (once here, once by the take): a copy, one lock left.
  rm_load(id);
  uint8_t* copy = rm_take(id);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Bytes(copy, copy + 3), (Bytes{1, 2, 3}));
  // The take gave back its own lock and left the one from the load, so the store's block is still
  // in use and the caller gets a copy to free.
  EXPECT_EQ(rm_lock_count(id), 1);
  mem_free(copy);
  rm_release(id, 1);
  // Clean and loaded only by the take: the store's own block.
  uint8_t* own = rm_take(rm_make_id(1, 3));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own[0], 4);
  EXPECT_EQ(rm_lock_count(rm_make_id(1, 3)), 0);
  // The block has changed hands: the store no longer counts the record as being in memory, and
  // freeing it is now up to the caller.
  EXPECT_EQ(rm_is_available(rm_make_id(1, 3)), 0);
  mem_free(own);
}

TEST_F(RecordStore, PurgesTheLeastRecentlyUsedAndNeverALockedRecord) {
  std::vector<pk::Record> records;
  for (int16_t n = 1; n <= 12; ++n)
    records.push_back({n, 45, Bytes(1000, static_cast<uint8_t>(n))});
  put("P.DAT", pk::write_record_file({}, records).bytes);
  ASSERT_EQ(open("P.DAT", 1, 0), 0);
  EXPECT_EQ(rm_get_lru_limit(), 500);
  // This lock is held almost to the end, so that every purge below meets a record it must not
  // touch.
  uint8_t* locked = rm_load(rm_make_id(1, 1));
  ASSERT_NE(locked, nullptr);
  for (int16_t n = 2; n <= 6; ++n) load(1, n);  // released: 2 oldest .. 6 newest
  // Both figures leave out the locked record: six records of 1000 bytes are loaded, and the five
  // released ones are counted.
  EXPECT_EQ(rm_lru_count(), 5);
  EXPECT_EQ(rm_loaded_bytes(), 5000u);
  // A budget that leaves room for four records: loading one more purges
  // the oldest unlocked ones, never the locked record 1.
  mem_ceiling = rm_memory_in_use() - 1000;
  load(1, 7);
  EXPECT_EQ(rm_is_available(rm_make_id(1, 1)), 1);
  EXPECT_EQ(rm_is_available(rm_make_id(1, 2)), 0);
  EXPECT_EQ(rm_is_available(rm_make_id(1, 6)), 1);
  EXPECT_EQ(rm_is_available(rm_make_id(1, 7)), 1);
  // The ceiling is a global variable. It is raised again so that the checks below depend on the
  // limit alone.
  mem_ceiling = 0x3FFFFFFF;

  // The limit: at most limit + 1 released records stay.
  rm_set_lru_limit(2);
  // Lowering the limit purges at once, from the oldest end, until two records are left.
  EXPECT_EQ(rm_lru_count(), 2);
  for (int16_t n = 8; n <= 12; ++n) load(1, n);
  // The list is cut to the limit before a newly released record joins it, so it settles at 2 + 1 =
  // 3: records 10, 11 and 12.
  EXPECT_EQ(rm_lru_count(), 3);
  EXPECT_EQ(rm_is_available(rm_make_id(1, 10)), 1);
  EXPECT_EQ(rm_is_available(rm_make_id(1, 9)), 0);
  // Values out of range are not refused but moved to the nearest end, 1000 above and 0 below.
  rm_set_lru_limit(2000);
  EXPECT_EQ(rm_get_lru_limit(), 1000);
  rm_set_lru_limit(-5);
  EXPECT_EQ(rm_get_lru_limit(), 0);
  EXPECT_EQ(rm_lru_count(), 0);
  load(1, 3);
  EXPECT_EQ(rm_lru_count(), 1);  // the last one released stays until the next
  // Record 1 is still locked, so neither the low ceiling nor the limit of 0 has removed it.
  EXPECT_EQ(rm_is_available(rm_make_id(1, 1)), 1);
  rm_release(rm_make_id(1, 1), 1);  // joining the list drops record 3
  EXPECT_EQ(rm_is_available(rm_make_id(1, 3)), 0);
  EXPECT_EQ(rm_purge_all(), 1);
}

// A budget passed by one byte asks the purge for half of it, that is for
// no limit: every released record goes.
TEST_F(RecordStore, ABudgetPassedByOneBytePurgesEveryReleasedRecord) {
  std::vector<pk::Record> records;
  for (int16_t n = 1; n <= 4; ++n) records.push_back({n, 45, Bytes(1000, 1)});
  put("B.DAT", pk::write_record_file({}, records).bytes);
  ASSERT_EQ(open("B.DAT", 1, 0), 0);
  for (int16_t n = 1; n <= 3; ++n) load(1, n);
  ASSERT_EQ(rm_lru_count(), 3);
  // Record 4 needs 1000 bytes more, which is one byte above this ceiling. Half of 1 in whole
  // numbers is 0, and the purge takes 0 as no limit.
  mem_ceiling = rm_memory_in_use() + 1000 - 1;
  load(1, 4);
  EXPECT_EQ(rm_lru_count(), 1);  // record 4 alone
  EXPECT_EQ(rm_is_available(rm_make_id(1, 3)), 0);
}

// With every table entry locked, neither a load nor a write finds room.
TEST_F(RecordStore, AFullTableAnswersNoMemory) {
  std::vector<pk::Record> records;
  for (int16_t n = 1; n <= 5030; ++n) records.push_back({n, 45, Bytes{1}});
  put("F.DAT", pk::write_record_file({}, records).bytes);
  ASSERT_EQ(open("F.DAT", 1, RM_MODE_WRITABLE), 0);
  int16_t n = 1;
  while (n <= 5030 && rm_load(rm_make_id(1, n))) ++n;
  // The table has 1024 head entries and 4000 further ones, 5024 in all, so record 5025 is the
  // first that cannot be loaded.
  EXPECT_EQ(n, 1 + 1024 + 4000);
  EXPECT_EQ(rm_get_error(), ERR_NO_MEMORY);
  // Record 5030 is not in memory, so writing it would need an entry of its own as well.
  EXPECT_EQ(write(1, 5030, 45, Bytes{2}), ERR_NO_MEMORY);
  for (int16_t k = 1; k < n; ++k) rm_release(rm_make_id(1, k), 1);
}

// The numbers 1, 1025 and -1023 are equal modulo 1024, the number of head entries. Records meeting
// in one entry must be told apart by their full id, and so must records of different slots.
TEST_F(RecordStore, SharedHeadEntriesAndNegativeNumbers) {
  std::vector<pk::Record> records = {{1, 45, Bytes{1}},
                                     {1025, 45, Bytes{2}},
                                     {-1023, 45, Bytes{3}},
                                     {-5, 45, Bytes{4}},
                                     {-32768, 45, Bytes{5}}};
  put("H.DAT", pk::write_record_file({}, records).bytes);
  ASSERT_EQ(open("H.DAT", 1, 0), 0);
  put("H2.DAT", pk::write_record_file({}, {{961, 45, Bytes{6}}}).bytes);
  ASSERT_EQ(open("H2.DAT", 2, 0), 0);
  std::vector<uint8_t*> held;
  for (const pk::Record& r : records) held.push_back(rm_load(rm_make_id(1, r.number)));
  held.push_back(rm_load(rm_make_id(2, 961)));
  for (size_t i = 0; i < records.size(); ++i) {
    ASSERT_NE(held[i], nullptr);
    // Compared only once everything is loaded, so a record that took the place of another would
    // show.
    EXPECT_EQ(held[i][0], records[i].data[0]);
  }
  EXPECT_EQ(held.back()[0], 6);
  // Taking one record out of a shared entry must leave the others reachable, at the addresses they
  // had before.
  rm_release(rm_make_id(1, 1), 1);
  EXPECT_EQ(rm_purge_record(rm_make_id(1, 1)), 1);
  EXPECT_EQ(rm_get_loaded(rm_make_id(1, 1025)), held[1]);
  EXPECT_EQ(rm_get_loaded(rm_make_id(2, 961)), held.back());
}

TEST_F(RecordStore, FreeNumbersAndDirectorySearch) {
  ASSERT_EQ(open("N.DAT", 1, RM_MODE_WRITABLE), 0);
  for (int16_t n : {5, 6, 7, -3, -4}) ASSERT_EQ(write(1, n, 45, Bytes{1}), 0);
  // The search starts at the given number and moves away from zero: 5, 6 and 7 are taken, so the
  // answer is 8, and from -3 it goes down to -5. A number that is free is its own answer. Zero,
  // and a slot with no store, give 0.
  EXPECT_EQ(rm_free_number(1, 5), 8);
  EXPECT_EQ(rm_free_number(1, -3), -5);
  EXPECT_EQ(rm_free_number(1, 4), 4);
  EXPECT_EQ(rm_free_number(1, 0), 0);
  EXPECT_EQ(rm_free_number(9, 5), 0);
  RecordRef ref;
  EXPECT_EQ(rm_ref_init_new(1, 45, &ref), 0);
  // A new record gets number 2 here although 1 is free as well, so the search for new numbers does
  // not begin at 1.
  EXPECT_EQ(rm_id_number(ref.id), 2);
  EXPECT_EQ(rm_ref_init_new(0, 45, &ref), ERR_GENERAL);
  rm_ref_init(&ref, 45, rm_make_id(1, 6));
  // The search starts from the 6 held in the ref and passes 7, which is taken.
  EXPECT_EQ(rm_ref_new(&ref), 8);
  rm_close(1);

  // A thousand entries in a row, each looked up by its number, cover both ends of the directory.
  // The number just past the last must not be found.
  std::vector<pk::Record> many;
  for (int16_t n = 1; n <= 1000; ++n) many.push_back({n, 45, {}});
  put("M.DAT", pk::write_record_file({}, many).bytes);
  ASSERT_EQ(open("M.DAT", 1, 0), 0);
  for (int16_t n = 1; n <= 1000; ++n)
    ASSERT_EQ(rm_find_entry(rm_make_id(1, n), nullptr, nullptr), 1);
  EXPECT_EQ(rm_find_entry(rm_make_id(1, 1001), nullptr, nullptr), 0);
}

TEST_F(RecordStore, EmptyFilesBecomeNewStoresOnlyWhenWritable) {
  put("E.DAT", {});
  // Without the right to write, an empty file has no header to read and counts as damaged.
  EXPECT_EQ(open("E.DAT", 1, 0), ERR_FILE_DAMAGED);
  ASSERT_EQ(open("E.DAT", 1, RM_MODE_WRITABLE), 0);
  // Opening it writable gives it the form of a store at once, before any record is written, and
  // its length is a multiple of 4096.
  EXPECT_EQ(get("E.DAT").size() % 4096, 0u);
  ASSERT_EQ(write(1, 2, 1, Bytes{9, 8}), 0);
  ASSERT_EQ(rm_commit(1, 0), 0);
  rm_close(1);
  ASSERT_EQ(open("E.DAT", 1, 0), 0);
  EXPECT_EQ(load(1, 2), (Bytes{9, 8}));
}

TEST_F(RecordStore, CopiesIntoAFreshFile) {
  put("SRC.DAT", pk::write_record_file({}, {{2, 1, Bytes(300, 3)}, {3, 45, Bytes{1}}}).bytes);
  ASSERT_EQ(open("SRC.DAT", 1, RM_MODE_WRITABLE), 0);
  // This record is not committed in SRC.DAT, yet the copy has to contain it.
  ASSERT_EQ(write(1, 4, 1, Bytes(50, 4)), 0);
  ASSERT_EQ(fs_create(spec("DST.DAT")), 0);
  FileHandle dest = fs_open(spec("DST.DAT"), FS_OPEN_READWRITE);
  ASSERT_NE(dest, 0u);
  ASSERT_EQ(rm_copy_file(1, dest, 1), 0);
  // With 1 as the last argument the slot goes on with the copy. The handle now belongs to the
  // slot, so the test does not close it itself.
  EXPECT_EQ(rm_get_file_handle(1), dest);
  rm_close(1);
  ASSERT_EQ(open("DST.DAT", 1, 0), 0);
  EXPECT_EQ(load(1, 2), Bytes(300, 3));
  EXPECT_EQ(load(1, 3), Bytes{1});
  EXPECT_EQ(load(1, 4), Bytes(50, 4));
}

// After a copy that the slot goes on with, a commit cut short leaves the copy.
TEST_F(RecordStore, ACommitAfterACopyNeverWritesOverTheCopy) {
  put("SRC.DAT", pk::write_record_file({}, {{2, 1, Bytes(300, 3)}}).bytes);
  // As with the commits cut short above, n grows until a commit gets through. Each round makes the
  // copy afresh, so a failed commit of one round cannot affect the next.
  for (int n = 1;; ++n) {
    ASSERT_EQ(open("SRC.DAT", 1, RM_MODE_WRITABLE), 0);
    RecordId dirty = rm_make_id(1, 4);
    ASSERT_EQ(write(1, 4, 45, Bytes(50, 4)), 0);
    std::filesystem::remove(host("DST.DAT"));
    ASSERT_EQ(fs_create(spec("DST.DAT")), 0);
    FileHandle dest = fs_open(spec("DST.DAT"), FS_OPEN_READWRITE);
    ASSERT_EQ(rm_copy_file(1, dest, 1), 0);
    uint8_t* p = rm_load(dirty);  // still dirty: changed after the copy
    ASSERT_NE(p, nullptr);
    // Changed in place, with no second rm_write. The commit has to pick it up because the record
    // still counts as changed.
    p[0] = 99;
    rm_release(dirty, 0);
    ASSERT_EQ(write(1, 5, 45, Bytes(20, 5)), 0);
    fs_test_fail_writes_from(n);
    int16_t rc = rm_commit(1, 0);
    fs_test_fail_writes_from(0);
    rm_close(1);
    ASSERT_EQ(open("DST.DAT", 2, 0), 0) << n;
    EXPECT_EQ(load(2, 2), Bytes(300, 3)) << n;
    Bytes changed(50, 4);
    changed[0] = 99;
    // After a failure the file must hold the copy as it was made: record 4 with its old first byte
    // and no record 5. After a success both changes are there, and nothing in between is accepted.
    EXPECT_EQ(load(2, 4), rc ? Bytes(50, 4) : changed) << n;
    EXPECT_EQ(load(2, 5), rc ? Bytes{} : Bytes(20, 5)) << n;
    rm_close(2);
    if (rc == 0) break;
  }
}

// A record in memory keeps its bytes when space is reserved for it; a
// reservation that cannot be had changes nothing.
TEST_F(RecordStore, ReservesSpaceInWholeClusters) {
  put("R.DAT", pk::write_record_file({}, {{2, -1, Bytes{1, 2, 3}}}).bytes);
  ASSERT_EQ(open("R.DAT", 1, RM_MODE_WRITABLE), 0);
  RecordRef ref;
  rm_ref_init(&ref, 45, rm_make_id(1, 2));
  ASSERT_NE(rm_ref_load(&ref), nullptr);
  RecordDirEntry before, after;
  ASSERT_EQ(rm_find_entry(ref.id, &before, nullptr), 1);
  rm_ref_init(&ref, 45, rm_make_id(1, 2));
  // This size is close to the largest signed 32-bit number, so the space cannot be had. The answer
  // is 0, with the reason in rm_get_error.
  EXPECT_EQ(rm_ref_resize(&ref, 0x7FFFFFF0), 0);
  EXPECT_EQ(rm_get_error(), FS_ERR_FULL);
  ASSERT_EQ(rm_find_entry(ref.id, &after, nullptr), 1);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);  // still of type -1
  struct Case {
    int16_t number;
    int32_t size;
  };
  // Record 2 exists with three bytes, record 3 does not exist yet. Both get an entry with the new
  // size, and the file must already be long enough for it: 9000 bytes take at least three clusters
  // of 4096.
  for (Case c : {Case{2, 5000}, Case{3, 9000}}) {
    rm_ref_init(&ref, 45, rm_make_id(1, c.number));
    ASSERT_EQ(rm_ref_resize(&ref, c.size), 1) << c.number;
    ASSERT_EQ(rm_find_entry(ref.id, &after, nullptr), 1);
    EXPECT_EQ(after.size, c.size);
    EXPECT_EQ(get("R.DAT").size() % 4096, 0u);
    EXPECT_GE(static_cast<int64_t>(get("R.DAT").size()), int64_t{after.offset} + c.size);
  }
  uint8_t* own = rm_take(rm_make_id(1, 2));  // the three bytes it has, no more
  ASSERT_NE(own, nullptr);
  // The reservation changed the entry to 5000 bytes but not the block in memory, which was loaded
  // with three.
  EXPECT_EQ(mem_size(own), 3);
  mem_free(own);
  ASSERT_EQ(write(1, 2, 45, Bytes(5000, 2)), 0);
  ASSERT_EQ(rm_commit(1, 0), 0);
  rm_close(1);
  ASSERT_EQ(open("R.DAT", 1, 0), 0);
  EXPECT_EQ(load(1, 2), Bytes(5000, 2));
}

TEST_F(RecordStore, IndexedDirectoriesNeverChange) {
  pk::FileOptions o;
  o.indexed = true;
  put("I.DAT", pk::write_record_file(o, {{1, 45, Bytes{1}}, {2, 45, Bytes{2}}}).bytes);
  // The file opens writable, but a write or a resize, which would change an entry, is refused and
  // must leave that entry byte for byte as it was.
  ASSERT_EQ(open("I.DAT", 1, RM_MODE_WRITABLE), 0);
  RecordDirEntry e, now;
  ASSERT_EQ(rm_find_entry(rm_make_id(1, 2), &e, nullptr), 1);
  EXPECT_EQ(write(1, 2, 45, Bytes{7}), ERR_FIXED_INDEX);
  RecordRef ref;
  rm_ref_init(&ref, 45, rm_make_id(1, 2));
  EXPECT_EQ(rm_ref_resize(&ref, 100), 0);
  EXPECT_EQ(rm_get_error(), ERR_FIXED_INDEX);
  ASSERT_EQ(rm_find_entry(rm_make_id(1, 2), &now, nullptr), 1);
  EXPECT_EQ(std::memcmp(&e, &now, sizeof e), 0);
  EXPECT_EQ(load(1, 2), Bytes{2});
  RecordDirEntry same = e;
  same.number = 77;  // the number comes from the id
  // Putting back an entry with nothing changed is accepted, and the different number does not
  // count as a change. An offset that differs by 1 does.
  EXPECT_EQ(rm_dir_put(rm_make_id(1, 2), &same), 0);
  same.offset += 1;
  EXPECT_EQ(rm_dir_put(rm_make_id(1, 2), &same), ERR_FIXED_INDEX);
}

// A store held in a memory file places records in any order.
TEST_F(RecordStore, CommitsIntoAMemoryFile) {
  // The memory file starts as a block of no bytes and grows with the commit.
  FileSpecRoot* m = fsp_memory_new(mem_alloc(0, MEM_MOVABLE), 0, 0);
  ASSERT_NE(m, nullptr);
  store_.keep(m);
  ASSERT_EQ(rm_open({1, 0x20202020u, nullptr, RM_MODE_WRITABLE, 22, m}), 0);
  for (int16_t n = 1; n <= 5; ++n) {
    ASSERT_EQ(write(22, n, 45, Bytes(3000, static_cast<uint8_t>(n))), 0);
  }
  ASSERT_EQ(rm_commit(22, 0), 0);
  ASSERT_EQ(rm_close(22), 0);
  // The slot was closed in between, so the records now come out of the memory file itself and not
  // from blocks left over in the store.
  ASSERT_EQ(rm_open({0, 0x20202020u, nullptr, 0, 22, m}), 0);
  for (int16_t n = 1; n <= 5; ++n) EXPECT_EQ(load(22, n), Bytes(3000, static_cast<uint8_t>(n)));
  rm_close(22);
  MemBlockRef block = nullptr;
  int32_t length = 0, capacity = 0;
  // The block may have been replaced while the file grew, so it is asked for again instead of
  // using the one passed in at the start.
  fsp_get_memory(m, &block, &length, &capacity);
  mem_free(block);
  // Takes the freed block out of the spec, so that nothing done with the spec later can reach it.
  fsp_set_memory(m, nullptr, 0, 0);
}

TEST_F(RecordStore, ACopyOfAStoreWithoutFileCannotTakeItsPlace) {
  // Opened without a file spec, the store exists in memory only and has no file that the copy
  // could replace.
  ASSERT_EQ(rm_open({1, 0x20202020u, nullptr, RM_MODE_WRITABLE, 22, nullptr}), 0);
  ASSERT_EQ(write(22, 2, 45, Bytes{1}), 0);
  ASSERT_EQ(fs_create(spec("TO.DAT")), 0);
  FileHandle dest = fs_open(spec("TO.DAT"), FS_OPEN_READWRITE);
  EXPECT_EQ(rm_copy_file(22, dest, 1), ERR_GENERAL);
  EXPECT_EQ(load(22, 2), Bytes{1});
  // As the copy was refused, the handle still belongs to the test.
  fs_close(dest);
}

// A write that fails leaves a released record in the list, where purging
// finds it.
TEST_F(RecordStore, AFailedWriteLeavesTheRecordAsItWas) {
  put("W.DAT", pk::write_record_file({}, {{2, 45, Bytes{1, 2}}}).bytes);
  ASSERT_EQ(open("W.DAT", 1, RM_MODE_WRITABLE | RM_MODE_WRITE_AT_ONCE), 0);
  EXPECT_EQ(load(1, 2), (Bytes{1, 2}));
  EXPECT_EQ(rm_lru_count(), 1);
  fs_test_fail_writes_from(1);
  // In this mode the failure shows at the write itself and not only at the commit.
  EXPECT_EQ(write(1, 2, 45, Bytes(40, 3)), FS_ERR_WRITE);
  fs_test_fail_writes_from(0);
  EXPECT_EQ(rm_lru_count(), 1);
  EXPECT_EQ(load(1, 2), (Bytes{1, 2}));
  EXPECT_EQ(rm_purge_record(rm_make_id(1, 2)), 1);
}

// An open that fails on a removable disk closes the file, whatever number
// its handle had by then: the first virtual number is free again.
TEST_F(RecordStore, AFailedOpenOnARemovableDiskLeavesNoHandle) {
  std::filesystem::create_directories(host("a"));
  win::drive_map('A', host("a"), true);
  pk::Layout l = pk::write_record_file({}, {{2, 1, Bytes(40, 1)}, {3, 1, Bytes(40, 2)}});
  // The offset field starts at byte 24 of an entry, so this sets the second lowest byte of the
  // second entry's offset. With 0x10 there the offset is at least 4096, while the file holds two
  // records of 40 bytes.
  l.bytes[l.dir_at + 30 + 25] = 0x10;  // an entry beyond the file
  put("a/D.DAT", l.bytes);
  put("a/E.DAT", Bytes{1});
  FileSpecRoot* damaged = nullptr;
  FileSpecRoot* other = nullptr;
  ASSERT_EQ(fsp_new_from_path("A:\\D.DAT", &damaged), 0);
  ASSERT_EQ(fsp_new_from_path("A:\\E.DAT", &other), 0);
  store_.keep(damaged);
  store_.keep(other);
  for (uint16_t mode : {uint16_t{0}, uint16_t{RM_MODE_WRITABLE}}) {
    EXPECT_EQ(rm_open({0, 0x20202020u, nullptr, mode, 1, damaged}), ERR_FILE_DAMAGED) << mode;
    // If the failed open had left a handle behind, it would still hold the first virtual number,
    // and this file would get another one.
    FileHandle h = fs_open(other, FS_OPEN_READ);
    EXPECT_EQ(fs_temp_close(h), FH_VIRTUAL_BASE) << mode;
    // The temporary close has given the file its virtual number, which is the one to close from
    // then on.
    fs_close(FH_VIRTUAL_BASE);
  }
  win::drive_unmap('A');
}

// Damaged files, each made with the kit, give the store's codes.
TEST_F(RecordStore, DamagedFilesGiveTheirCodes) {
  auto file = [](std::vector<pk::Record> records = {{2, 1, Bytes(40, 1)}, {3, 1, Bytes(40, 2)}},
                 pk::FileOptions options = {}) { return pk::write_record_file(options, records); };
  // The record number and load code count only in rows whose open succeeds. These rows damage the
  // contents of a record, which is found when the record is loaded.
  struct Case {
    const char* what;
    std::function<Bytes()> make;
    int16_t open_code;
    int16_t number = 0;  // a record to load, with the code of the load
    int16_t load_code = 0;
  };
  std::vector<Case> cases = {
      {"short header",
       [&] {
         Bytes b = file().bytes;
         // Fifty bytes are fewer than the header needs.
         b.resize(50);
         return b;
       },
       ERR_SHORT_READ},
      {"version 1",
       [&] {
         Bytes b = file().bytes;
         b[0] = 1;
         return b;
       },
       ERR_FORMAT_TOO_OLD},
      {"version 6",
       [&] {
         Bytes b = file().bytes;
         b[0] = 6;
         return b;
       },
       ERR_FORMAT_TOO_NEW},
      {"bad check",
       [&] {
         Bytes b = file().bytes;
         b[32] = 1;
         return b;
       },
       ERR_FILE_DAMAGED},
      {"end past the file",
       [&] {
         Bytes b = file().bytes;
         // The field starts at byte 4 with its lowest byte, so adding 1 to byte 5 moves the end on
         // by 256.
         b[5] += 1;
         return b;
       },
       ERR_FILE_DAMAGED},
      {"entry beyond the file",
       [&] {
         pk::Layout l = file();
         l.bytes[l.dir_at + 30 + 25] = 0x10;
         return l.bytes;
       },
       ERR_FILE_DAMAGED},
      {"overlapping entries",
       [&] {
         pk::Layout l = file();
         // The second record now starts 10 bytes into the first, which is 40 bytes long.
         le32_put(&l.bytes[l.dir_at + 30 + 24], static_cast<uint32_t>(l.record_at[0] + 10));
         return l.bytes;
       },
       ERR_FILE_DAMAGED},
      {"more entries than the directory holds",
       [&] {
         Bytes b = file().bytes;
         // The entry count is raised to 3 while the directory has room for the two it was made
         // with.
         b[16] = 3;
         return b;
       },
       ERR_FILE_DAMAGED},
      {"version 2 entry offset INT32_MIN",
       [&] {
         pk::FileOptions o;
         o.version = 2;
         pk::Layout l = file({{2, -1, Bytes{1, 2, 3}}}, o);
         // Negating this value does not fit in 32 bits, so a range check that relies on the sign
         // being turned round would go wrong on it.
         le32_put(&l.bytes[l.dir_at + 2], 0x80000000u);
         return l.bytes;
       },
       ERR_FILE_DAMAGED},
      {"indexed directory too short",
       [&] {
         pk::FileOptions o;
         o.indexed = true;
         Bytes b = file({{1, 45, Bytes{1}}}, o).bytes;
         b[16] = 200;
         return b;
       },
       ERR_FILE_DAMAGED},
      {"bad compressed stream",
       [&] {
         pk::Layout l = file({{2, 1, Bytes(200, 1), true}});
         // The directory is intact, so the open succeeds. The damage lies in the compressed bytes
         // and shows only when they are unpacked.
         l.bytes[l.record_at[0] + 4] ^= 0x55;
         return l.bytes;
       },
       0, 2, ERR_FILE_DAMAGED},
      {"compressed record longer than its size",
       [&] {
         pk::Layout l = file({{2, 1, Bytes(200, 1), true}});
         // Byte 12 of an entry holds the record's size. The stream still unpacks to 200 bytes,
         // which must not be written into a block made for 100.
         le32_put(&l.bytes[l.dir_at + 12], 100);
         return l.bytes;
       },
       0, 2, ERR_FILE_DAMAGED},
      {"stored record whose sizes differ",
       [&] {
         pk::Layout l = file({{2, 45, Bytes(20, 1)}});
         // A record stored plain has to be as long in the file as in memory; here 20 bytes are
         // stored and the entry claims 4000.
         le32_put(&l.bytes[l.dir_at + 12], 4000);
         return l.bytes;
       },
       0, 2, ERR_FILE_DAMAGED},
      {"item chain beyond the record",
       [&] {
         pk::FileOptions o;
         o.order = Order::big;
         pk::Layout l = file({{2, 12, pk::sample_record(12, Order::big)}}, o);
         // The file is big-endian, so the load has to walk the chain of items to convert them. The
         // changed byte leads it past the end of the record.
         l.bytes[l.record_at[0] + 3] = 0x7F;
         return l.bytes;
       },
       0, 2, ERR_FILE_DAMAGED},
      {"record of kind 50",
       [&] {
         pk::FileOptions o;
         o.order = Order::big;
         // In the other byte order the bytes cannot be handed out without conversion, so a kind
         // that cannot be converted makes the load fail.
         return file({{2, 50, Bytes(8, 1)}}, o).bytes;
       },
       0, 2, ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    put("D.DAT", c.make());
    EXPECT_EQ(open("D.DAT", 1, 0), c.open_code) << c.what;
    if (c.open_code == 0) {
      EXPECT_EQ(rm_load(rm_make_id(1, c.number)), nullptr) << c.what;
      EXPECT_EQ(rm_get_error(), c.load_code) << c.what;
      // A load that fails must also give back the block it had taken for the record.
      EXPECT_EQ(rm_memory_in_use(), 0u) << c.what;
      rm_close(1);
    }
  }
}

TEST(Unpack, DamagedStreamsNeverPassTheirBlock) {
  ASSERT_EQ(unpack_init(), 1);
  Bytes data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
  Bytes z = pk::deflate_bytes(data);
  Bytes out(5000);
  // Inflates into the shared 5000-byte buffer. The expected size is an exact demand and not an
  // upper limit: 4000 is refused for this stream, and so is 5001.
  auto inflate = [&](const Bytes& src, int32_t expected) {
    return unpack_inflate(1, src.data(), static_cast<int32_t>(src.size()), out.data(), expected);
  };
  EXPECT_EQ(inflate(z, 5000), 0);
  EXPECT_EQ(out, data);
  EXPECT_EQ(inflate(z, 4000), ERR_FILE_DAMAGED);  // would overflow a 4000-byte record
  EXPECT_EQ(inflate(z, 5001), ERR_FILE_DAMAGED);
  EXPECT_EQ(inflate(Bytes(z.begin(), z.begin() + z.size() / 2), 5000), ERR_FILE_DAMAGED);
  EXPECT_EQ(inflate(Bytes(40, 0x55), 5000), ERR_FILE_DAMAGED);
  // The same good stream under method 2 is refused, so the method is checked and not only the
  // data.
  EXPECT_EQ(unpack_inflate(2, z.data(), static_cast<int32_t>(z.size()), out.data(), 5000),
            ERR_FILE_DAMAGED);
  // Ten bytes cannot hold the compressed form, so deflate has to stop at the end of its room.
  int32_t room = 10;
  EXPECT_EQ(unpack_deflate(1, data.data(), 5000, out.data(), &room), ERR_FILE_DAMAGED);
  unpack_term();
  // After unpack_term there is nothing left to inflate with, and the call answers with an error.
  EXPECT_EQ(inflate(z, 5000), ERR_NO_MEMORY);
}

// One inflate state serves every stream, taken with its window at start-up:
// a stream cut short or damaged leaves nothing behind for the next one, and
// no inflate takes a block that outlives it.
TEST(Unpack, OneInflateStateServesEveryStream) {
  uint32_t before = win::global_block_count();
  ASSERT_EQ(unpack_init(), 1);
  uint32_t ready = win::global_block_count();
  EXPECT_EQ(ready, before + 4);  // two work windows, the state and its window
  Bytes data(20000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 % 253);
  Bytes z = pk::deflate_bytes(data);
  // One stream ends after a third of its length, the other has all bits of its middle byte turned
  // over. The first leaves the inflate state waiting for more input, the second is wrong on the
  // way.
  Bytes cut(z.begin(), z.begin() + z.size() / 3), damaged = z;
  damaged[z.size() / 2] ^= 0xFF;
  for (const Bytes* bad : {&cut, &damaged}) {
    Bytes out(data.size());
    EXPECT_EQ(unpack_inflate(1, bad->data(), static_cast<int32_t>(bad->size()), out.data(), 20000),
              ERR_FILE_DAMAGED);
    // The good stream comes straight after the bad one, without a new unpack_init, so leftovers in
    // the state would spoil it.
    EXPECT_EQ(unpack_inflate(1, z.data(), static_cast<int32_t>(z.size()), out.data(), 20000), 0);
    EXPECT_EQ(out, data);
    EXPECT_EQ(win::global_block_count(), ready);
  }
  unpack_term();
  EXPECT_EQ(win::global_block_count(), before);
  // Each of the four blocks refused in turn fails the start-up, which may
  // be tried again; the state is also asked for again by an inflate.
  for (uint32_t nth = 1; nth <= 4; ++nth) {
    win::global_fail_nth(nth);
    EXPECT_EQ(unpack_init(), 0) << nth;
    win::global_fail_nth(0);
    // From the third block on it is the inflate state or its window that was refused. An inflate
    // asks for it again, so it works although the start-up answered 0.
    if (nth >= 3) {
      Bytes out(data.size());
      EXPECT_EQ(unpack_inflate(1, z.data(), static_cast<int32_t>(z.size()), out.data(), 20000), 0)
          << nth;
      EXPECT_EQ(out, data) << nth;
    }
    // A second start after a failed one must complete what is there. If it took blocks twice, the
    // count after unpack_term would be higher than before.
    EXPECT_EQ(unpack_init(), 1) << nth;
    unpack_term();
    EXPECT_EQ(win::global_block_count(), before) << nth;
  }
}

}  // namespace
