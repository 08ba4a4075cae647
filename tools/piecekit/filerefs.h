// Stored cross-platform file references, laid out from their description: a
// list holds at most one reference of each kind (its index is its kind), in
// the current form or the older one, and the damaged lists that the readers
// must refuse or cut. Every form is the same bytes in a piece of either
// byte order: the list and kinds 0, 1, 3 and 4 are little-endian, kind 2 is
// big-endian, and no record converter touches them (they live in items of
// field groups, converted no further than the item headers).
//
// Current form: 32-bit version 1, 32-bit entry count c, then for index
// 0..c-1 a 32-bit length L (0: no reference of that kind) and L bytes, the
// reference's stored form. Older form: three {32-bit length, path text with
// its NUL} for kinds 0, 1 and 2 (length 0: none); the three lengths plus 12
// are the data's size.
//
// A reference's stored form, by kind (a text's length counts its NUL):
//   0 Windows     the path with its NUL
//   1 path pair   32-bit length of the first path, the first path with its
//                 NUL, 32-bit length of the second path (0 when it is empty),
//                 the second path with its NUL
//   2 Macintosh   big-endian: 32-bit value, 16-bit has-path flag; with a
//                 path the ':' path with its NUL; without, 16-bit volume,
//                 32-bit parent folder id and the name, NUL-terminated in
//                 a 64-byte field (76 bytes in all)
//   3 internet    the URL with its NUL
//   4 foreign     its data as they are
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/piecekit/piecekit.h"

namespace pk {

namespace fileref {
inline constexpr int windows = 0, path_pair = 1, macintosh = 2, internet = 3, foreign = 4;
inline constexpr int kinds = 5;
inline constexpr uint32_t version = 1;
inline constexpr size_t mac_name_size = 64;      // the name field without a path
inline constexpr size_t mac_nameless_size = 76;  // a kind-2 reference without a path
inline constexpr size_t old_form_kinds = 3;      // kinds 0, 1 and 2
}  // namespace fileref

// One reference. The fields a kind does not use are ignored.
struct FileRef {
  int kind = fileref::windows;
  std::string path;    // kinds 0, 2 (with a path), 3 (the URL); kind 1's first path
  std::string second;  // kind 1's second path (empty: its length is 0)
  // Kind 2: its leading value, whether it has a path, and without one the
  // volume, the parent folder's id and the name (at most 63 characters;
  // `name_bytes` in place of the name fills the 64-byte field as given, for
  // a name without its NUL).
  uint32_t value = 0;
  bool has_path = true;
  uint16_t volume = 0;
  uint32_t parent = 0;
  std::string name;
  std::optional<Bytes> name_bytes;
  Bytes data;  // kind 4
};

FileRef windows_ref(const std::string& path);
FileRef path_pair_ref(const std::string& first, const std::string& second);
FileRef mac_path_ref(const std::string& path, uint32_t value = 0);
FileRef mac_name_ref(uint16_t volume, uint32_t parent, const std::string& name, uint32_t value = 0);
FileRef internet_ref(const std::string& url);
FileRef foreign_ref(const Bytes& data);

// The reference's stored form (its bytes in an entry of a list).
Bytes stored_ref(const FileRef& ref);

// A list: the reference at index k is of kind k. `count`, when given, is
// the count word in place of the highest index + 1 (a larger one adds
// entries of length 0; a smaller one leaves the entries as they are).
struct FileRefList {
  std::array<std::optional<FileRef>, fileref::kinds> refs{};
  std::optional<uint32_t> count;
};
FileRefList list_of(std::initializer_list<FileRef> refs);

// The list in the current form.
Bytes stored_list(const FileRefList& list);
// The older form of three path texts (kinds 0, 1, 2; empty: length 0).
Bytes stored_list_old(const std::string& windows, const std::string& pair, const std::string& mac);

// A current-form list entry by entry, for lists the kit's own writer cannot
// make: each entry's bytes (none: length 0) under its own length or under
// `length`; the count word is the number of entries unless given.
struct ListEntry {
  std::optional<Bytes> bytes;
  std::optional<uint32_t> length;
};
Bytes list_bytes(const std::vector<ListEntry>& entries,
                 std::optional<uint32_t> count = std::nullopt, uint32_t version = fileref::version);

// Damaged lists, each with one fault the readers must catch.
enum class ListDamage {
  // A kind-0 entry, then a kind-1 entry whose length passes the bytes that
  // remain after it but not the whole data.
  length_past_rest,
  // One kind-0 entry under a count of 0x7FFFFFFF.
  huge_count,
  // A kind-2 reference without a path whose 64-byte name has no NUL; the
  // whole list is otherwise sound.
  mac_name_without_nul,
  // A count of 7: kind 0 "A.TXT", nothing at 1-4, then entries at indexes 5
  // and 6 (kind-0 stored forms "X5", "X6") that name no kind.
  index_beyond_kinds,
  // A kind-1 entry whose first inner length passes the entry's end.
  pair_inner_length,
  // Eight bytes: too short to hold the older form's three length words;
  // its first word is not 1.
  short_old_form,
};
Bytes damaged_list(ListDamage damage);
// The damage a description names (length-past-rest, huge-count,
// mac-name-without-nul, index-beyond-kinds, pair-inner-length,
// short-old-form); none for another word.
std::optional<ListDamage> list_damage_of(const std::string& name);

}  // namespace pk
