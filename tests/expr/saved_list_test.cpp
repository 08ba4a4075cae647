/*
 * Exercises saving lists to a byte form and restoring them under new ids. The helpers build saved
 * images by hand, so the tests can compare them with what listref_save gives, or damage them
 * before listref_restore reads them. A restore runs between listref_begin_remap and
 * listref_end_remap: each Value goes in with its old id, listref_map_id then gives the new one,
 * and the end step joins nested lists and settles their owner records. The cases cover the byte
 * layout, shared nesting, refused input, false owner records, failed allocations and cycles.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "expr/list.h"
#include "expr/listref.h"
#include "tests/expr/expr_fixture.h"

namespace {

using pgn_test::ExprTest;
using Bytes = std::vector<uint8_t>;

// A saved list: header, owner records, element data.
Bytes saved(uint8_t type, uint32_t count, const Bytes& owners, const Bytes& data) {
  // The header takes 13 bytes: the type at 0, then three little-endian 32-bit numbers, the owner
  // bytes at 1, the count at 5 and the data bytes at 9. The count comes from the caller and not
  // from the data, so a test can make the two disagree.
  Bytes b(13);
  b[0] = type;
  le32_put(&b[1], static_cast<uint32_t>(owners.size()));
  le32_put(&b[5], count);
  le32_put(&b[9], static_cast<uint32_t>(data.size()));
  b.insert(b.end(), owners.begin(), owners.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// An owner record is 8 bytes: kind at 0, holding list at 2, variable at 6. Kind 1 names a variable
// and kind 2 a list; the field that does not apply is passed as 0.
Bytes owner(uint16_t kind, int32_t list, uint16_t variable) {
  Bytes b(8);
  le16_put(&b[0], kind);
  le32_put(&b[2], static_cast<uint32_t>(list));
  le16_put(&b[6], variable);
  return b;
}

// The 16 bytes are copied as they lie in memory, so a pointer or a list id inside the Value goes
// into the image unchanged.
Bytes element(const Value& v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  return Bytes(p, p + 16);
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class SavedListTest : public ExprTest {
 protected:
  // The caller owns the one reference of the list it gets. The checks are EXPECT and not ASSERT
  // because a fatal gtest check can only stand in a function that returns void.
  static Value int_list(std::initializer_list<int32_t> values) {
    Value l;
    EXPECT_NE(listref_create(&l, VT_LIST, 0, nullptr), nullptr);
    for (int32_t n : values) {
      Value v = integer(n);
      EXPECT_EQ(listref_append(&l, &v), 0);
    }
    return l;
  }
  // An empty result means the list could not be saved; a saved one has at least its 13 header
  // bytes, so the two cannot be confused. The block belongs to the caller and is freed once its
  // bytes are copied.
  static Bytes save(const Value& l) {
    int32_t size = 0;
    MemBlockRef block = listref_save(&l, &size);
    if (!block) return {};
    Bytes b(block, block + size);
    mem_free(block);
    return b;
  }
  // The Value must already carry the type and old id of the list, since restore checks both
  // against the image and the current remap.
  static int16_t restore(const Bytes& b, Value* v) {
    return listref_restore(b.data(), static_cast<int32_t>(b.size()), v);
  }
  static Value old_ref(uint8_t type, int32_t id) {
    Value v;
    ev_set_typed(&v, type, id);
    return v;
  }
  static std::string print(const Value& l) {
    MemBlockRef text = listref_print(&l, 1, 0);
    std::string s = text ? reinterpret_cast<const char*>(text) : "<none>";
    mem_free(text);
    return s;
  }
};

TEST_F(SavedListTest, TheSavedFormIsHeaderOwnersAndElementsAsTheyLie) {
  Value l = int_list({7});
  listref_link_var(3, &l);
  Value seven = integer(7);
  EXPECT_EQ(save(l), saved(VT_LIST, 1, owner(1, 0, 3), element(seven)));
  Value r;
  // A rect holds plain 32-bit numbers, not Values: count 4 gives 16 data bytes, where -2 is FE FF
  // FF FF and 0x01020304 is 4, 3, 2, 1.
  ASSERT_NE(listref_create(&r, VT_RECT, 0, nullptr), nullptr);
  evlist_set_rect(listref_resolve(&r), 1, -2, 3, 0x01020304);
  EXPECT_EQ(save(r), saved(VT_RECT, 4, {},
                           Bytes{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 4, 3, 2, 1}));
  ev_free_value(&l);
  ev_free_value(&r);
  EXPECT_EQ(save(l), Bytes{});  // stale
}

TEST_F(SavedListTest, ListsWithPointersInTheirElementsAreNotSaved) {
  Value l = int_list({1});
  // The text must be too long for inline storage, because an inline one such as "abc" is saved
  // without trouble. One such element makes the whole save fail.
  Value text = str("a text too long to be inline");
  ASSERT_EQ(listref_append(&l, &text), 0);
  EXPECT_EQ(save(l), Bytes{});
  ev_free_value(&text);
  ev_free_value(&l);
}

TEST_F(SavedListTest, AListOfListsRestoresWithNewIds) {
  Value inner = int_list({2, 3});
  Value outer = int_list({1});
  Value word = str("abc"), key = symbol("k");
  listref_append(&outer, &word);
  listref_append(&outer, &inner);
  Value p;
  ASSERT_NE(listref_create(&p, VT_PROPLIST, 0, nullptr), nullptr);
  ASSERT_EQ(listref_add_property(&p, &key, &inner), 0);
  Value pt;
  ASSERT_NE(listref_create(&pt, VT_POINT, 0, nullptr), nullptr);
  evlist_set_point(listref_resolve(&pt), 4, 5);
  listref_link_var(9, &outer);
  const Bytes saved_inner = save(inner), saved_outer = save(outer), saved_p = save(p),
              saved_pt = save(pt);
  ASSERT_FALSE(saved_outer.empty());
  const int32_t old_inner = ev_get_int(&inner), old_outer = ev_get_int(&outer),
                old_p = ev_get_int(&p), old_pt = ev_get_int(&pt);
  // The originals go before anything is restored, so what is printed later can only come from the
  // saved bytes.
  for (Value* v : {&outer, &p, &inner, &pt}) ev_free_value(v);
  Value spacer = int_list({});  // the ids change

  ASSERT_EQ(listref_begin_remap(), 0);
  Value vo = old_ref(VT_LIST, old_outer), vi = old_ref(VT_LIST, old_inner),
        vp = old_ref(VT_PROPLIST, old_p), vt = old_ref(VT_POINT, old_pt);
  // The outer list is restored before the inner one it names, so its third element cannot be
  // resolved yet and prints as nothing until the remap ends.
  ASSERT_EQ(restore(saved_outer, &vo), 0);
  ASSERT_EQ(restore(saved_inner, &vi), 0);
  ASSERT_EQ(restore(saved_p, &vp), 0);
  ASSERT_EQ(restore(saved_pt, &vt), 0);
  EXPECT_EQ(print(vo), "[1, \"abc\", ]");  // nested ids are translated at the end
  // New ids are fetched while the remap is still open. Up to here the four Values carry their old
  // ids.
  for (Value* v : {&vo, &vi, &vp, &vt}) ev_put_i32(v, 2, listref_map_id(ev_get_int(v)));
  listref_end_remap();
  EXPECT_EQ(listref_remap_active(), 0);
  // The caller gives each holder of the inner list its reference; its own
  // restored one goes to the outer list.
  EXPECT_EQ(listref_addref(&vi), 2);

  EXPECT_NE(ev_get_int(&vo), old_outer);
  EXPECT_EQ(print(vo), "[1, \"abc\", [2, 3]]");
  EXPECT_EQ(print(vp), "[#k:[2, 3]]");
  EXPECT_EQ(print(vt), "point(4, 5)");
  EXPECT_EQ(listref_validate(&vo), ev_get_int(&vo));
  // The owner records name the new ids.
  ListOwner owners[4];
  ASSERT_EQ(listref_owners(ev_get_int(&vi), owners, 4), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(owners[i].kind, LISTOWNER_LIST);
    EXPECT_TRUE(owners[i].list == ev_get_int(&vo) || owners[i].list == ev_get_int(&vp));
  }
  ASSERT_EQ(listref_owners(ev_get_int(&vo), owners, 4), 1);
  EXPECT_EQ(owners[0].variable, 9);
  // The nested list is shared: a change through one holder shows in both.
  Value nested, four = integer(4);
  // Positions count from 1, so 3 is the inner list after 1 and "abc". The Value received has a
  // reference of its own, which is why it is freed below before the count is checked.
  ASSERT_EQ(listref_get_at(&vo, 3, &nested), 0);
  EXPECT_EQ(listref_validate(&nested), ev_get_int(&vi));
  listref_append(&nested, &four);
  EXPECT_EQ(print(vp), "[#k:[2, 3, 4]]");
  ev_free_value(&nested);
  // Freeing the outer list gives up its reference to the inner one and removes its owner record.
  // Of the two references one is left, that of the property list.
  ev_free_value(&vo);
  ListRefEntry e;
  ASSERT_EQ(listref_lookup(&vi, &e), 1);
  EXPECT_EQ(e.count, 1u);
  ASSERT_EQ(listref_owners(ev_get_int(&vi), owners, 4), 1);
  EXPECT_EQ(owners[0].list, ev_get_int(&vp));
  for (Value* v : {&vp, &vt, &spacer}) ev_free_value(v);
  EXPECT_EQ(listref_resolve(&vi), nullptr);  // both holders let go
}

TEST_F(SavedListTest, DamagedSavedListsAreRefused) {
  Value one = integer(1), ab = str("ab");
  // The intact image is 53 bytes: 13 of header, one owner record at 13, and two elements from 21
  // on.
  const Bytes good = saved(VT_LIST, 2, owner(1, 0, 4), cat({element(one), element(ab)}));
  // Copies the good image and overwrites bytes from the offset on. Nothing checks the range, so
  // offset and length must stay within the 53 bytes.
  auto with = [&](size_t offset, std::initializer_list<uint8_t> bytes) {
    Bytes b = good;
    size_t i = offset;
    for (uint8_t byte : bytes) b[i++] = byte;
    return b;
  };
  Value ref;
  ev_set_typed(&ref, VT_REF, 5);
  Value block_text = str("too long to be inline"), constant;
  MemBlockRef const_block = strl_dup("constant");
  ev_set_const_string(&constant, reinterpret_cast<char*>(const_block));
  // This starts as a valid inline text, and only its storage code, the first payload byte, is
  // changed to one that is not known.
  Value bad_storage = ab;
  bad_storage.payload[0] = 9;
  // Every byte is filled before the header fields are set, so no NUL is left anywhere in the text.
  Value open_inline;
  std::memset(&open_inline, 'x', sizeof open_inline);
  open_inline.reserved = 0;
  open_inline.type = VT_STRING;
  open_inline.payload[0] = STR_INLINE;
  Value unknown_type = one;
  unknown_type.type = 12;
  // Type and old id are what the caller's Value claims, apart from the type in the bytes. Most
  // rows break one thing: 7 owner bytes are no multiple of 8, F8 FF FF FF is one but far too long,
  // and 40 9C makes the count 40000. A property list of 1 needs two elements, a key and a value.
  struct Case {
    const char* what;
    Bytes bytes;
    uint8_t type;
    int32_t old_id;
    int16_t error;
  } cases[] = {
      {"short header", Bytes(good.begin(), good.begin() + 12), VT_LIST, 1, ERR_GENERAL},
      {"no list type", with(0, {VT_SYMBOL}), VT_SYMBOL, 1, ERR_GENERAL},
      {"another type", good, VT_PROPLIST, 1, ERR_GENERAL},
      {"owners not whole", with(1, {7}), VT_LIST, 1, ERR_GENERAL},
      {"owners past the end", with(1, {0xF8, 0xFF, 0xFF, 0xFF}), VT_LIST, 1, ERR_GENERAL},
      {"data past the end", with(9, {48}), VT_LIST, 1, ERR_GENERAL},
      {"count and data differ", with(5, {1}), VT_LIST, 1, ERR_GENERAL},
      {"too many elements", with(5, {0x40, 0x9C}), VT_LIST, 1, ERR_BAD_INDEX},
      {"owner kind", with(13, {5}), VT_LIST, 1, ERR_GENERAL},
      {"reference element", saved(VT_LIST, 1, {}, element(ref)), VT_LIST, 1, ERR_GENERAL},
      {"block text", saved(VT_LIST, 1, {}, element(block_text)), VT_LIST, 1, ERR_GENERAL},
      {"constant text", saved(VT_LIST, 1, {}, element(constant)), VT_LIST, 1, ERR_GENERAL},
      {"storage code", saved(VT_LIST, 1, {}, element(bad_storage)), VT_LIST, 1, ERR_GENERAL},
      {"inline without NUL", saved(VT_LIST, 1, {}, element(open_inline)), VT_LIST, 1, ERR_GENERAL},
      {"unknown type", saved(VT_LIST, 1, {}, element(unknown_type)), VT_LIST, 1, ERR_GENERAL},
      {"rect of three", saved(VT_RECT, 3, {}, Bytes(12)), VT_RECT, 1, ERR_GENERAL},
      {"point data", saved(VT_POINT, 2, {}, Bytes(12)), VT_POINT, 1, ERR_GENERAL},
      {"property values missing", saved(VT_PROPLIST, 1, {}, element(one)), VT_PROPLIST, 1,
       ERR_GENERAL},
      {"old id 0", good, VT_LIST, 0, ERR_GENERAL},
      {"old id too large", good, VT_LIST, 40000, ERR_GENERAL},
  };
  // One remap serves all the rows. Most of them use old id 1, so a refusal that left its entry
  // behind would also upset the rows after it.
  ASSERT_EQ(listref_begin_remap(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Value v = old_ref(c.type, c.old_id);
    EXPECT_EQ(restore(c.bytes, &v), c.error);
    EXPECT_EQ(listref_map_id(c.old_id), 0);  // nothing left behind
  }
  Value v = old_ref(VT_LIST, 1);
  ASSERT_EQ(restore(good, &v), 0);
  Value again = old_ref(VT_LIST, 1);
  EXPECT_EQ(restore(good, &again), ERR_GENERAL);  // the id is taken
  listref_end_remap();
  Value no_remap = old_ref(VT_LIST, 2);
  EXPECT_EQ(restore(good, &no_remap), ERR_GENERAL);
  // The remap has ended, so the new id is written as a plain 1. The print matches only if the
  // restored list took that entry.
  ev_put_i32(&v, 2, 1);
  EXPECT_EQ(print(v), "[1, \"ab\"]");
  ev_free_value(&v);
  ev_free_value(&block_text);
  mem_free(const_block);
}

TEST_F(SavedListTest, OwnerRecordsFollowTheNestingAsItIs) {
  // List 1 claims to hold itself twice, list 2 to be held by list 1; list 2
  // really holds list 3, twice.
  Value one = integer(1);
  // Only the variable record is true here. The two claims that list 1 holds itself have no element
  // behind them and must be dropped.
  const Bytes self =
      saved(VT_LIST, 1, cat({owner(2, 1, 0), owner(1, 0, 5), owner(2, 1, 0)}), element(one));
  const Bytes claims = saved(VT_LIST, 2, owner(2, 1, 0),
                             cat({element(old_ref(VT_LIST, 3)), element(old_ref(VT_LIST, 3))}));
  // The record names list 1 as holder, but the elements of list 2 decide: two of them name list 3,
  // so it ends with two owner records, both for list 2.
  const Bytes held = saved(VT_LIST, 0, owner(2, 1, 0), {});
  ASSERT_EQ(listref_begin_remap(), 0);
  Value v[3] = {old_ref(VT_LIST, 1), old_ref(VT_LIST, 2), old_ref(VT_LIST, 3)};
  ASSERT_EQ(restore(self, &v[0]), 0);
  ASSERT_EQ(restore(claims, &v[1]), 0);
  ASSERT_EQ(restore(held, &v[2]), 0);
  for (Value& x : v) ev_put_i32(&x, 2, listref_map_id(ev_get_int(&x)));
  listref_end_remap();
  ListOwner o[4];
  ASSERT_EQ(listref_owners(ev_get_int(&v[0]), o, 4), 1);
  EXPECT_EQ(o[0].kind, LISTOWNER_VARIABLE);
  EXPECT_EQ(listref_owners(ev_get_int(&v[1]), o, 4), 0);
  ASSERT_EQ(listref_owners(ev_get_int(&v[2]), o, 4), 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(o[i].list, ev_get_int(&v[1]));
  // The lists take stores, sorts, searches and signals as any other.
  EXPECT_EQ(listref_append(&v[0], &v[0]), ERR_BAD_INDEX);
  // List 2 already holds list 3, so this would close a ring. Below, list 1 takes list 2, and
  // putting list 1 into list 3 is refused for the longer ring through all three.
  EXPECT_EQ(listref_append(&v[2], &v[1]), ERR_BAD_INDEX);
  ASSERT_EQ(listref_append(&v[0], &v[1]), 0);
  EXPECT_EQ(listref_append(&v[2], &v[0]), ERR_BAD_INDEX);
  EXPECT_EQ(listref_resolve(&v[0])->sort(EVLIST_DESCENDING), 0);
  EXPECT_EQ(listref_resolve(&v[0])->find_value(&one, 1, 0), 2);
  listref_signal_change(ev_get_int(&v[2]));
  EXPECT_EQ(print(v[0]), "[[[], []], 1]");
  ev_free_value(&v[0]);
  // No reference was added for the second element, so list 3 has one reference for two holders.
  // The free must cope with an id that went stale halfway through.
  ev_free_value(&v[1]);  // frees list 3 at its first element; the second is stale then
  EXPECT_EQ(listref_resolve(&v[1]), nullptr);
  EXPECT_EQ(listref_resolve(&v[2]), nullptr);
}

TEST_F(SavedListTest, OutOfMemoryWhileRestoringLeavesNothingBehind) {
  Value one = integer(1), ab = str("ab"), key = symbol("k");
  // Property lists keep all keys first and then all values: #k, "ab", 1, 1 reads back as [#k:1,
  // "ab":1].
  const Bytes good = saved(VT_PROPLIST, 2, cat({owner(1, 0, 4), owner(1, 0, 6)}),
                           cat({element(key), element(ab), element(one), element(one)}));
  Value probe;
  ASSERT_NE(listref_create(&probe, VT_LIST, 0, nullptr), nullptr);
  const int32_t free_id = ev_get_int(&probe);  // the entry a new list takes
  ev_free_value(&probe);
  ASSERT_EQ(listref_begin_remap(), 0);
  int16_t result = ERR_GENERAL;
  Value v;
  // Round n makes the nth allocation fail, so the failure moves one step further into the restore
  // until it succeeds. The limit of 40 ends the loop if it never does, and the check after it then
  // fails.
  for (uint32_t n = 1; n < 40 && result != 0; ++n) {
    SCOPED_TRACE(n);
    v = old_ref(VT_PROPLIST, 200);
    win::global_fail_nth(n);
    result = restore(good, &v);
    // The failure is switched off before the checks, so they do not run into it themselves.
    win::global_fail_nth(0);
    if (result == 0) break;
    EXPECT_EQ(result, ERR_GENERAL);
    EXPECT_EQ(listref_map_id(200), 0);
    // The entry a new list would take must be free again after a failed round, which shows as type
    // 0.
    listref_value_of(free_id, &probe);
    EXPECT_EQ(probe.type, 0) << "an entry was left taken";
  }
  ASSERT_EQ(result, 0);
  ev_put_i32(&v, 2, listref_map_id(200));
  listref_end_remap();
  EXPECT_EQ(print(v), "[#k:1, \"ab\":1]");
  EXPECT_EQ(listref_owners(ev_get_int(&v), nullptr, 0), 2);
  ev_free_value(&v);
}

TEST_F(SavedListTest, DamagedNestingCannotMakeACycle) {
  // List 1 holds itself; lists 2 and 3 hold each other; list 4 holds a list
  // that was not restored and a rect by a list's id.
  Value one = integer(1);
  // The second element names the list's own old id. It is emptied but keeps its place, so the list
  // prints as [1, ] with two elements.
  const Bytes self = saved(VT_LIST, 2, {}, cat({element(one), element(old_ref(VT_LIST, 1))}));
  const Bytes to3 = saved(VT_LIST, 1, {}, element(old_ref(VT_LIST, 3)));
  const Bytes to2 = saved(VT_LIST, 1, {}, element(old_ref(VT_LIST, 2)));
  // Id 99 is never restored, and id 2 is restored as a list while the element calls it a rect.
  // Both elements end up empty.
  const Bytes loose = saved(VT_LIST, 2, owner(2, 77, 0),
                            cat({element(old_ref(VT_LIST, 99)), element(old_ref(VT_RECT, 2))}));
  ASSERT_EQ(listref_begin_remap(), 0);
  Value v[4] = {old_ref(VT_LIST, 1), old_ref(VT_LIST, 2), old_ref(VT_LIST, 3), old_ref(VT_LIST, 4)};
  ASSERT_EQ(restore(self, &v[0]), 0);
  ASSERT_EQ(restore(to3, &v[1]), 0);
  ASSERT_EQ(restore(to2, &v[2]), 0);
  ASSERT_EQ(restore(loose, &v[3]), 0);
  for (Value& x : v) ev_put_i32(&x, 2, listref_map_id(ev_get_int(&x)));
  listref_end_remap();
  EXPECT_EQ(print(v[0]), "[1, ]");
  // Whichever link is joined first stays, and the other would close the ring and is dropped. The
  // order is left open, so both outcomes pass.
  EXPECT_TRUE((print(v[1]) == "[[]]" && print(v[2]) == "[]") ||
              (print(v[1]) == "[]" && print(v[2]) == "[[]]"))
      << print(v[1]) << " " << print(v[2]);
  EXPECT_EQ(print(v[3]), "[, ]");
  EXPECT_EQ(listref_owners(ev_get_int(&v[3]), nullptr, 0), 0);  // list 77 is no list
  ev_free_value(&v[0]);
  ev_free_value(&v[3]);
  // Whichever of 2 and 3 holds the other frees it.
  ev_free_value(&v[1]);
  ev_free_value(&v[2]);
}

}  // namespace
