// The stored form of editor texts: a 76-byte header, then the blocks of
// style runs, lines, spans, a reserved block and the characters, back to
// back, with one zero byte after a record of odd length. This player writes
// them little-endian; a record of a big-endian file is converted in place
// before it is read. Each block has a handler of four steps (write, reserve,
// fill, swap) run in table order.
//
// A stored record is outside input: its blocks must lie inside the record,
// its characters must fit the editor, and its line table and runs must hold
// what the editor relies on (starts in order inside the text), else the
// layout makes them again.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/set.h"
#include "core/store/swap.h"
#include "core/world/cm.h"
#include "display/ed.h"
#include "display/ed_private.h"
#include "display/pig_format.h"
#include "display/txtstyle.h"

namespace {

// Header fields.
constexpr int32_t kVersion = 0, kFrame = 4, kView = 12, kSpacing = 22, kMode = 24, kRunsSize = 26,
                  kCount = 38, kBackground = 42, kBorder = 48, kScrollAdjust = 50, kHasScroll = 52,
                  kScrollPosition = 54, kScrolling = 56, kLinesSize = 60, kSpansSize = 64,
                  kReservedSize = 68, kPlatform = 72, kFlags = 73;
constexpr uint32_t kOldVersion = 9;
constexpr uint8_t kThisPlatform = 1, kOtherPlatform = 2;
constexpr uint8_t kNoTranslation = 0x01, kStoredMetrics = 0x02;

constexpr int32_t kRunSize = 8, kLineSize = 8, kSpanSize = 10;
constexpr int32_t kRunRecordWord = 2;  // the runs block's record-size word
// Arrays are counted in 16 bits; a line table stays below 65,536 bytes.
constexpr int32_t kMaxEntries = 0x7FFF;
constexpr int32_t kMaxLineEntries = 65536 / kLineSize - 1;

enum Block { kRuns, kLines, kSpans, kReserved, kChars, kBlocks };
constexpr int32_t kSizeField[kBlocks] = {kRunsSize, kLinesSize, kSpansSize, kReservedSize, kCount};

int16_t s16(const uint8_t* p) { return static_cast<int16_t>(le16_get(p)); }
void put_rect(uint8_t* p, const win::RECT& r) {
  le16_put(p, static_cast<uint16_t>(r.left));
  le16_put(p + 2, static_cast<uint16_t>(r.top));
  le16_put(p + 4, static_cast<uint16_t>(r.right));
  le16_put(p + 6, static_cast<uint16_t>(r.bottom));
}
win::RECT get_rect(const uint8_t* p) {
  return {.left = s16(p), .top = s16(p + 2), .right = s16(p + 4), .bottom = s16(p + 6)};
}

// A version-9 header is read as version 10 of the platform it comes from,
// its flags cleared.
void upgrade(uint8_t* header, uint8_t platform) {
  le32_put(header + kVersion, ED_STORED_VERSION);
  header[kPlatform] = platform;
  header[kFlags] = 0;
}

// Where the blocks lie: false when the header's sizes (32-bit, unsigned)
// do not fit the record.
struct BlockMap {
  int32_t at[kBlocks];
  int32_t size[kBlocks];
};
bool map_blocks(const uint8_t* header, int32_t record_size, BlockMap* map) {
  int64_t at = ED_STORED_HEADER;
  for (int b = 0; b < kBlocks; ++b) {
    const uint32_t size = le32_get(header + kSizeField[b]);
    if (at + size > record_size) return false;
    map->at[b] = static_cast<int32_t>(at);
    map->size[b] = static_cast<int32_t>(size);
    at += size;
  }
  return true;
}

// --- Writing ---------------------------------------------------------------------------

struct Pack {
  TextEdit* ed;
  int32_t start, end;
  bool collect;
  bool pending;  // an empty range of an editor whose pending styles apply
  bool lines;    // the whole text, laid out: its line table is stored
  int16_t pending_style;
  FlexBuffer out;
};

void put16(Pack& p, int16_t v) {
  uint8_t b[2];
  le16_put(b, static_cast<uint16_t>(v));
  flex_append(&p.out, b, 2);
}
void put_span(Pack& p, int16_t start, int16_t end, uint32_t value, uint8_t kind, uint8_t spare) {
  uint8_t b[kSpanSize];
  le16_put(b, static_cast<uint16_t>(start));
  le16_put(b + 2, static_cast<uint16_t>(end));
  le32_put(b + 4, value);
  b[8] = kind;
  b[9] = spare;
  flex_append(&p.out, b, kSpanSize);
}
int16_t relative(int32_t offset, int32_t start) {
  return static_cast<int16_t>(std::max<int32_t>(offset - start, 0));
}

void write_runs(Pack& p) {
  const TextEdit* ed = p.ed;
  put16(p, kRunSize);
  if (p.pending) {
    const int16_t run[4] = {0, 0, p.pending_style, 0};
    for (int16_t v : run) put16(p, v);
    return;
  }
  int32_t r = ed->run_count - 1;
  while (r > 0 && ed->runs_ptr[r].start > p.start) --r;
  for (; r < ed->run_count && ed->runs_ptr[r].start <= p.end; ++r) {
    const TextRun& run = ed->runs_ptr[r];
    put16(p, relative(run.start, p.start));
    put16(p, run.shift);
    put16(p, run.style);
    put16(p, run.flags);
  }
}

void write_lines(Pack& p) {
  const TextEdit* ed = p.ed;
  if (!p.lines) return;
  for (int32_t i = 0; i <= ed->line_count; ++i) {
    const TextLine& line = ed->lines_ptr[i];
    put16(p, line.start);
    put16(p, line.top);
    put16(p, line.left);
    put16(p, line.baseline);
  }
}

void write_spans(Pack& p) {
  const TextEdit* ed = p.ed;
  if (p.pending) {
    const int16_t count = set_count(ed->pending_styles);
    for (int16_t i = 1; i <= count; ++i) {
      put_span(p, 0, 0, set_get(ed->pending_styles, i), ED_SPAN_STYLE, 0);
    }
    return;
  }
  for (int32_t i = 0; i < ed->span_count; ++i) {
    const TextSpan& s = ed->spans_ptr[i];
    if (s.end <= p.start || s.start >= p.end) continue;
    if (p.collect && s.kind == ED_SPAN_NO_COLLECT) continue;
    put_span(p, relative(s.start, p.start), relative(std::min<int32_t>(s.end, p.end), p.start),
             s.value, s.kind, s.spare);
  }
}

void write_reserved(Pack&) {}

void write_chars(Pack& p) { flex_append(&p.out, p.ed->text_ptr + p.start, p.end - p.start); }

// --- Reading ---------------------------------------------------------------------------

struct Unpack {
  TextEdit* ed;
  bool fresh;  // a new editor
  int16_t offset;
  int16_t count;  // characters of the record, all inserted once their room is had
  int16_t length_before;
  bool error;
  bool runs_trusted;
  bool lines_trusted;
};

// Grows an array's block to hold `bytes` (never shrinks it).
void grow(Unpack& c, MemBlockRef* block, int32_t bytes) {
  if (bytes <= mem_size(*block)) return;
  if (!ed_resize_block(block, bytes)) {
    c.error = true;
    return;
  }
  ed_publish(c.ed);
}

TextRun stored_run(const uint8_t* data, int32_t i) {
  const uint8_t* p = data + kRunRecordWord + i * kRunSize;
  return {.start = s16(p), .shift = s16(p + 2), .style = s16(p + 4), .flags = s16(p + 6)};
}

// True when the n starts (`start_of(i)`) begin at 0 and never go back nor
// past `count` characters.
template <typename StartOf>
bool starts_in_order(int32_t n, int32_t count, StartOf start_of) {
  if (n < 1 || start_of(0) != 0) return false;
  int32_t previous = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t start = start_of(i);
    if (start < previous || start > count) return false;
    previous = start;
  }
  return true;
}

