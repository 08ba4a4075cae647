// Stored texts: editors written into the stored record and read back, the
// record converted between byte orders and upgraded from the older header,
// damaged records refused or their tables made again, texts of the other
// platform translated, and the converters the record store and pictures
// call. The kit writes the records the reader is checked against
// (tools/piecekit/text.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/set.h"
#include "core/store/swap.h"
#include "core/world/cm.h"
#include "core/world/nd.h"
#include "display/ed.h"
#include "display/fontname.h"
#include "display/pig_format.h"
#include "tests/core/piece_fixture.h"
#include "tests/display/ed_fixture.h"
#include "tests/display/pig_fixture.h"
#include "tools/piecekit/pig.h"
#include "tools/piecekit/text.h"

// Compared field by field (found by the containers' comparisons, hence
// outside the unnamed namespace).
static bool operator==(const TextRun& a, const TextRun& b) {
  return a.start == b.start && a.shift == b.shift && a.style == b.style && a.flags == b.flags;
}
static bool operator==(const TextLine& a, const TextLine& b) {
  return a.start == b.start && a.top == b.top && a.left == b.left && a.baseline == b.baseline;
}
static bool operator==(const TextSpan& a, const TextSpan& b) {
  return a.start == b.start && a.end == b.end && a.value == b.value && a.kind == b.kind &&
         a.spare == b.spare;
}

