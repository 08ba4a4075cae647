/*
 * Lays out stored text records field by field in either byte order, for an icon's property item, a
 * picture's text object or a set of deliberately damaged samples. A StoredText description goes
 * through stored_text, which builds the run, line and span blocks first because the header in
 * front of them carries their sizes. Sizes and count follow from the blocks unless the description
 * overrides them, and an override changes the header alone. Embedded expressions have to be added
 * before the text is laid out, since add_embedded extends the description, not finished bytes.
 */
#include "tools/piecekit/text.h"

#include <string>
#include <vector>

namespace pk {

namespace {

// A rectangle as the two 32-bit values the header converts: the low word of
// each is left (right), the high word top (bottom), so a big-endian file
// holds the top-left and bottom-right pairs.
void rect_longs(Fields& f, PigRect r) {
  // The inner casts to 16 bits stop sign extension: with top 3 and left -5 the value is
  // 0x0003FFFB, while a sign-extended left would fill the high word with ones and lose top.
  f.l(uint32_t{static_cast<uint16_t>(r.top)} << 16 | static_cast<uint16_t>(r.left));
  f.l(uint32_t{static_cast<uint16_t>(r.bottom)} << 16 | static_cast<uint16_t>(r.right));
}

uint16_t word(int16_t v) { return static_cast<uint16_t>(v); }

}  // namespace

Bytes stored_text(Order order, const StoredText& t) {
  Fields runs(order);
  // The record size opens the block and counts in its length, so two runs give 2 + 2 x 8 = 18
  // bytes. Another run_record_size changes this word only; the records after it stay four words
  // long.
  runs.w(t.run_record_size);
  for (const TextRunRecord& r : t.runs) {
    runs.w(word(r.start)).w(word(r.shift)).w(word(r.style)).w(word(r.flags));
  }
  Fields lines(order);
  for (const TextLineRecord& l : t.lines) {
    lines.w(word(l.start)).w(word(l.top)).w(word(l.left)).w(word(l.baseline));
  }
  // The tail goes in before the size is taken, so the header counts it and the spans still start
  // where the sizes say.
  lines.raw(t.lines_tail);
  Fields spans(order);
  for (const TextSpanRecord& s : t.spans) {
    spans.w(word(s.start)).w(word(s.end));
    if (s.kind == kSpanRaw) {
      // Laid out on its own and copied as bytes, the value 0x11223344 is stored as 44 33 22 11 in
      // a big-endian record too, where spans.l would turn it.
      Fields raw(Order::little);
      raw.l(s.value);
      spans.raw(raw.bytes());
    } else {
      spans.l(s.value);
    }
    spans.u8(s.kind).u8(s.spare);
  }
  const Bytes chars(t.characters.begin(), t.characters.end());
  auto size32 = [](size_t n) { return static_cast<uint32_t>(n); };

  // The header fields must add up to kTextHeaderSize; the numbers at the line ends are byte
  // offsets, so a field added or widened moves everything after it.
  Fields f(order);
  f.l(t.version);
  rect_longs(f, t.frame);
  rect_longs(f, t.view);
  f.w(0);  // 20
  f.w(word(t.spacing)).w(word(t.mode));
  f.l(t.runs_size.value_or(size32(runs.size())));  // 26
  f.l(0).l(0);                                     // 30, 34
  f.l(t.count.value_or(size32(chars.size())));     // 38
  f.l(t.background);                               // 42
  f.w(0);                                          // 46
  f.w(word(t.border)).w(word(t.scroll_adjust)).w(word(t.has_scroll));
  f.w(word(t.scroll_position)).w(word(t.scrolling));
  f.w(0);                                                    // 58
  f.l(t.lines_size.value_or(size32(lines.size())));          // 60
  f.l(t.spans_size.value_or(size32(spans.size())));          // 64
  f.l(t.reserved_size.value_or(size32(t.reserved.size())));  // 68
  f.u8(t.platform).u8(t.flags).w(0);                         // 72, 73, 74
  f.raw(runs.bytes()).raw(lines.bytes()).raw(spans.bytes()).raw(t.reserved).raw(chars);
  f.raw(t.tail);
  // The pad byte is in none of the header's sizes. A text with two runs, three lines, one span and
  // 11 characters takes 76 + 18 + 24 + 10 + 11 = 139 bytes and is padded to 140.
  if (f.size() % 2 != 0) f.u8(0);
  return f.bytes();
}

StoredText plain_text(const std::string& characters, PigRect rect, int16_t style) {
  return {.frame = rect,
          .view = rect,
          .runs = {{.start = 0, .style = style}},
          .characters = characters};
}

void add_stored_text(Icon& icon, Order order, const StoredText& text) {
  icon.props.emplace_back(kStoredTextItem, stored_text(order, text));
}

PigWriter& add_stored_text(PigWriter& pig, PigRect bounds, const StoredText& text) {
  return pig.text(bounds, stored_text(pig.order(), text));
}

uint16_t add_embedded(Icon& icon, StoredText& text, int16_t start, int16_t end,
                      const std::string& source) {
  // The scan ends one above the highest tag in the range, whatever the order of the expressions,
  // and does not fill gaps: tags 1605 and 1600 give 1606. A tag of 2998 gives 2999, which returns
  // 0 before the icon or the text is touched.
  uint16_t id = kFirstEmbedItem;
  for (const Expression& e : icon.expressions) {
    if (e.tag >= id && e.tag <= kLastEmbedItem) id = static_cast<uint16_t>(e.tag + 1);
  }
  if (id > kLastEmbedItem) return 0;
  icon.expressions.push_back({.tag = id, .source = source});
  text.spans.push_back({.start = start, .end = end, .value = id, .kind = kSpanEmbedded});
  return id;
}

std::vector<TextDamaged> damaged_texts(Order order) {
  const StoredText good = {.frame = {0, 0, 200, 100},
                           .view = {0, 0, 200, 100},
                           .runs = {{.start = 0, .style = 1}, {.start = 6, .style = 2}},
                           .lines = {{.start = 0, .top = 0, .left = 0, .baseline = 12},
                                     {.start = 6, .top = 15, .left = 0, .baseline = 27},
                                     {.start = 11, .top = 30, .left = 0, .baseline = 27}},
                           .spans = {{.start = 0, .end = 5, .value = 1, .kind = kSpanStyle}},
                           .characters = "Hello world"};
  std::vector<TextDamaged> out;
  // Starts from a fresh copy of the good text, so one sample's change doesn't reach the next.
  auto damaged = [&](const std::string& name, auto change) {
    StoredText t = good;
    change(t);
    out.push_back({name, stored_text(order, t)});
  };
  Bytes whole = stored_text(order, good);
  out.push_back({"header-cut-short", Bytes(whole.begin(), whole.begin() + kTextHeaderSize - 1)});
  damaged("runs-size-past-record", [](StoredText& t) { t.runs_size = 0x7FFFFFF0; });
  // The five sizes (18, 0xFFFFFFF0, 10, 0, 11) add up to 23 in 32 bits, well
  // inside the record.
  damaged("sizes-wrap", [](StoredText& t) {
    t.runs_size = 18;
    t.lines_size = 0xFFFFFFF0;
  });
  damaged("count-past-record", [](StoredText& t) { t.count = 40000; });
  // Here the count is true and the characters are really there; the length alone is the fault. The
  // lines go because their last start, 11, would no longer be the text's end.
  damaged("count-past-text-limit", [](StoredText& t) {
    t.characters = std::string(32767, 'x');
    t.lines.clear();
  });
  damaged("run-record-size-6", [](StoredText& t) { t.run_record_size = 6; });
  // Covers the record-size word, one run and half of the second.
  damaged("runs-not-whole", [](StoredText& t) { t.runs_size = 2 + 8 + 4; });
  damaged("version-11", [](StoredText& t) { t.version = 11; });
  damaged("reserved-not-empty", [](StoredText& t) { t.reserved = {1, 2, 3, 4}; });
  damaged("spans-past-text", [](StoredText& t) {
    t.spans.push_back({.start = 4, .end = 300, .value = 0xFF, .kind = kSpanMark});
    t.spans.push_back({.start = -5, .end = -2, .value = 0xFF00, .kind = kSpanMark});
  });
  damaged("runs-not-from-zero", [](StoredText& t) { t.runs[0].start = 1; });
  damaged("runs-out-of-order", [](StoredText& t) { t.runs[1].start = -1; });
  damaged("runs-past-text", [](StoredText& t) { t.runs[1].start = 12; });
  damaged("runs-none", [](StoredText& t) { t.runs.clear(); });
  damaged("lines-one-entry", [](StoredText& t) { t.lines.resize(1); });
  // The starts become 0, 12, 11. The last entry marks the end of the text, so it has to stay at 11
  // for the order to be the only fault.
  damaged("lines-out-of-order", [](StoredText& t) { t.lines[1].start = 12; });
  damaged("lines-not-from-zero", [](StoredText& t) { t.lines[0].start = 2; });
  damaged("lines-short-of-text", [](StoredText& t) { t.lines[2].start = 9; });
  damaged("lines-not-whole", [](StoredText& t) { t.lines_tail = {0, 0, 0, 0}; });
  // 8,192 entries in order: one more than a line block below 65,536 bytes.
  damaged("lines-too-many",
          [](StoredText& t) { t.lines.insert(t.lines.begin() + 1, 8189, t.lines[1]); });
  return out;
}

}  // namespace pk