// The stored runs are used as they are when their starts are in order.
bool runs_in_order(const uint8_t* data, int32_t n, int32_t count) {
  return starts_in_order(n, count, [&](int32_t i) { return stored_run(data, i).start; });
}

void reserve_runs(Unpack& c, const uint8_t* data, int32_t size) {
  if (size < kRunRecordWord || le16_get(data) != kRunSize ||
      (size - kRunRecordWord) % kRunSize != 0) {
    c.error = true;
    return;
  }
  const int32_t n = (size - kRunRecordWord) / kRunSize;
  c.runs_trusted = runs_in_order(data, n, c.count);
  // One more for the part of the run the text goes into that follows it.
  const int32_t room = c.ed->run_count + n + 1;
  if (room > kMaxEntries) {
    c.error = true;
    return;
  }
  grow(c, &c.ed->runs, room * kRunSize);
}

// A stored line table is used when it has its closing entry (at least two
// entries), starts at 0, ends at the text length and its starts run in
// order; otherwise the text is laid out again.
bool lines_in_order(const uint8_t* data, int32_t size, int32_t count) {
  const int32_t n = size / kLineSize;
  if (size % kLineSize != 0 || n < 2 || n > kMaxLineEntries) return false;
  const auto start_of = [&](int32_t i) { return int32_t{s16(data + i * kLineSize)}; };
  return start_of(n - 1) == count && starts_in_order(n, count, start_of);
}