namespace {

using pgn_test::EdPtr;
using pgn_test::EdTest;
using pk::Bytes;
using pk::Order;
using namespace pgn_test;

int32_t size_of(const Bytes& b) { return static_cast<int32_t>(b.size()); }
int16_t s16_of(const Bytes& b, size_t at) { return static_cast<int16_t>(le16_get(b.data() + at)); }

Bytes swapped(Bytes b, int16_t to_native) {
  ed_swap_packed(b.data(), size_of(b), to_native);
  return b;
}

// A text with every block and span kind, each field apart from the others.
pk::StoredText full_text() {
  return {.frame = {.left = 1, .top = 2, .right = 300, .bottom = 200},
          .view = {.left = 1, .top = 2, .right = 300, .bottom = ED_NO_HEIGHT},
          .spacing = 3,
          .mode = 2,
          .background = 0x112233,
          .border = 2,
          .platform = pk::kTextWindows,
          .flags = pk::kTextNoTranslation,
          .runs = {{.start = 0, .shift = 0, .style = 1, .flags = 0},
                   {.start = 2, .shift = -3, .style = 3, .flags = 1}},
          .lines = {{.start = 0, .top = 2, .left = 1, .baseline = 16},
                    {.start = 5, .top = 20, .left = 1, .baseline = 34}},
          .spans = {{.start = 1, .end = 4, .value = ED_STYLE_HOT, .kind = pk::kSpanStyle},
                    {.start = 0, .end = 5, .value = 0x0A0B0C0D, .kind = pk::kSpanRaw},
                    {.start = 2, .end = 3, .value = 1600, .kind = pk::kSpanEmbedded},
                    {.start = 3, .end = 5, .value = 0x00FF00, .kind = pk::kSpanMark}},
          .characters = "Hello"};
}

// --- Conversion and the characters' place, on the kit's records ----------------------

TEST(EdStoreSwap, RecordsConvertBlockByBlockBothWays) {
  const Bytes little = pk::stored_text(Order::little, full_text());
  const Bytes big = pk::stored_text(Order::big, full_text());
  ASSERT_NE(little, big);
  EXPECT_EQ(swapped(big, SWAP_TO_NATIVE), little);
  EXPECT_EQ(swapped(little, SWAP_TO_BIG_ENDIAN), big);
}

// An older record from the other platform becomes version 10 of platform 2,
// its flags cleared, its blocks converted.
TEST(EdStoreSwap, OlderRecordOfTheOtherPlatformIsUpgraded) {
  pk::StoredText old = full_text();
  old.version = 9;
  old.platform = 7;
  old.flags = 3;
  pk::StoredText upgraded = full_text();
  upgraded.platform = pk::kTextMacintosh;
  upgraded.flags = 0;
  EXPECT_EQ(swapped(pk::stored_text(Order::big, old), SWAP_TO_NATIVE),
            pk::stored_text(Order::little, upgraded));
}

// Where the blocks cannot be trusted only the header converts; a record
// shorter than its header is left alone.
TEST(EdStoreSwap, OnlyTheHeaderConvertsWhenTheBlocksCannotBeTrusted) {
  struct Case {
    const char* name;
    void (*damage)(pk::StoredText&);
  };
  const Case cases[] = {
      {"unknown version", [](pk::StoredText& t) { t.version = 11; }},
      {"reserved block",
       [](pk::StoredText& t) {
         t.reserved = {1, 2};
       }},
      {"sizes past the record", [](pk::StoredText& t) { t.spans_size = 1000; }},
      {"sizes wrapping", [](pk::StoredText& t) { t.lines_size = 0xFFFFFFF0; }},
  };
  for (const Case& c : cases) {
    pk::StoredText t = full_text();
    c.damage(t);
    const Bytes little = pk::stored_text(Order::little, t);
    const Bytes big = pk::stored_text(Order::big, t);
    for (auto [from, to, direction] : {std::tuple{&big, &little, SWAP_TO_NATIVE},
                                       std::tuple{&little, &big, SWAP_TO_BIG_ENDIAN}}) {
      Bytes expected = *to;
      std::copy(from->begin() + ED_STORED_HEADER, from->end(), expected.begin() + ED_STORED_HEADER);
      EXPECT_EQ(swapped(*from, direction), expected) << c.name << " " << direction;
    }
  }
  const Bytes big = pk::stored_text(Order::big, full_text());
  const Bytes short_header(big.begin(), big.begin() + ED_STORED_HEADER - 1);
  EXPECT_EQ(swapped(short_header, SWAP_TO_NATIVE), short_header);
}

// The characters lie after the header and the blocks before them; an older
// record of this platform is upgraded in place; a record that does not
// hold its characters has none.
TEST(EdStoreSwap, PackedEndFindsTheCharacters) {
  pk::StoredText t = pk::plain_text("abcd");
  t.lines = {{.start = 0}, {.start = 4, .top = 16}};
  Bytes b = pk::stored_text(Order::little, t);
  int32_t count = -1;
  EXPECT_EQ(ed_packed_end(b.data(), size_of(b), &count), b.data() + 102);
  EXPECT_EQ(count, 4);

  t.version = 9;
  t.platform = 2;
  t.flags = 3;
  b = pk::stored_text(Order::little, t);
  EXPECT_EQ(ed_packed_end(b.data(), size_of(b), &count), b.data() + 102);
  EXPECT_EQ(le32_get(b.data()), 10u);
  EXPECT_EQ(b[72], 1);
  EXPECT_EQ(b[73], 0);

  t.version = 10;
  t.count = 5;  // one more than the record holds: the pad byte is no character
  b = pk::stored_text(Order::little, t);
  EXPECT_EQ(ed_packed_end(b.data(), size_of(b), &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ed_packed_end(b.data(), ED_STORED_HEADER - 1, &count), nullptr);
}

// --- Writing and reading editors --------------------------------------------------------

TextRun run(int16_t start, int16_t style) {
  return {.start = start, .shift = 0, .style = style, .flags = 0};
}

class EdStoreTest : public EdTest {
 protected:
  Bytes pack(TextEdit* ed, int32_t start = 0, int32_t end = ED_MAX_TEXT, int16_t collect = 0) {
    int32_t size = -1;
    MemBlockOwner block(ed_pack(ed, start, end, collect, &size));
    EXPECT_NE(block, nullptr);
    if (!block) return {};
    EXPECT_EQ(size, mem_size(block.get()));
    return Bytes(block.get(), block.get() + size);
  }
  EdPtr read(const Bytes& record, int16_t file = 1) {
    return EdPtr(ed_unpack(record.data(), size_of(record), file, window_));
  }
  static std::vector<TextSpan> spans_of(const TextEdit* ed) {
    const auto* s = reinterpret_cast<const TextSpan*>(ed->spans);
    return s ? std::vector<TextSpan>(s, s + ed->span_count) : std::vector<TextSpan>{};
  }
  static void add_span(TextEdit* ed, int16_t start, int16_t end, uint8_t kind, uint32_t value) {
    const TextSpan span{.start = start, .end = end, .value = value, .kind = kind, .spare = 0};
    ASSERT_NE(ed_add_span(ed, &span), 0);
  }
  static std::vector<int16_t> pending_of(const TextEdit* ed) {
    std::vector<int16_t> out;
    for (int16_t i = 1; i <= set_count(ed->pending_styles); ++i)
      out.push_back(static_cast<int16_t>(set_get(ed->pending_styles, i)));
    return out;
  }
  // What the whole text of an editor stores, as the kit writes it: the runs
  // up to its end, the spans with characters of it or inside it, its lines.
  static pk::StoredText stored_of(const TextEdit* ed) {
    const auto rect = [](const win::RECT& r) {
      return pk::PigRect{.left = r.left, .top = r.top, .right = r.right, .bottom = r.bottom};
    };
    pk::StoredText t{.frame = rect(ed->frame_rect),
                     .view = rect(ed->view_rect),
                     .spacing = ed->line_spacing,
                     .mode = ed->draw_mode,
                     .background = ed->background,
                     .border = ed->border,
                     .scrolling = ed->scrolling,
                     .platform = pk::kTextWindows,
                     .flags = static_cast<uint8_t>(ed->stored_metrics ? pk::kTextStoredMetrics : 0),
                     .characters = text_of(ed)};
    for (const TextRun& r : runs_of(ed))
      if (r.start <= ed->text_length)
        t.runs.push_back({.start = r.start, .shift = r.shift, .style = r.style, .flags = r.flags});
    for (const TextLine& l : lines_of(ed))
      t.lines.push_back({.start = l.start, .top = l.top, .left = l.left, .baseline = l.baseline});
    for (const TextSpan& s : spans_of(ed))
      if (s.end > 0 && s.start < ed->text_length)
        t.spans.push_back(
            {.start = s.start, .end = s.end, .value = s.value, .kind = s.kind, .spare = s.spare});
    return t;
  }
};

// The whole text is the kit's record of the editor's fields, runs, lines,
// spans and characters; a text of odd length ends with a pad byte no block
// counts. Collecting styles leaves kind-2 spans out.
TEST_F(EdStoreTest, WholeTextIsTheKitsRecord) {
  EdPtr ed = make("Hello world", {{0, ED_STYLE_PLAIN}, {6, ED_STYLE_BOLD, ED_RUN_HIDDEN}});
  ASSERT_NE(ed, nullptr);
  ed->line_spacing = 0x7001;
  ed->draw_mode = ED_MODE_INVERSE;
  ed->background = 0x123456;
  ed->border = 3;
  ed->stored_metrics = 1;
  add_span(ed.get(), 0, 5, ED_SPAN_STYLE, ED_STYLE_HOT);
  add_span(ed.get(), 2, 9, ED_SPAN_NO_COLLECT, 77);
  add_span(ed.get(), 4, 11, ED_SPAN_RAW, 0x01020304);
  const Bytes b = pack(ed.get());
  ASSERT_EQ(ed->layout_state, ED_LAYOUT_VALID);
  ASSERT_EQ(ed->line_count, 1);
  const pk::StoredText expected = stored_of(ed.get());
  EXPECT_EQ(b, pk::stored_text(Order::little, expected));
  // 76 + runs 18 + lines 16 + spans 30 + characters 11, then the pad.
  ASSERT_EQ(b.size(), 152u);
  EXPECT_EQ(b[151], 0);

  pk::StoredText collected = expected;
  collected.spans.erase(collected.spans.begin() + 1);
  EXPECT_EQ(pack(ed.get(), 0, ED_MAX_TEXT, 1), pk::stored_text(Order::little, collected));
}

// A part keeps the runs and spans that reach into it, relative to it and
// cut to it, and no lines: read back it lays itself out.
TEST_F(EdStoreTest, PartIsStoredWithoutLines) {
  EdPtr ed =
      make("Hello big world", {{0, ED_STYLE_PLAIN}, {6, ED_STYLE_BOLD}, {10, ED_STYLE_LARGE}});
  ASSERT_NE(ed, nullptr);
  add_span(ed.get(), 0, 7, ED_SPAN_STYLE, ED_STYLE_HOT);
  add_span(ed.get(), 7, 12, ED_SPAN_HIGHLIGHT, 0xFF);
  add_span(ed.get(), 0, 4, ED_SPAN_HIGHLIGHT, 0xFF00);  // before the part
  add_span(ed.get(), 6, 6, ED_SPAN_EMBED, 1601);        // empty, inside it
  const Bytes b = pack(ed.get(), 4, 9);
  const pk::StoredText expected{
      .frame = {.left = kView.left, .top = kView.top, .right = kView.right, .bottom = 220},
      .view = {.left = kView.left, .top = kView.top, .right = kView.right, .bottom = kView.bottom},
      .spacing = ED_SINGLE_SPACING,
      .mode = ED_MODE_NEW,
      .runs = {{.start = 0, .style = ED_STYLE_PLAIN}, {.start = 2, .style = ED_STYLE_BOLD}},
      .spans = {{.start = 0, .end = 3, .value = ED_STYLE_HOT, .kind = pk::kSpanStyle},
                {.start = 3, .end = 5, .value = 0xFF, .kind = pk::kSpanMark},
                {.start = 2, .end = 2, .value = 1601, .kind = pk::kSpanEmbedded}},
      .characters = "o big"};
  EXPECT_EQ(b, pk::stored_text(Order::little, expected));
  // The runs reach to the part's end: a run starting there is kept, empty.
  const Bytes to_run = pack(ed.get(), 4, 10);
  EXPECT_EQ(le32_get(to_run.data() + 26), 2u + 3 * 8);

  EdPtr part = read(b);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(text_of(part.get()), "o big");
  EXPECT_EQ(part->layout_state, ED_LAYOUT_ALL);
  EXPECT_EQ(part->line_count, 1);
  ed_layout(part.get(), 0, nullptr, 0, 0, 0);
  EXPECT_EQ(part->layout_state, ED_LAYOUT_VALID);
  EXPECT_EQ(lines_of(part.get()).back().start, 5);
}

// Lines a layout could not finish are not the text's: the whole text is
// stored without them, and read back it is laid out again.
TEST_F(EdStoreTest, LinesOfAnUnfinishedLayoutAreNotStored) {
  EdPtr ed = make(std::string(8200, '\r'));
  ASSERT_NE(ed, nullptr);
  const Bytes b = pack(ed.get());
  ASSERT_EQ(ed_layout_error(), ED_ERR_TOO_MANY_LINES);
  ASSERT_NE(ed->layout_state, ED_LAYOUT_VALID);
  EXPECT_EQ(le32_get(b.data() + 60), 0u);
  EXPECT_EQ(le32_get(b.data() + 38), 8200u);
  EXPECT_EQ(b.size(), 76u + 10 + 8200);
  EdPtr back = read(b);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->text_length, 8200);
  EXPECT_EQ(back->layout_state, ED_LAYOUT_ALL);
}

// An empty text with pending styles stores one run of their combination
// and a style link of each; read back, the styles are pending again.
TEST_F(EdStoreTest, PendingStylesOfAnEmptyTextSurvive) {
  EdPtr ed = make("");
  ASSERT_NE(ed, nullptr);
  ASSERT_EQ(set_add(ed->pending_styles, ED_STYLE_BOLD), 1);
  ASSERT_EQ(set_add(ed->pending_styles, ED_STYLE_HOT), 1);
  ed->pending_flag = 1;
  const Bytes b = pack(ed.get(), 5, 5);
  ASSERT_GE(b.size(), 96u);
  EXPECT_EQ(le32_get(b.data() + 26), 10u);  // one run
  EXPECT_EQ(le32_get(b.data() + 64), 20u);  // two spans
  EXPECT_EQ(le32_get(b.data() + 38), 0u);   // no characters
  const uint8_t* spans = b.data() + 76 + 10 + le32_get(b.data() + 60);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(le16_get(spans + 10 * i), 0);
    EXPECT_EQ(le16_get(spans + 10 * i + 2), 0);
    EXPECT_EQ(le32_get(spans + 10 * i + 4), i == 0 ? ED_STYLE_BOLD : ED_STYLE_HOT);
    EXPECT_EQ(spans[10 * i + 8], ED_SPAN_STYLE);
  }
  // The run names the combination, which no style of the table equals:
  // it stays in the table for the run read back.
  const auto combined = static_cast<int16_t>(le16_get(b.data() + 82));
  EXPECT_GT(combined, ED_STYLE_COUNT);

