// Stored file references of the kit, byte for byte: each kind's form, a list
// in the current and the older form, and the damaged lists with the one
// fault each names.
#include "tools/piecekit/filerefs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pk::Bytes;

// The bytes of a text with its NUL.
Bytes text(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

uint32_t le32_at(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(KitFileRefs, EachKindsStoredForm) {
  Bytes nameless = {0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0x12, 0x34, 'N', 'a', 'm', 'e'};
  nameless.resize(76, 0);
  const struct {
    const char* what;
    pk::FileRef ref;
    Bytes bytes;
  } kCases[] = {
      {"windows", pk::windows_ref("C:\\A.TXT"), text("C:\\A.TXT")},
      // Each length counts its text's NUL; an empty second path is length 0.
      {"pair", pk::path_pair_ref("A", "BC"), cat({le32(2), text("A"), le32(3), text("BC")})},
      {"pair without a second path", pk::path_pair_ref("A", ""),
       cat({le32(2), text("A"), le32(0)})},
      {"pair without a first path", pk::path_pair_ref("", "B"),
       cat({le32(1), {0}, le32(2), text("B")})},
      // Big-endian: the value, the has-path flag, the path.
      {"mac path", pk::mac_path_ref("::Media:clip.mov", 0x01020304),
       cat({{1, 2, 3, 4, 0, 1}, text("::Media:clip.mov")})},
      // The value, no path, volume, parent id, the name in 64 bytes.
      {"mac name", pk::mac_name_ref(3, 0x1234, "Name", 5), nameless},
      {"internet", pk::internet_ref("http://h/x.q4r"), text("http://h/x.q4r")},
      {"foreign", pk::foreign_ref({9, 8, 7}), {9, 8, 7}},
  };
  for (const auto& c : kCases) EXPECT_EQ(pk::stored_ref(c.ref), c.bytes) << c.what;
}

TEST(KitFileRefs, AListInTheCurrentFormHoldsEachKindAtItsIndex) {
  const pk::FileRefList list =
      pk::list_of({pk::internet_ref("U"), pk::windows_ref("A.TXT"), pk::foreign_ref({1})});
  EXPECT_EQ(pk::stored_list(list), cat({le32(1),
                                        le32(5),
                                        le32(6),
                                        text("A.TXT"),
                                        le32(0),
                                        le32(0),
                                        le32(2),
                                        text("U"),
                                        le32(1),
                                        {1}}));
  // Up to the highest kind it holds; a count in place of that writes more
  // empty entries.
  pk::FileRefList mac = pk::list_of({pk::mac_path_ref(":a:b")});
  EXPECT_EQ(pk::stored_list(mac),
            cat({le32(1), le32(3), le32(0), le32(0), le32(11), {0, 0, 0, 0, 0, 1}, text(":a:b")}));
  mac.count = 5;
  EXPECT_EQ(pk::stored_list(mac).size(), 8u + 5 * 4 + 11);
  EXPECT_EQ(pk::stored_list({}), cat({le32(1), le32(0)}));
}

TEST(KitFileRefs, TheOlderFormIsThreePathTextsWhoseLengthsAndTwelveMakeItsSize) {
  const Bytes old = pk::stored_list_old("C:\\A.TXT", "", ":B");
  EXPECT_EQ(old, cat({le32(9), text("C:\\A.TXT"), le32(0), le32(3), text(":B")}));
  EXPECT_EQ(le32_at(old, 0) + le32_at(old, 13) + le32_at(old, 17) + 12, old.size());
}

TEST(KitFileRefs, EachDamagedListHoldsItsOneFault) {
  // The second entry's length passes what remains after it, not the whole.
  const Bytes past = pk::damaged_list(pk::ListDamage::length_past_rest);
  ASSERT_EQ(past.size(), 32u);
  EXPECT_EQ(le32_at(past, 4), 2u);
  EXPECT_EQ(le32_at(past, 8), 6u);
  const size_t rest = past.size() - 22;
  EXPECT_EQ(le32_at(past, 18), 20u);
  EXPECT_GT(20u, rest);
  EXPECT_LT(20u, past.size());

  const Bytes huge = pk::damaged_list(pk::ListDamage::huge_count);
  EXPECT_EQ(huge, cat({le32(1), le32(0x7FFFFFFF), le32(6), text("A.TXT")}));

  // A nameless Macintosh reference whose 64-byte name has no NUL.
  const Bytes mac = pk::damaged_list(pk::ListDamage::mac_name_without_nul);
  ASSERT_EQ(mac.size(), 8u + 12 + 76);
  EXPECT_EQ(le32_at(mac, 4), 3u);
  EXPECT_EQ(le32_at(mac, 16), 76u);
  EXPECT_EQ(Bytes(mac.begin() + 20, mac.begin() + 32),
            Bytes({0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0x12, 0x34}));
  EXPECT_EQ(Bytes(mac.begin() + 32, mac.end()), Bytes(64, 'N'));

  EXPECT_EQ(pk::damaged_list(pk::ListDamage::index_beyond_kinds),
            cat({le32(1), le32(7), le32(6), text("A.TXT"), le32(0), le32(0), le32(0), le32(0),
                 le32(3), text("X5"), le32(3), text("X6")}));

  // The first inner length (200) passes the pair's 14 bytes.
  EXPECT_EQ(pk::damaged_list(pk::ListDamage::pair_inner_length),
            cat({le32(1), le32(2), le32(0), le32(14), le32(200), text("B.TXT"), le32(0)}));

  EXPECT_EQ(pk::damaged_list(pk::ListDamage::short_old_form), cat({le32(4), le32(0)}));
}

TEST(KitFileRefs, EntriesByHandTakeTheirOwnLengthsAndCount) {
  EXPECT_EQ(pk::list_bytes({{Bytes{'a', 0}, std::nullopt}, {std::nullopt, 9}}, 4, 2),
            cat({le32(2), le32(4), le32(2), {'a', 0}, le32(9)}));
}

}  // namespace