void reserve_lines(Unpack& c, const uint8_t* data, int32_t size) {
  if (!c.fresh) return;
  c.lines_trusted = lines_in_order(data, size, c.count);
  if (c.lines_trusted) grow(c, &c.ed->lines, size);
}

void reserve_spans(Unpack& c, const uint8_t*, int32_t size) {
  // A stored text going inside a style link splits it in two.
  const int32_t room = 2 * c.ed->span_count + size / kSpanSize;
  if (room > kMaxEntries) {
    c.error = true;
    return;
  }
  grow(c, &c.ed->spans, room * kSpanSize);
}

void reserve_nothing(Unpack&, const uint8_t*, int32_t) {}

void reserve_chars(Unpack& c, const uint8_t*, int32_t) {
  // With the NUL the editor keeps after its characters.
  grow(c, &c.ed->text, c.length_before + c.count + 1);
}

// Before the fill of an existing editor: span boundaries at or after the
// insertion move past it, and a style link around it is split.
void shift_spans(Unpack& c) {
  TextEdit* ed = c.ed;
  ed_mark_changed(ed, c.offset);
  const int16_t at = c.offset, n = c.count;
  const int16_t spans = ed->span_count;
  for (int16_t i = 0; i < spans; ++i) {
    TextSpan& s = ed->spans_ptr[i];
    if (s.kind == ED_SPAN_STYLE && s.start < at && at < s.end) {
      TextSpan after = s;
      after.start = static_cast<int16_t>(at + n);
      after.end = static_cast<int16_t>(s.end + n);
      s.end = at;
      ed->spans_ptr[ed->span_count++] = after;
      continue;
    }
    if (s.start >= at) s.start = static_cast<int16_t>(s.start + n);
    if (s.end >= at) s.end = static_cast<int16_t>(s.end + n);
  }
}