  EdPtr back = read(b);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->text_length, 0);
  EXPECT_EQ(back->span_count, 0);
  EXPECT_EQ(back->pending_flag, 1);
  EXPECT_EQ(pending_of(back.get()), (std::vector<int16_t>{ED_STYLE_BOLD, ED_STYLE_HOT}));
  EXPECT_EQ(runs_of(back.get()), (std::vector<TextRun>{run(0, combined)}));
  EXPECT_EQ(txtstyle_face(combined, 1), TXTSTYLE_BOLD);
  EXPECT_EQ(txtstyle_color(combined, 1), kEdHotColour);
  const int16_t other = txtstyle_new_temp(TXTSTYLE_OWNER_SELECTION, 1);
  EXPECT_NE(other, combined) << "the combination keeps its slot";
  txtstyle_release(other, 1);
  // Stored again, it names the same style.
  EXPECT_EQ(le16_get(pack(ed.get(), 0, 0).data() + 82), combined);

  // Without a style table to make the combination in nothing is stored.
  ed->style_file = TXTSTYLE_SLOTS;
  int32_t size = -1;
  const MemBlockOwner none(ed_pack(ed.get(), 0, 0, 0, &size));
  EXPECT_EQ(none.get(), nullptr);
  EXPECT_EQ(size, 0);

  // Without style links an empty text has nothing pending.
  EdPtr plain = read(pk::stored_text(Order::little, pk::plain_text("")));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->pending_flag, 0);
}

