// One sample record of every kind whose byte order the core converts, laid
// out from the record layouts: every number differs from its own reversal,
// so a field converted wrongly shows.
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/styles.h"

namespace pk {

namespace {

// Builds a fixed byte string for a record kind by running known numbers through a Fields writer,
// which stores them in the byte order asked for. sample_record is the way in: it asks chain_family
// whether the kind is a chain of tagged items, passes those to family_items and lays out the rest
// in its own switch, with group_page, style_sample and value as helpers. Nested item data is built
// first, in a separate Fields of the same order, and then placed as finished bytes. The numbers
// depend only on the kind, so the samples of one kind in the two orders can be compared field by
// field.
uint16_t w_of(int i) { return static_cast<uint16_t>(0x0102 + 0x0203 * i); }
// Adds one to each byte per step: l_of(1) is 0x02030405 and l_of(4) is 0x05060708. The sum is
// unsigned, so a large i would wrap instead of overflowing.
uint32_t l_of(int i) { return 0x01020304u + 0x01010101u * static_cast<uint32_t>(i); }

// Item data built in the record's order.
Bytes data(Order o, void (*build)(Fields&)) {
  // The order comes in as an argument because build is a plain function pointer, which a lambda
  // with captures can't become. A builder that nests deeper has to take the order from d.order().
  Fields f(o);
  build(f);
  return f.bytes();
}

// Counts up from 0x30, so raw_bytes(3) is 30 31 32. Neighbouring bytes differ, so raw data that
// gets swapped or shifted by mistake shows up.
Bytes raw_bytes(int n) {
  Bytes b(n);
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(0x30 + i);
  return b;
}

// A stored value of 16 bytes: type byte at 1, its number at 2 or 4.
void value(Fields& f, uint8_t type, int i) {
  // Each branch below must add 14 bytes to these two: 4 + 10 for a long, 8 + 6 for a real, 1 + 1 +
  // 4 + 2 + 2 + 4 for types 0, 19 and 20.
  f.u8(0).u8(type);
  if (type == 1 || (type >= 4 && type <= 9)) {
    f.l(l_of(i)).zeros(10);
  } else if (type == 2) {
    // Halves are exact in binary, so value(f, 2, 2) stores 3.5 with no rounding to allow for in a
    // comparison.
    f.real(1.5 + i).zeros(6);
  } else if (type == 0 || type == 19 || type == 20) {
    f.u8(3).u8(0).l(l_of(i)).w(w_of(i)).w(w_of(i + 1)).zeros(4);
  } else {
    f.raw(raw_bytes(14));
  }
}

// The items of an item chain of the family.
void family_items(Fields& f, int family) {
  // Item data must be in the order of the chain around it. The labels below are the family numbers
  // chain_family returns, not record kinds.
  Order o = f.order();
  switch (family) {
    case 0:
    case 1:
    case 14:
      f.item(1, data(o, [](Fields& d) { d.w(w_of(1)).w(w_of(2)).w(w_of(3)).w(w_of(4)); }));
      break;
    case 2:
      // Ends in a long where families 0, 1 and 14 have a fourth word, so the item is 10 bytes and
      // not 8.
      f.item(1, data(o, [](Fields& d) { d.w(w_of(1)).w(w_of(2)).w(w_of(3)).l(l_of(4)); }));
      break;
    case 3:
      f.item(2, data(o, [](Fields& d) { d.w(w_of(1)).w(w_of(2)).w(w_of(3)).w(w_of(4)); }));
      break;
    case 4:
      // 96 bytes: 26 + 22 + 40 + 8 over the four lines. The raw runs fix where the numbers after
      // them fall, so their lengths matter: the first word is at 4 and the first long at 6.
      f.item(1, data(o, [](Fields& d) {
               d.raw(raw_bytes(4)).w(w_of(1)).l(l_of(1)).l(l_of(2)).l(l_of(3)).raw(raw_bytes(8));
               d.w(w_of(2)).w(w_of(3)).w(w_of(4)).l(l_of(4)).l(l_of(5)).raw(raw_bytes(8));
               d.w(w_of(5)).w(w_of(6)).l(l_of(6)).raw(raw_bytes(32));
               d.w(w_of(7)).w(w_of(8)).w(w_of(9)).w(w_of(10));
             }));
      f.item(2, data(o, [](Fields& d) { d.l(l_of(1)).l(l_of(2)); }));
      f.item(3, data(o, [](Fields& d) { d.w(w_of(3)); }));
      f.item(4, raw_bytes(5));
      break;
    case 11:
      f.item(1, data(o, [](Fields& d) { value(d, 1, 1); }));
      f.item(2, data(o, [](Fields& d) { value(d, 0, 2); }));
      break;
    case 12:
      f.item(1, data(o, [](Fields& d) {
               // The long sits at offset 2, not on a multiple of 4, and two raw bytes bring the
               // item to 14.
               d.w(w_of(1)).l(l_of(1)).w(w_of(2)).w(w_of(3)).w(w_of(4)).raw(raw_bytes(2));
             }));
      break;
    case 15:
      f.item(1, data(o, [](Fields& d) { d.w(w_of(1)).w(w_of(2)); }));
      f.item(
          2, data(o, [](Fields& d) {
            // The word at 20 pushes the last long to 22; with the 34 raw bytes the item is 60
            // long.
            d.raw(raw_bytes(4)).l(l_of(1)).l(l_of(2)).l(l_of(3)).l(l_of(4)).w(w_of(5)).l(l_of(6));
            d.raw(raw_bytes(34));
          }));
      f.item(3, data(o, [](Fields& d) { d.w(w_of(1)).w(w_of(2)); }));
      f.item(8, raw_bytes(3));
      break;
    case 16:
    case 17:
      // Formats of other subsystems: headers only, data the same either way.
      f.item(1, Bytes(6, 0));
      break;
    case 18: {
      // A font map both ways, "_Default_" among its sources, then a
      // character map, whose bytes read the same in either order.
      const StoredFontMap map = stored_font_map({{.source = "New York",
                                                  .target = "Times New Roman",
                                                  .source_size = 12,
                                                  .target_size = 10},
                                                 {.source = "", .target = "Arial"}},
                                                {{.source = "Times New Roman",
                                                  .target = "New York",
                                                  .source_size = 10,
                                                  .target_size = 12,
                                                  .flags = kFontMapNoCharMap}});
      // These items are already in order o. The ids in them are pool offsets: "New York" 8, "Times
      // New Roman" 17, "Arial" 33, with 39 bytes used. The mapping without a source has id -2, so
      // it sorts ahead of "New York" although it is given second.
      for (const auto& [tag, bytes] : font_map_items(o, map)) f.item(tag, bytes);
      Bytes charmap(256);
      // Keeps the lower half and reverses the upper: 0x80 gives 0xFF and 0xFF gives 0x80, so each
      // byte value occurs once.
      for (int c = 0; c < 256; ++c) charmap[c] = static_cast<uint8_t>(c < 0x80 ? c : 0x17F - c);
      f.item(200, charmap);
      break;
    }
    // Families 5 to 10 and 13 end up here. The first item has an odd length, so the second header
    // comes after 3 bytes of data.
    default:  // headers only
      f.item(1, raw_bytes(3));
      f.item(2, raw_bytes(4));
      break;
  }
  // Closes the chain for every family, so a case above must not end it itself.
  f.end_items();
}

int chain_family(int16_t kind) {
  switch (kind) {
    case 10:
      return 5;
    case 11:
      return 6;
    case 12:
      return 11;
    case 13:
      return 7;
    case 14:
      return 8;
    case 15:
      return 9;
    case 16:
      return 13;
    case 17:
      return 10;
    case 18:
      return 15;
    case 19:
      return 0;
    case 20:
      return 1;
    case 21:
      return 2;
    case 22:
      return 3;
    case 23:
      return 4;
    case 24:
      return 12;
    case 26:
      return 12;
    case 27:
      return 14;
    case 31:
      return 16;
    case 33:
      return 17;
    case 35:
      return 9;
    case 40:
      return 18;
    default:
      // Tells sample_record to use its own switch. A chain kind left out of this table would get
      // whatever that switch holds for it, or the plain raw bytes of its default.
      return -1;
  }
}

// A style table of three entries with a gap, tab stops (one decimal), a
// link, descriptors of every version with either platform's metrics and
// font names of the new form.
Bytes style_sample(Order o) {
  StyleTable t;
  StoredStyle plain{.number = 1, .flags = kStyleColour | kStyleAlignment, .colour = l_of(1)};
  StoredStyle titled{.number = 2,
                     .flags = kStyleFontName | kStyleFontSize | kStyleTabs | kStyleLeftMargin,
                     .face = kFaceBold,
                     .left_margin = 36,
                     .font_name = 1,
                     .font_record = 1,
                     .tabs = {72, -144, 216}};
  // Number 4 is third in the list, so code that takes a style's number for its place finds the
  // wrong entry.
  StoredStyle link{.number = 4,
                   .flags = kStyleFontName | kStyleFontSize | kStyleLink | kStyleHot,
                   .number_format = l_of(2),
                   .owner = w_of(1),
                   .hot_kind = 2,
                   .face = kFaceUnderline,
                   .cursor_id = 3,
                   .link_target = 0x0203,
                   .font_name = 2,
                   .font_record = 3};
  // The entries start at 24, 108 and 198: each takes 84 bytes, and the three tab stops of titled
  // add 6. The font records therefore start at 282.
  t.styles = {plain, titled, link};
  t.table_word = w_of(2);
  // Versions 1, 2 and 3 take 60, 60 and 62 bytes, so the shared entry size is 64 and the block is
  // 4 + 3 * 64 = 196 bytes, which puts the names at 478.
  t.records.fonts = {win_font(12, 1), mac_font(10, 2), win_font(14, 3)};
  t.names = {.form = NameForm::new_form,
             .version = 1,
             .names = {{.mac = "Helvetica", .win = "Arial", .flags = 0x0102},
                       {.mac = "New York", .win = "", .flags = 0x0201}}};
  return style_table(o, t);
}

// One group page: three slots, the middle one empty.
void group_page(Fields& f) {
  Order o = f.order();
  // Both filled slots are built before anything goes into f, because the offsets at the head need
  // their sizes.
  Fields a(o);
  a.item(5, data(o, [](Fields& d) { d.l(l_of(1)).l(l_of(2)); }));
  a.item(12, data(o, [](Fields& d) { d.w(w_of(1)).w(w_of(2)).l(l_of(3)); }));
  a.item(13, data(o, [](Fields& d) { d.l(l_of(1)).l(l_of(2)); }));
  a.item(28, data(o, [](Fields& d) {
           d.w(w_of(1)).l(l_of(2)).w(w_of(3)).l(l_of(4)).l(l_of(5));
           for (int i = 0; i < 7; ++i) d.w(w_of(6 + i));
           d.l(l_of(7)).w(w_of(8));
         }));
  a.item(35, data(o, [](Fields& d) { d.w(w_of(1)).w(w_of(2)).l(l_of(3)).l(l_of(4)); }));
  a.item(77, data(o, [](Fields& d) { d.item(1, raw_bytes(2)).end_items(); }));
  a.item(78, data(o, [](Fields& d) {
           // A chain inside an item: the inner item holds a word of its own, so a converter must
           // go down two levels to reach it.
           d.item(1, data(d.order(), [](Fields& e) { e.w(w_of(9)); }))
               .item(2, raw_bytes(2))
               .end_items();
         }));
  a.item(20, raw_bytes(5));
  a.end_items();
  Fields c(o);
  c.item(40, data(o, [](Fields& d) { d.w(w_of(1)); }));
  c.item(53, data(o, [](Fields& d) { d.w(w_of(1)).l(l_of(2)).l(l_of(3)); }));
  c.item(59, data(o, [](Fields& d) { d.w(w_of(1)).w(w_of(2)); }));
  c.item(26, data(o, [](Fields& d) { d.l(l_of(4)); }));
  c.item(30, data(o, [](Fields& d) { d.w(w_of(1)).w(w_of(2)); }));
  c.end_items();
  // Offsets count from the start of the page, past the four longs of the table, so f must be empty
  // on entry. A slot runs from its offset to the next one; second and third are equal, which makes
  // the middle slot empty.
  uint32_t first = 16, second = first + static_cast<uint32_t>(a.size());
  uint32_t third = second, end = third + static_cast<uint32_t>(c.size());
  f.l(first).l(second).l(third).l(end).raw(a.bytes()).raw(c.bytes());
}

}  // namespace

std::vector<int16_t> sample_kinds() {
  std::vector<int16_t> kinds;
  for (int16_t k = 0; k <= 63; ++k) {
    // Leaves out 44 to 50 and 52 but keeps 43 and 51, so 56 kinds remain.
    if (k == 52 || (k > 42 && k < 50 && k != 43) || k == 50) continue;
    kinds.push_back(k);
  }
  return kinds;
}

Bytes sample_record(int16_t kind, Order o) {
  Fields f(o);
  int family = chain_family(kind);
  if (family >= 0) {
    family_items(f, family);
    return f.bytes();
  }
  switch (kind) {
    case 1:
      // The count word and 605 numbers make 606 words, 1212 bytes.
      f.w(kSampleNodes);
      for (int i = 1; i < 606; ++i) f.w(w_of(i));
      break;
    case 2:
    case 6:
    case 9:
      f.l(l_of(1)).l(l_of(2));
      break;
    case 3:
      for (int i = 0; i < kSampleNodes; ++i) {
        // The widths must add up to 32: 1 + 1 + 4 + 26. The 4-bit field holds 5 + i only up to i =
        // 10, which limits how far kSampleNodes can grow.
        f.l(l_of(i)).bits32({{1, 1}, {1, 0}, {4, 5u + i}, {26, 0x123456u + i}});
      }
      break;
    case 4:
      for (int i = 0; i < kSampleNodes; ++i) f.bits32({{1, 1}, {7, 0x55u + i}, {24, 0xABCDEFu}});
      break;
    case 5:
      // The fields end at 14 and are padded to 16. The long 2 matches the two 16-byte entries the
      // loop writes.
      f.w(w_of(0)).l(l_of(0)).l(2).l(l_of(1)).pad_to(16);
      for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 6; ++k) f.w(w_of(k + i));
        f.l(l_of(i));
      }
      break;
    case 7:
      // Header and entries take a 512-byte block each: the entries start at 512 and 1024, and the
      // last pad ends the record at 1536.
      f.w(w_of(0)).l(l_of(0)).l(2).l(l_of(1)).pad_to(512);
      for (int i = 0; i < 2; ++i) {
        f.w(w_of(1)).w(w_of(2)).w(w_of(3)).w(w_of(4)).l(l_of(i)).l(l_of(i + 1)).w(w_of(5));
        f.pad_to(512 * (i + 2));
      }
      break;
    case 8:
      f.w(w_of(1)).w(w_of(2)).w(w_of(3)).w(w_of(4)).l(l_of(1)).l(l_of(2)).w(w_of(5));
      break;
    case 25:
      f.raw(style_sample(o));
      break;
    case 28:
    case 34:
      for (int i = 0; i < 9; ++i) f.w(w_of(i));
      break;
    case 29:
      f.l(l_of(0));
      for (int i = 0; i < 2; ++i) {
        // Again the widths must fill the unit: 9 + 1 + 1 + 1 + 1 + 2 + 1 is 16, and 8 + 1 + 1 + 1
        // + 5 below. 0x101 needs the full 9 bits, so the field crosses a byte boundary.
        f.bits16({{9, 0x101u + i}, {1, 1}, {1, 0}, {1, 1}, {1, 0}, {2, 2}, {1, 1}});
        f.bits16({{8, 0x5Au + i}, {1, 1}, {1, 0}, {1, 1}, {5, 0x13}});
      }
      break;
    case 30:
      // Five values that between them take each branch of value; type 3 is the one stored raw.
      value(f, 1, 1);
      value(f, 2, 2);
      value(f, 0, 3);
      value(f, 3, 4);
      value(f, 20, 5);
      break;
    case 32:
      for (int i = 0; i < 3; ++i) f.w(w_of(i)).w(w_of(i + 1));
      break;
    case 36:
      // Word offsets of three slots: the table ends at 8, each 10-byte entry fills one slot, and
      // 18 twice leaves the middle one empty.
      f.w(8).w(18).w(18).w(28);
      for (int i = 0; i < 2; ++i) {
        f.bits32({{20, 0x12345u + i}, {1, 1}, {1, 0}, {2, 3}, {4, 9}, {4, 6}});
        f.w(w_of(1)).w(w_of(2)).w(w_of(3));
      }
      break;
    case 37:
      group_page(f);
      break;
    case 38: {
      // The same scheme with long offsets: 6 bytes at 16, an empty slot at 22, then 5 bytes up to
      // 27.
      f.l(16).l(22).l(22).l(27);
      f.w(w_of(1)).raw(raw_bytes(4));
      f.w(w_of(2)).raw(raw_bytes(3));
      break;
    }
    case 39:
      f.l(16).l(l_of(1)).l(l_of(2)).l(l_of(3)).raw(raw_bytes(4));  // beyond the table
      break;
    case 41:
    case 42:
      f.w(3).w(w_of(1)).w(w_of(2)).w(w_of(3));
      break;
    case 51: {
      // Header, two arrays, then a bitmap header.
      const uint32_t at0 = 34, at1 = at0 + 2 * 32, at2 = at1 + 32;
      f.w(2).w(1).w(w_of(2)).w(w_of(3)).l(at0).l(at1).l(at2).l(l_of(7)).w(w_of(8)).l(l_of(9));
      f.l(l_of(10));
      // Three entries in one loop: the two of the first array and the one of the second, as the
      // header's first two words count them.
      for (int i = 0; i < 3; ++i) {
        f.w(w_of(i)).l(l_of(i)).l(l_of(i + 1)).w(w_of(1)).w(w_of(2)).l(l_of(3)).l(l_of(4));
        f.w(w_of(5)).l(l_of(6)).l(l_of(7));
      }
      f.l(40).l(l_of(1)).l(l_of(2)).w(1).w(8).l(0).l(l_of(3)).l(1).l(2).l(3).l(4);
      break;
    }
    case 53:
      // 2 x 2 pixels of 8 bits, two colours, then the mask's header.
      f.l(40).l(2).l(2).w(1).w(8).l(0).l(8).l(0x0B13).l(0x0B13).l(2).l(2);
      f.raw(raw_bytes(8)).raw(raw_bytes(8));
      f.l(40).l(2).l(2).w(1).w(1).l(0).l(8).l(0x0B13).l(0x0B13).l(2).l(2);
      f.raw(raw_bytes(8));
      break;
    case 54:
      // The raw runs put the real at offset 28, off any multiple of 8.
      f.w(w_of(1)).l(l_of(1)).l(l_of(2)).w(w_of(2)).l(l_of(3)).l(l_of(4)).raw(raw_bytes(2));
      f.w(w_of(3)).raw(raw_bytes(4)).real(2.25).w(w_of(4)).l(l_of(5)).w(w_of(5)).w(w_of(6));
      f.w(w_of(7));
      break;
    case 57:
      // A chain too, but built here, since chain_family gives -1 for this kind.
      f.item(3, data(o, [](Fields& d) { d.w(2).raw(raw_bytes(2)).l(l_of(1)).l(l_of(2)); }));
      f.item(9, raw_bytes(6));
      f.end_items();
      break;
    default:
      // Kinds stored as they are, and kinds whose converter does nothing.
      f.raw(raw_bytes(21));
      break;
  }
  return f.bytes();
}

}  // namespace pk