void fill_runs(Unpack& c, const uint8_t* data, int32_t size) {
  TextEdit* ed = c.ed;
  int32_t n = (size - kRunRecordWord) / kRunSize;
  auto run_of = [&](int32_t i) {
    if (c.runs_trusted) return stored_run(data, i);
    // Runs out of order: the text keeps the style its first run names.
    return TextRun{.start = 0, .shift = 0, .style = stored_run(data, 0).style, .flags = 0};
  };
  if (!c.runs_trusted) {
    ed->layout_state = ED_LAYOUT_ALL;
    n = std::min(n, int32_t{1});
  }
  if (n == 0) return;  // the text takes the style of the run it goes into
  TextRun* runs = ed->runs_ptr;
  if (c.length_before == 0) {
    for (int32_t i = 0; i < n; ++i) runs[i] = run_of(i);
    ed->run_count = static_cast<int16_t>(n);
    return;
  }
  if (c.count == 0) return;  // nothing to give a style
  const int16_t at = c.offset, count = c.count;
  int32_t r = ed->run_count - 1;
  while (r > 0 && runs[r].start > at) --r;
  // The stored runs go after the run holding the offset, or in its place
  // when it starts there; the rest of that run follows them.
  int32_t first = r + 1;
  int32_t tail = 0;
  if (runs[r].start == at) {
    first = r;
  } else {
    const int32_t next = r + 1 < ed->run_count ? runs[r + 1].start : c.length_before;
    if (at < next) tail = 1;
  }
  const int32_t moved = ed->run_count - first;
  std::memmove(runs + first + n + tail, runs + first, static_cast<size_t>(moved) * sizeof *runs);
  for (int32_t i = first + n + tail; i < first + n + tail + moved; ++i) {
    runs[i].start = static_cast<int16_t>(runs[i].start + count);
  }
  if (tail) {
    runs[first + n] = runs[r];
    runs[first + n].start = static_cast<int16_t>(at + count);
  }
  for (int32_t i = 0; i < n; ++i) {
    TextRun run = run_of(i);
    run.start = static_cast<int16_t>(run.start + at);
    runs[first + i] = run;
  }
  ed->run_count = static_cast<int16_t>(ed->run_count + n + tail);
}

void fill_lines(Unpack& c, const uint8_t* data, int32_t size) {
  if (!c.fresh) return;
  TextEdit* ed = c.ed;
  if (!c.lines_trusted) {
    ed->layout_state = ED_LAYOUT_ALL;
    return;
  }
  const int32_t n = size / kLineSize;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* p = data + i * kLineSize;
    ed->lines_ptr[i] = {
        .start = s16(p), .top = s16(p + 2), .left = s16(p + 4), .baseline = s16(p + 6)};
  }
  ed->line_count = static_cast<int16_t>(n - 1);
}

void fill_spans(Unpack& c, const uint8_t* data, int32_t size) {
  TextEdit* ed = c.ed;
  const int32_t n = size / kSpanSize;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* p = data + i * kSpanSize;
    const uint8_t kind = p[8];
    const uint32_t value = le32_get(p + 4);
    if (c.count == 0) {
      // An empty text keeps its style links for the text typed into it.
      if (kind == ED_SPAN_STYLE && set_add(ed->pending_styles, static_cast<uint16_t>(value))) {
        ed->pending_flag = 1;
      }
      continue;
    }
    // Ends cut into the stored characters, so no span reaches past them.
    const int16_t start = std::clamp<int16_t>(s16(p), 0, c.count);
    const int16_t end = std::clamp<int16_t>(s16(p + 2), start, c.count);
    ed->spans_ptr[ed->span_count++] = {.start = static_cast<int16_t>(start + c.offset),
                                       .end = static_cast<int16_t>(end + c.offset),
                                       .value = value,
                                       .kind = kind,
                                       .spare = p[9]};
  }
}

void fill_nothing(Unpack&, const uint8_t*, int32_t) {}

void fill_chars(Unpack& c, const uint8_t* data, int32_t) {
  TextEdit* ed = c.ed;
  char* text = ed->text_ptr;
  std::memmove(text + c.offset + c.count, text + c.offset,
               static_cast<size_t>(c.length_before - c.offset));
  std::memcpy(text + c.offset, data, static_cast<size_t>(c.count));
  ed->text_length = static_cast<int16_t>(c.length_before + c.count);
  text[ed->text_length] = 0;
}

// --- Byte order ------------------------------------------------------------------------

struct SwapRun {
  int32_t at;
  int8_t width;  // 2 or 4
  int8_t count;
};
// The header's fields (the rectangles as two 32-bit values each, so a
// big-endian file's top-left and bottom-right pairs come out as left, top,
// right, bottom); bytes 72 and 73 stay.
constexpr SwapRun kHeaderSwap[] = {{kVersion, 4, 1},  {kFrame, 4, 4}, {20, 2, 3},
                                   {kRunsSize, 4, 5}, {46, 2, 7},     {kLinesSize, 4, 3},
                                   {74, 2, 1}};