// Edited texts go through the big-endian form and back unchanged, and read
// back to the same text, runs, spans and lines; a part reads back with the
// styles it had.
TEST_F(EdStoreTest, RandomEditsSurviveBothByteOrders) {
  std::mt19937 rng(20240611);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::string alphabet = "ab cd\refg\t";
  const auto random_text = [&](int max) {
    std::string s(static_cast<size_t>(pick(0, max)), ' ');
    for (char& c : s) c = alphabet[static_cast<size_t>(pick(0, 9))];
    return s;
  };
  for (int round = 0; round < 16; ++round) {
    const std::string text = random_text(160);
    std::vector<EdRunSpec> runs = {{0, static_cast<int16_t>(pick(1, ED_STYLE_COUNT))}};
    for (int16_t at = 0; (at = static_cast<int16_t>(at + pick(1, 40))) < int(text.size());)
      runs.push_back({at, static_cast<int16_t>(pick(1, ED_STYLE_COUNT))});
    EdPtr ed = make(text, runs);
    ASSERT_NE(ed, nullptr);
    for (int edit = 0; edit < 8; ++edit) {
      const int16_t length = ed->text_length;
      const auto a = static_cast<int16_t>(pick(0, length));
      const auto z = static_cast<int16_t>(pick(a, length));
      switch (pick(0, 2)) {
        case 0: {
          const std::string typed = random_text(12);
          ed_select(ed.get(), a, z);
          ed_replace_selection(ed.get(), typed.data(), static_cast<int32_t>(typed.size()));
          break;
        }
        case 1:
          ed_select(ed.get(), a, z);
          ed_delete_selection(ed.get());
          break;
        default:
          add_span(ed.get(), a, z, static_cast<uint8_t>(pick(1, 6)), static_cast<uint32_t>(rng()));
      }
    }
    const Bytes little = pack(ed.get());
    ASSERT_EQ(ed->layout_state, ED_LAYOUT_VALID) << round;
    const pk::StoredText expected = stored_of(ed.get());
    ASSERT_EQ(little, pk::stored_text(Order::little, expected)) << round;
    const Bytes big = swapped(little, SWAP_TO_BIG_ENDIAN);
    EXPECT_EQ(big, pk::stored_text(Order::big, expected)) << round;
    const Bytes native = swapped(big, SWAP_TO_NATIVE);
    EXPECT_EQ(native, little) << round;

    EdPtr back = read(native);
    ASSERT_NE(back, nullptr) << round;
    EXPECT_EQ(text_of(back.get()), text_of(ed.get())) << round;
    ASSERT_GT(mem_size(back->text), back->text_length);
    EXPECT_EQ(back->text[back->text_length], 0) << "the NUL after the characters";
    EXPECT_EQ(back->layout_state, ED_LAYOUT_VALID) << round;
    EXPECT_EQ(lines_of(back.get()), lines_of(ed.get())) << round;
    std::vector<TextRun> stored_runs;
    for (const pk::TextRunRecord& r : expected.runs)
      stored_runs.push_back(
          {.start = r.start, .shift = r.shift, .style = r.style, .flags = r.flags});
    EXPECT_EQ(runs_of(back.get()), stored_runs) << round;
    std::vector<TextSpan> stored_spans;
    for (const pk::TextSpanRecord& s : expected.spans)
      stored_spans.push_back(
          {.start = s.start, .end = s.end, .value = s.value, .kind = s.kind, .spare = s.spare});
    EXPECT_EQ(spans_of(back.get()), stored_spans) << round;

    // A part: each character keeps its style.
    const int16_t length = ed->text_length;
    const auto a = static_cast<int16_t>(pick(0, length));
    const auto z = static_cast<int16_t>(pick(a, length));
    EdPtr part = read(swapped(swapped(pack(ed.get(), a, z), SWAP_TO_BIG_ENDIAN), SWAP_TO_NATIVE));
    ASSERT_NE(part, nullptr) << round;
    ASSERT_EQ(text_of(part.get()), text_of(ed.get()).substr(a, z - a)) << round;
    for (int16_t i = 0; i < z - a; ++i)
      EXPECT_EQ(ed_style_at(part.get(), i), ed_style_at(ed.get(), static_cast<int16_t>(a + i)))
          << round << " " << i;
  }
}

