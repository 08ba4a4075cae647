// The kit's stored file references as the player reads them: every kind in
// a list of the current form reads back as written and is written again
// byte for byte; the older form is recognised and hands out its converted
// flag once; each damaged list meets its refusal or its cut.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/files/fsp.h"
#include "core/files/xfsp.h"
#include "core/mem/err.h"
#include "tests/core/piece_fixture.h"
#include "tools/piecekit/filerefs.h"

namespace {

using pk::Bytes;

// Frees a list through the file layer's own function, also for lists whose read was refused.
struct ListDelete {
  void operator()(FileRefList *list) const { xfsp_list_free(list); }
};
using List = std::unique_ptr<FileRefList, ListDelete>;

// The result code goes out through rc and the list is returned even on failure, so its owner frees
// it in either case.
List read(const Bytes &bytes, int16_t *rc) {
  List list(xfsp_list_new());
  *rc = xfsp_list_read(bytes.data(), static_cast<int32_t>(bytes.size()), list.get());
  return list;
}

std::string display(const FileRef *ref) {
  char text[200];
  ref->display_text(text, sizeof text);
  return text;
}

TEST(KitFileRefsRead, EveryKindReadsBackAndIsWrittenAgainByteForByte) {
  const struct {
    pk::FileRef ref;
    const char *display;
  } kCases[] = {
      {pk::windows_ref("C:\\A.TXT"), "C:\\A.TXT"},
      {pk::path_pair_ref("A", "BC"), "A (BC)"},
      {pk::path_pair_ref("A", ""), "A ()"},
      {pk::mac_path_ref("::Media:clip.mov", 0x01020304), "::Media:clip.mov"},
      {pk::mac_name_ref(3, 0x1234, "Name", 5), "Name"},
      {pk::internet_ref("http://h/x.q4r"), "http://h/x.q4r"},
      {pk::foreign_ref({9, 8, 7}), "Unknown"},
  };
  for (const auto &c : kCases) {
    const Bytes bytes = pk::stored_list(pk::list_of({c.ref}));
    EXPECT_EQ(xfsp_list_check(bytes.data(), static_cast<int32_t>(bytes.size())), 1) << c.display;
    // The code starts at -1, so a read that never stored a result could not pass for success.
    int16_t rc = -1;
    List list = read(bytes, &rc);
    ASSERT_EQ(rc, 0) << c.display;
    const FileRef *ref = xfsp_list_get(list.get(), static_cast<int16_t>(c.ref.kind));
    ASSERT_TRUE(ref) << c.display;
    EXPECT_EQ(ref->kind(), c.ref.kind) << c.display;
    EXPECT_EQ(display(ref), c.display);
    // The list holds one reference at the index of its kind, so each other kind has to come back
    // null.
    for (int16_t k = 0; k < XREF_KINDS; ++k) {
      if (k != c.ref.kind) {
        EXPECT_FALSE(xfsp_list_get(list.get(), k)) << c.display << " " << k;
      }
    }
    // This has to hold before the write: the buffer below has just bytes.size() bytes, and
    // xfsp_list_write is given no length.
    ASSERT_EQ(xfsp_list_stored_size(list.get()), static_cast<int32_t>(bytes.size())) << c.display;
    Bytes again(bytes.size());
    EXPECT_EQ(xfsp_list_write(again.data(), list.get()), 0) << c.display;
    EXPECT_EQ(again, bytes) << c.display;
  }
}

// Resolving makes file specs: the file layer is started.
class KitFileRefsReadTest : public pgn_test::PieceTest {};

TEST_F(KitFileRefsReadTest, TheOlderFormIsRecognisedAndItsConvertedFlagHandedOutOnce) {
  const Bytes old = pk::stored_list_old("C:\\A.TXT", "C:\\B.TXT", ":C");
  EXPECT_EQ(xfsp_list_check(old.data(), static_cast<int32_t>(old.size())), 0);
  int16_t rc = -1;
  List list = read(old, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(display(xfsp_list_get(list.get(), XREF_WINDOWS)), "C:\\A.TXT");
  // The older form's second text becomes the first path of a pair whose second path is empty,
  // hence the empty parentheses.
  EXPECT_EQ(display(xfsp_list_get(list.get(), XREF_PATH_PAIR)), "C:\\B.TXT ()");
  EXPECT_EQ(display(xfsp_list_get(list.get(), XREF_MACINTOSH)), ":C");
  int16_t converted = 0;
  FileSpecRoot *spec = xfsp_list_resolve(&converted, list.get());
  EXPECT_EQ(converted, 1);
  fsp_free(spec);
  spec = xfsp_list_resolve(&converted, list.get());
  // The variable still held 1 from the first call, so the second call itself must have stored the
  // 0. Each call returns a spec of its own to free.
  EXPECT_EQ(converted, 0);
  fsp_free(spec);
}

TEST(KitFileRefsRead, EachDamagedListMeetsItsRefusalOrItsCut) {
  int16_t rc = -1;
  // Only the code matters for a refused list; the returned list is a temporary and is freed at the
  // end of the statement.
  read(pk::damaged_list(pk::ListDamage::length_past_rest), &rc);
  EXPECT_EQ(rc, ERR_BAD_INDEX);
  read(pk::damaged_list(pk::ListDamage::huge_count), &rc);
  EXPECT_EQ(rc, ERR_BAD_INDEX);
  // Here the entry's own length fits the list, but the first length inside the pair, 200, passes
  // the pair's 14 bytes, and the code differs from that of a bad list length.
  read(pk::damaged_list(pk::ListDamage::pair_inner_length), &rc);
  EXPECT_EQ(rc, ERR_FILE_DAMAGED);

  List mac = read(pk::damaged_list(pk::ListDamage::mac_name_without_nul), &rc);
  ASSERT_EQ(rc, 0);
  // The stored name is 64 bytes of N with no NUL; the reader keeps 63 of them, which leaves one
  // byte of the 64 for the end.
  EXPECT_EQ(display(xfsp_list_get(mac.get(), XREF_MACINTOSH)), std::string(63, 'N'));

  // The stored list has seven entries, and those at indexes 5 and 6 hold texts. The read succeeds
  // and drops them.
  List beyond = read(pk::damaged_list(pk::ListDamage::index_beyond_kinds), &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(display(xfsp_list_get(beyond.get(), XREF_WINDOWS)), "A.TXT");
  for (int16_t k = 1; k < XREF_KINDS; ++k) EXPECT_FALSE(xfsp_list_get(beyond.get(), k)) << k;
  // What remains is a list of one entry: 8 bytes of header, a 4-byte length and the 6 bytes of
  // A.TXT with its NUL.
  EXPECT_EQ(xfsp_list_stored_size(beyond.get()), 8 + 4 + 6);

  const Bytes short_old = pk::damaged_list(pk::ListDamage::short_old_form);
  // The check only tells the forms apart: these 8 bytes count as the older form, and it is the
  // read that refuses them.
  EXPECT_EQ(xfsp_list_check(short_old.data(), static_cast<int32_t>(short_old.size())), 0);
  read(short_old, &rc);
  EXPECT_EQ(rc, ERR_BAD_INDEX);
}

}  // namespace