void swap_header(uint8_t* header) {
  for (const SwapRun& run : kHeaderSwap) {
    if (run.width == 2) {
      swap_bytes16_n(header + run.at, run.count);
    } else {
      swap_bytes32_n(header + run.at, run.count);
    }
  }
}

void swap_runs(uint8_t* data, int32_t size) {
  if (size < kRunRecordWord) return;
  swap_bytes16_n(data, 1 + (size - kRunRecordWord) / kRunSize * 4);
}
void swap_lines(uint8_t* data, int32_t size) { swap_bytes16_n(data, size / kLineSize * 4); }
void swap_spans(uint8_t* data, int32_t size) {
  for (int32_t at = 0; at + kSpanSize <= size; at += kSpanSize) {
    swap_bytes16_n(data + at, 2);
    if (data[at + 8] != ED_SPAN_RAW) swap_bytes32_n(data + at + 4, 1);
  }
}
void swap_nothing(uint8_t*, int32_t) {}

// --- The handler table ---------------------------------------------------------------

struct BlockHandler {
  void (*write)(Pack&);
  void (*reserve)(Unpack&, const uint8_t* data, int32_t size);
  void (*fill)(Unpack&, const uint8_t* data, int32_t size);
  void (*swap)(uint8_t* data, int32_t size);
};
constexpr BlockHandler kHandlers[kBlocks] = {
    {write_runs, reserve_runs, fill_runs, swap_runs},
    {write_lines, reserve_lines, fill_lines, swap_lines},
    {write_spans, reserve_spans, fill_spans, swap_spans},
    {write_reserved, reserve_nothing, fill_nothing, swap_nothing},
    {write_chars, reserve_chars, fill_chars, swap_nothing},
};

// A scrolling text stored without its lines (or with lines it could not
// use): its adjustment was taken against a frame spanning the text as it was
// stored, which the first tracked layout would measure against no lines at
// all. The lines are made before the scroll record is, the frame spans them,
// and the adjustment keeps the visible height the record asked for, hiding
// the rest of the text as laid out here.
void lay_out_stored_scroll(TextEdit* ed, EdStoredScroll* stored) {
  ed_layout(ed, 0, nullptr, 0, 0, 0);
  if (ed_layout_error()) return;
  const TextLine* lines = ed->lines_ptr;
  const int32_t height = lines[ed->line_count].top - lines[0].top;
  const int32_t visible = ed->frame_rect.bottom - ed->frame_rect.top + stored->height_adjust;
  ed->frame_rect.bottom = ed_clamp16(ed->frame_rect.top + height);
  stored->height_adjust = ed_clamp16(visible - height);
}