// The five drawing modes read as they are; any other as the mode of new
// editors.
TEST_F(EdStoreTest, DrawingModesOutsideTheFiveReadAsTheNewMode) {
  const std::pair<int16_t, int16_t> cases[] = {{0, 0}, {1, 1}, {2, 2},  {3, 3},
                                               {4, 4}, {5, 4}, {-1, 4}, {0x7FFF, 4}};
  for (auto [stored, mode] : cases) {
    pk::StoredText t = pk::plain_text("Mode");
    t.mode = stored;
    EdPtr ed = read(pk::stored_text(Order::little, t));
    ASSERT_NE(ed, nullptr) << stored;
    EXPECT_EQ(ed->draw_mode, mode) << stored;
  }
}

// An older record of this platform reads as this platform's, whatever its
// platform and flag bytes; one of the other platform as that platform's,
// laid out again with this platform's metrics.
TEST_F(EdStoreTest, OlderRecordsReadInBothOrders) {
  pk::StoredText old = pk::plain_text("Older", {.left = 0, .top = 0, .right = 200, .bottom = 100});
  old.version = 9;
  old.platform = 2;
  old.flags = pk::kTextStoredMetrics;
  EdPtr here = read(pk::stored_text(Order::little, old));
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(here->source_platform, 1);
  EXPECT_EQ(here->stored_metrics, 0);
  EXPECT_EQ(here->layout_state, ED_LAYOUT_ALL);  // no lines stored

  EdPtr other = read(swapped(pk::stored_text(Order::big, old), SWAP_TO_NATIVE));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(text_of(other.get()), "Older");
  EXPECT_EQ(other->source_platform, 2);
  EXPECT_EQ(other->stored_metrics, 0);
  EXPECT_EQ(other->layout_state, ED_LAYOUT_VALID);  // laid out as it was read
  EXPECT_EQ(lines_of(other.get()).back().start, 5);
}

// Damaged records: those whose blocks or characters do not fit are
// refused; run and line tables out of order are made again (one run of
// the first stored style, or the new editor's; the new editor's line and a
// layout of everything).
TEST_F(EdStoreTest, DamagedRecordsAreRefusedOrTheirTablesMadeAgain) {
  enum Outcome { refused, read_whole, runs_again, lines_again };
  struct Case {
    const char* name;
    Outcome little, big;
  };
  const Case cases[] = {
      {"header-cut-short", refused, refused},
      {"runs-size-past-record", refused, refused},
      {"sizes-wrap", refused, refused},
      {"count-past-record", refused, refused},
      {"count-past-text-limit", refused, refused},
      {"run-record-size-6", refused, refused},
      {"runs-not-whole", refused, refused},
      {"version-11", refused, refused},
      // The blocks of the other platform's record stay unconverted.
      {"reserved-not-empty", read_whole, refused},
      {"spans-past-text", read_whole, read_whole},
      {"runs-not-from-zero", runs_again, runs_again},
      {"runs-out-of-order", runs_again, runs_again},
      {"runs-past-text", runs_again, runs_again},
      {"runs-none", runs_again, runs_again},
      {"lines-one-entry", lines_again, lines_again},
      {"lines-out-of-order", lines_again, lines_again},
      {"lines-not-from-zero", lines_again, lines_again},
      {"lines-short-of-text", lines_again, lines_again},
      {"lines-not-whole", lines_again, lines_again},
      {"lines-too-many", lines_again, lines_again},
  };
  for (Order order : {Order::little, Order::big}) {
    const std::vector<pk::TextDamaged> damaged = pk::damaged_texts(order);
    ASSERT_EQ(damaged.size(), std::size(cases));
    for (size_t i = 0; i < damaged.size(); ++i) {
      const Case& c = cases[i];
      ASSERT_EQ(damaged[i].name, c.name);
      const Outcome outcome = order == Order::little ? c.little : c.big;
      const std::string where = std::string(c.name) + (order == Order::big ? " big" : " little");
      Bytes record = damaged[i].bytes;
      if (order == Order::big) record = swapped(record, SWAP_TO_NATIVE);
      EdPtr ed = read(record);
      if (outcome == refused) {
        EXPECT_EQ(ed, nullptr) << where;
        continue;
      }
      ASSERT_NE(ed, nullptr) << where;
      EXPECT_EQ(text_of(ed.get()), "Hello world") << where;
      const std::vector<TextRun> two = {{.start = 0, .shift = 0, .style = 1, .flags = 0},
                                        {.start = 6, .shift = 0, .style = 2, .flags = 0}};
      if (outcome == runs_again) {
        const int16_t style = std::string(c.name) == "runs-none" ? ED_STYLE_DEFAULT : 1;
        EXPECT_EQ(runs_of(ed.get()), (std::vector<TextRun>{run(0, style)})) << where;
        EXPECT_EQ(ed->layout_state, ED_LAYOUT_ALL) << where;
        EXPECT_EQ(ed->line_count, 2) << where;  // the stored lines are good
      } else {
        EXPECT_EQ(runs_of(ed.get()), two) << where;
      }
      if (outcome == lines_again) {
        EXPECT_EQ(ed->layout_state, ED_LAYOUT_ALL) << where;
        EXPECT_EQ(ed->line_count, 1) << where;
        EXPECT_EQ(lines_of(ed.get())[0].start, 0) << where;
      }
      if (outcome == read_whole) {
        EXPECT_EQ(ed->layout_state, ED_LAYOUT_VALID) << where;
        EXPECT_EQ(ed->line_count, 2) << where;
      }
      if (std::string(c.name) == "spans-past-text") {
        EXPECT_EQ(spans_of(ed.get()),
                  (std::vector<TextSpan>{
                      {.start = 0, .end = 5, .value = 1, .kind = ED_SPAN_STYLE, .spare = 0},
                      {.start = 4, .end = 11, .value = 0xFF, .kind = 6, .spare = 0},
                      {.start = 0, .end = 0, .value = 0xFF00, .kind = 6, .spare = 0}}))
            << where;
      }
    }
  }
}

// Characters read into an editor end its pending styles, as typing does;
// an empty stored text adds its style links to them.
TEST_F(EdStoreTest, InsertedCharactersEndThePendingStyles) {
  EdPtr ed = make("");
  ASSERT_NE(ed, nullptr);
  ASSERT_EQ(set_add(ed->pending_styles, ED_STYLE_BOLD), 1);
  ed->pending_flag = 1;
  TextEdit* into = ed.get();
  pk::StoredText empty = pk::plain_text("");
  empty.spans = {{.start = 0, .end = 0, .value = ED_STYLE_HOT, .kind = pk::kSpanStyle}};
  const Bytes none = pk::stored_text(Order::little, empty);
  ASSERT_EQ(ed_unpack_into(none.data(), size_of(none), &into, 1), 1);
  EXPECT_EQ(ed->pending_flag, 1);
  EXPECT_EQ(pending_of(ed.get()), (std::vector<int16_t>{ED_STYLE_BOLD, ED_STYLE_HOT}));
  const Bytes xy = pk::stored_text(Order::little, pk::plain_text("XY"));
  ASSERT_EQ(ed_unpack_into(xy.data(), size_of(xy), &into, 1), 1);
  EXPECT_EQ(text_of(ed.get()), "XY");
  EXPECT_EQ(ed->pending_flag, 0);
}