int16_t unpack(const uint8_t* record, int32_t size, TextEdit** edp, int16_t style_file,
               win::HWND window) {
  if (!record || !edp || size < ED_STORED_HEADER) return 0;
  uint8_t header[ED_STORED_HEADER];
  std::memcpy(header, record, sizeof header);
  if (le32_get(header + kVersion) == kOldVersion) upgrade(header, kThisPlatform);
  if (le32_get(header + kVersion) != ED_STORED_VERSION) return 0;
  BlockMap map;
  if (!map_blocks(header, size, &map)) return 0;
  const int32_t length_before = *edp ? (*edp)->text_length : 0;
  if (map.size[kChars] > ED_MAX_TEXT - length_before) return 0;
  const uint8_t platform = header[kPlatform];
  const uint8_t flags = header[kFlags];

  Unpack c{.ed = *edp,
           .fresh = *edp == nullptr,
           .offset = 0,
           .count = static_cast<int16_t>(map.size[kChars]),
           .length_before = static_cast<int16_t>(length_before),
           .error = false,
           .runs_trusted = false,
           .lines_trusted = false};
  std::unique_ptr<TextEdit, TextEditFree> made;
  if (c.fresh) {
    const win::RECT view = get_rect(header + kView), frame = get_rect(header + kFrame);
    made.reset(ed_new(&view, &frame, style_file, window));
    if (!made) return 0;
    c.ed = made.get();
    TextEdit* ed = c.ed;
    ed->line_spacing = s16(header + kSpacing);
    const int16_t mode = s16(header + kMode);
    ed->draw_mode = mode >= ED_MODE_OPAQUE && mode <= ED_MODE_NEW ? mode : int16_t{ED_MODE_NEW};
    ed->background = le32_get(header + kBackground);
    ed->border = std::max<int16_t>(s16(header + kBorder), 1);
    ed->scrolling = s16(header + kScrolling) ? 1 : 0;
    ed->layout_state = ED_LAYOUT_VALID;
    ed->stored_metrics = (flags & kStoredMetrics) ? 1 : 0;
    ed->source_platform = platform;
  } else {
    if (c.ed->scrolling && c.ed->active) ed_scroll_to_caret(c.ed);
    c.offset = c.ed->sel_start;
  }
  TextEdit* ed = c.ed;
  EdLock lock(ed);

  for (int b = 0; b < kBlocks && !c.error; ++b) {
    kHandlers[b].reserve(c, record + map.at[b], map.size[b]);
  }
  if (c.error) return 0;
  if (!c.fresh) shift_spans(c);
  for (int b = 0; b < kBlocks; ++b) kHandlers[b].fill(c, record + map.at[b], map.size[b]);

  // Only the characters read in: the editor's own around them are already
  // in this platform's set.
  ed_translate_runs(ed, platform, (flags & kNoTranslation) ? 1 : 0, c.offset, c.offset + c.count);
  bool relayout = false;
  if (c.fresh && s16(header + kHasScroll)) {
    EdStoredScroll stored{.height_adjust = s16(header + kScrollAdjust),
                          .has_bar = s16(header + kHasScroll),
                          .position = s16(header + kScrollPosition)};
    if (ed->scrolling && ed->layout_state == ED_LAYOUT_ALL) lay_out_stored_scroll(ed, &stored);
    if (!ed_create_scroll(ed, 0, &stored)) return 0;
  }
  if (!c.fresh) {
    ed->sel_start = ed->sel_end = static_cast<int16_t>(c.offset + c.count);
    // Inserted characters end the pending styles, as typing does.
    if (c.count > 0) ed->pending_flag = 0;
    ed->keep_runs = 1;
    relayout = true;
  }
  if (!ed->stored_metrics && platform != kThisPlatform) {
    ed->layout_state = ED_LAYOUT_ALL;
    relayout = true;
  }
  if (relayout) {
    if (ed->scrolling && platform != kThisPlatform) ed_layout(ed, 0, nullptr, 1, 0, 0);
    ed_layout(ed, 0, nullptr, 0, 0, 0);
  }
  if (c.fresh) *edp = made.release();
  return 1;
}

int16_t swap_text_item(uint16_t, uint8_t* data, int32_t length, int16_t direction) {
  ed_swap_packed(data, length, direction);
  return ERR_NONE;
}

}  // namespace