// A stored text read into an editor goes in at its selection start: a
// style link around it splits, the rest of the run it lands in keeps its
// style, the caret ends after it, and the text may not pass 32,766
// characters.
TEST_F(EdStoreTest, StoredTextGoesIntoAnExistingEditor) {
  EdPtr ed = make("Hello world", {{0, ED_STYLE_PLAIN}, {6, ED_STYLE_BOLD}});
  ASSERT_NE(ed, nullptr);
  add_span(ed.get(), 2, 9, ED_SPAN_STYLE, ED_STYLE_HOT);
  add_span(ed.get(), 1, 9, ED_SPAN_HIGHLIGHT, 0xFF);
  ed_select(ed.get(), 3, 3);
  pk::StoredText xy = pk::plain_text("XY", {}, ED_STYLE_LARGE);
  xy.spans = {{.start = 0, .end = 1, .value = 0xAB, .kind = pk::kSpanMark}};
  const Bytes record = pk::stored_text(Order::little, xy);
  TextEdit* into = ed.get();
  ASSERT_EQ(ed_unpack_into(record.data(), size_of(record), &into, 1), 1);
  EXPECT_EQ(into, ed.get());
  EXPECT_EQ(text_of(ed.get()), "HelXYlo world");
  EXPECT_EQ(ed->text[13], 0);
  EXPECT_EQ(runs_of(ed.get()),
            (std::vector<TextRun>{run(0, ED_STYLE_PLAIN), run(3, ED_STYLE_LARGE),
                                  run(5, ED_STYLE_PLAIN), run(8, ED_STYLE_BOLD)}));
  EXPECT_EQ(
      spans_of(ed.get()),
      (std::vector<TextSpan>{{.start = 2, .end = 3, .value = ED_STYLE_HOT, .kind = 1, .spare = 0},
                             {.start = 1, .end = 11, .value = 0xFF, .kind = 6, .spare = 0},
                             {.start = 5, .end = 11, .value = ED_STYLE_HOT, .kind = 1, .spare = 0},
                             {.start = 3, .end = 4, .value = 0xAB, .kind = 6, .spare = 0}}));
  EXPECT_EQ(ed->sel_start, 5);
  EXPECT_EQ(ed->sel_end, 5);
  EXPECT_EQ(ed->keep_runs, 1);
  EXPECT_EQ(ed->layout_state, ED_LAYOUT_VALID);

  // At a run's start the stored runs go before it.
  ed_select(ed.get(), 8, 8);
  ASSERT_EQ(ed_unpack_into(record.data(), size_of(record), &into, 1), 1);
  EXPECT_EQ(runs_of(ed.get()), (std::vector<TextRun>{run(0, ED_STYLE_PLAIN), run(3, ED_STYLE_LARGE),
                                                     run(5, ED_STYLE_PLAIN), run(8, ED_STYLE_LARGE),
                                                     run(10, ED_STYLE_BOLD)}));

  // A text moved since its layout takes the move first and is laid out at
  // its new place.
  ed_layout(ed.get(), 0, nullptr, 0, 0, 0);
  win::RECT moved = ed->view_rect;
  moved.top = static_cast<int16_t>(moved.top + 5);
  ed_set_view_rect(ed.get(), &moved);
  ASSERT_EQ(ed->layout_state, ED_LAYOUT_MOVED);
  ASSERT_EQ(ed_unpack_into(record.data(), size_of(record), &into, 1), 1);
  EXPECT_EQ(text_of(ed.get()), "HelXYlo XYXYworld");
  EXPECT_EQ(lines_of(ed.get()).front().top, moved.top);
  EXPECT_EQ(lines_of(ed.get()).back().start, 17);

  std::string words;
  while (words.size() < size_t{ED_MAX_TEXT - 6}) words += "word ";
  words.resize(ED_MAX_TEXT - 6);
  EdPtr full = make(words);
  ASSERT_NE(full, nullptr);
  TextEdit* target = full.get();
  const Bytes seven = pk::stored_text(Order::little, pk::plain_text("1234567"));
  EXPECT_EQ(ed_unpack_into(seven.data(), size_of(seven), &target, 1), 0);
  EXPECT_EQ(full->text_length, ED_MAX_TEXT - 6);
  EXPECT_EQ(full->run_count, 1);
  const Bytes six = pk::stored_text(Order::little, pk::plain_text("123456"));
  EXPECT_EQ(ed_unpack_into(six.data(), size_of(six), &target, 1), 1);
  EXPECT_EQ(full->text_length, ED_MAX_TEXT);

  // A null editor gets a new one.
  TextEdit* made = nullptr;
  ASSERT_EQ(ed_unpack_into(six.data(), size_of(six), &made, 1), 1);
  EdPtr owner(made);
  EXPECT_EQ(text_of(made), "123456");
  EXPECT_EQ(ed_unpack(nullptr, 100, 1, window_), nullptr);
}

// Characters of the other platform are translated by the character map in
// the runs whose font names ask for it, unless the record says they need
// not be; characters already in an editor stay as they are.
TEST_F(EdStoreTest, OtherPlatformCharactersAreTranslatedByRuns) {
  ASSERT_EQ(cm_init(), 0);
  cm_global->table[0][0x8E] = 0xE9;
  cm_global->options = CM_OPT_DEFAULT;
  pk::StyleTable styles = ed_test_styles();
  styles.names.form = pk::NameForm::new_form;
  // Names are the program's: a name met before keeps its flags.
  styles.names.names = {{.mac = "Geneva", .win = "Geneva", .flags = FONTNAME_MAP_CHARS},
                        {.mac = "Helvetica", .win = "Arial", .flags = FONTNAME_MAP_CHARS}};
  styles.styles[1].font_name = 2;  // style 2 keeps its characters
  const Bytes table = pk::style_table(Order::little, styles);
  ASSERT_EQ(txtstyle_read(2, table.data(), size_of(table)), 0);

  pk::StoredText mac = pk::plain_text("caf\x8E|\x8E");
  mac.runs = {{.start = 0, .style = 1}, {.start = 5, .style = 2}};
  mac.platform = pk::kTextMacintosh;
  struct Case {
    uint8_t platform, flags;
    const char* text;
  };
  const Case cases[] = {
      {2, 0, "caf\xE9|\x8E"}, {2, pk::kTextNoTranslation, "caf\x8E|\x8E"}, {1, 0, "caf\x8E|\x8E"}};
  for (const Case& c : cases) {
    mac.platform = c.platform;
    mac.flags = c.flags;
    EdPtr ed = read(pk::stored_text(Order::little, mac), 2);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(text_of(ed.get()), c.text) << int(c.platform) << " " << int(c.flags);
  }

  EdPtr ed = make("\x8E\x8E");
  ASSERT_NE(ed, nullptr);
  ed->style_file = 2;
  ed_select(ed.get(), 1, 1);
  mac.platform = 2;
  mac.flags = 0;
  const Bytes record = pk::stored_text(Order::little, mac);
  TextEdit* into = ed.get();
  ASSERT_EQ(ed_unpack_into(record.data(), size_of(record), &into, 2), 1);
  EXPECT_EQ(text_of(ed.get()),
            "\x8E"
            "caf\xE9|\x8E"
            "\x8E");

  // The inserted characters are translated where they lie, without a copy
  // of the text: with room for them no memory is needed.
  const std::string long_text(300, '\x8E');
  EdPtr roomy = make(long_text);
  ASSERT_NE(roomy, nullptr);
  roomy->style_file = 2;
  roomy->text = mem_realloc(roomy->text, 400, MEM_MOVABLE | MEM_ZEROINIT);
  ASSERT_NE(roomy->text, nullptr);
  ed_select(roomy.get(), 150, 150);
  into = roomy.get();
  win::global_fail_above(300);
  const int16_t read_in = ed_unpack_into(record.data(), size_of(record), &into, 2);
  win::global_fail_above(0);
  ASSERT_EQ(read_in, 1);
  const std::string got = text_of(roomy.get());
  EXPECT_EQ(got.substr(150, 6), "caf\xE9|\x8E");
  EXPECT_EQ(got.substr(0, 150) + got.substr(156), long_text);

  // Written here, a text the map would leave alone says so.
  EdPtr plain = make("cafe");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(pack(plain.get())[73], pk::kTextNoTranslation);
  EXPECT_EQ(pack(ed.get())[73], 0);
  cm_term();
}

// A scrolling text keeps its scroll record (height adjustment, on a line
// boundary so that it stands as it is, and position) and flag.
TEST_F(EdStoreTest, ScrollRecordIsStoredAndMadeAgain) {
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "Scrolled\r";
  EdPtr ed = make(lines);
  ASSERT_NE(ed, nullptr);
  ed->scrolling = 1;
  const EdStoredScroll scroll{.height_adjust = -36, .has_bar = 1, .position = 0};
  ASSERT_EQ(ed_create_scroll(ed.get(), 0, &scroll), 1);
  ed_layout(ed.get(), 0, nullptr, 0, 0, 0);
  ed_set_scroll_position(ed.get(), 36, 0);
  const Bytes b = pack(ed.get());
  EXPECT_EQ(s16_of(b, 50), -36);
  EXPECT_EQ(s16_of(b, 52), 1);
  EXPECT_EQ(s16_of(b, 54), 36);
  EXPECT_EQ(s16_of(b, 56), 1);
  EdPtr back = read(b);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->scrolling, 1);
  EXPECT_NE(back->scroll, nullptr);
  EXPECT_EQ(ed_scroll_adjust(back.get()), -36);
  EXPECT_EQ(ed_scroll_position(back.get()), 36);
  EdPtr none = read(pack(make("Still").get()));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->scroll, nullptr);
}

// --- The converters the record store and pictures call -------------------------------

class EdStoreRecordTest : public PieceTest {
 protected:
  void TearDown() override {
    swap_register_item(SWAP_ITEM_TEXT, nullptr);
    pig_set_text_swap(nullptr);
    PieceTest::TearDown();
  }
};

TEST_F(EdStoreRecordTest, TextItemsOfTheOtherPlatformLoadConverted) {
  ed_register_swap();
  pk::Piece piece = pk::sample_piece(Order::big);
  pk::Icon& icon = pk::add_icon(piece, 30, 0, 1, 0);
  pk::add_stored_text(icon, Order::big, full_text());
  piece.node_count = 31;
  put("p.q4r", pk::write_piece(piece));
  ASSERT_EQ(open_world("P.Q4R"), 0);
  uint16_t length = 0;
  uint8_t* data = nd_group_lock_item(1, 30, pk::kStoredTextItem, &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Bytes(data, data + length), pk::stored_text(Order::little, full_text()));
  nd_group_unlock_item(1, 30, pk::kStoredTextItem, 0, data);
  nd_world_close_file(1);
}

class EdStorePictureTest : public PigTest {};

TEST_F(EdStorePictureTest, TextBlocksOfPicturesConvert) {
  ed_register_swap();
  auto picture = [](Order o) {
    pk::PigWriter w(o, {.right = 300, .bottom = 200});
    pk::add_stored_text(w, {.left = 1, .top = 2, .right = 300, .bottom = 200}, full_text());
    return w.bytes();
  };
  Bytes b = picture(Order::big);
  ASSERT_EQ(pig_swap_picture(1, b.data(), size_of(b), SWAP_TO_NATIVE), 0);
  EXPECT_EQ(b, picture(Order::little));
  ASSERT_EQ(pig_swap_picture(1, b.data(), size_of(b), SWAP_TO_BIG_ENDIAN), 0);
  EXPECT_EQ(b, picture(Order::big));
  swap_register_item(SWAP_ITEM_TEXT, nullptr);
}

}  // namespace