MemBlockRef ed_pack(TextEdit* ed, int32_t start, int32_t end, int16_t collect_styles,
                    int32_t* size) {
  if (size) *size = 0;
  if (!ed) return nullptr;
  EdLock lock(ed);
  ed_layout(ed, 0, nullptr, 0, 0, 0);
  const int32_t length = ed->text_length;
  start = std::clamp<int32_t>(start, 0, length);
  end = std::clamp<int32_t>(end, start, length);

  Pack p{.ed = ed,
         .start = start,
         .end = end,
         .collect = collect_styles != 0,
         .pending = end == 0 && ed->pending_flag != 0,
         // Lines left stale by a layout that could not finish are never
         // stored as the text's.
         .lines = start == 0 && end == length && ed->layout_state == ED_LAYOUT_VALID,
         .pending_style = 0,
         .out = {}};
  uint8_t header[ED_STORED_HEADER] = {};
  le32_put(header + kVersion, ED_STORED_VERSION);
  put_rect(header + kFrame, ed->frame_rect);
  put_rect(header + kView, ed->view_rect);
  le16_put(header + kSpacing, static_cast<uint16_t>(ed->line_spacing));
  le16_put(header + kMode, static_cast<uint16_t>(ed->draw_mode));
  le32_put(header + kBackground, ed->background);
  le16_put(header + kBorder, static_cast<uint16_t>(ed->border));
  if (ed->scroll) {
    le16_put(header + kScrollAdjust, static_cast<uint16_t>(ed_scroll_adjust(ed)));
    // A scroll record always has its scroll bar (the bar itself is made
    // again from the window when the text is read).
    le16_put(header + kHasScroll, 1);
    le16_put(header + kScrollPosition, static_cast<uint16_t>(ed_scroll_position(ed)));
  }
  le16_put(header + kScrolling, static_cast<uint16_t>(ed->scrolling));
  header[kPlatform] = kThisPlatform;
  uint8_t flags = 0;
  if (ed_char_map_active() && !cm_has_high_chars_n(ed->text_ptr + start, end - start)) {
    flags |= kNoTranslation;
  }
  if (ed->stored_metrics) flags |= kStoredMetrics;
  header[kFlags] = flags;

  const int32_t entries = ed->run_count + ed->line_count;
  const int32_t initial = entries * 8 + length + ((length / 4 + 2 * entries) & 0x3FFF);
  if (p.pending) {
    // The one run names the combination of the pending styles; no run may
    // name style 0.
    p.pending_style = ed_pending_style(ed);
    if (!p.pending_style) return nullptr;
  }
  if (!flex_init(&p.out, initial, 1024)) return nullptr;
  flex_append(&p.out, header, ED_STORED_HEADER);
  for (int b = 0; b < kBlocks; ++b) {
    const int32_t before = p.out.used;
    kHandlers[b].write(p);
    le32_put(header + kSizeField[b], static_cast<uint32_t>(p.out.used - before));
  }
  if (p.out.used % 2 != 0) {
    const uint8_t pad = 0;
    flex_append(&p.out, &pad, 1);
  }
  int32_t total = 0;
  MemBlockRef block = flex_finish(&p.out, &total);
  if (!block) return nullptr;
  std::memcpy(block, header, ED_STORED_HEADER);
  if (size) *size = total;
  return block;
}

TextEdit* ed_unpack(const uint8_t* record, int32_t size, int16_t style_file, win::HWND window) {
  if (!record) return nullptr;
  return ed_unpack_unchecked(record, size, style_file, window);
}

TextEdit* ed_unpack_unchecked(const uint8_t* record, int32_t size, int16_t style_file,
                              win::HWND window) {
  TextEdit* ed = nullptr;
  if (!unpack(record, size, &ed, style_file, window)) return nullptr;
  return ed;
}

int16_t ed_unpack_into(const uint8_t* record, int32_t size, TextEdit** ed, int16_t style_file) {
  return unpack(record, size, ed, style_file, ed && *ed ? (*ed)->window : 0);
}

void ed_swap_packed(uint8_t* record, int32_t size, int16_t to_native) {
  if (!record || size < ED_STORED_HEADER) return;
  if (to_native) {
    swap_header(record);
    if (le32_get(record + kVersion) == kOldVersion) upgrade(record, kOtherPlatform);
  }
  BlockMap map;
  if (le32_get(record + kVersion) == ED_STORED_VERSION && le32_get(record + kReservedSize) == 0 &&
      map_blocks(record, size, &map)) {
    for (int b = 0; b < kBlocks; ++b) kHandlers[b].swap(record + map.at[b], map.size[b]);
  }
  if (!to_native) swap_header(record);
}

uint8_t* ed_packed_end(uint8_t* record, int32_t size, int32_t* count) {
  if (count) *count = 0;
  if (!record || size < ED_STORED_HEADER) return nullptr;
  if (le32_get(record + kVersion) == kOldVersion) upgrade(record, kThisPlatform);
  BlockMap map;
  if (le32_get(record + kVersion) != ED_STORED_VERSION || !map_blocks(record, size, &map)) {
    return nullptr;
  }
  if (count) *count = map.size[kChars];
  return record + map.at[kChars];
}

void ed_register_swap() {
  swap_register_item(SWAP_ITEM_TEXT, swap_text_item);
  pig_set_text_swap(ed_swap_packed);
}
