// Laying out a text of 32,000 characters in five styles on the bundled test
// font, against a plain greedy breaker that measures the same lines word by
// word with GetTextExtent in the same fonts, in the same run: once the whole
// text, once after one typed character (the layout then starts a line
// before it; the breaker takes the same lines, from there to the end).
// Reports "ratio" (above 1: the layout is slower; it also finds paragraph
// settings, line heights and baselines and keeps the line table) and the
// lines each breaker found ("lines", "greedy_lines"), which must agree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/timed.h"
#include "core/mem/mem.h"
#include "display/ed.h"
#include "display/font.h"
#include "display/txtstyle.h"
#include "tools/piecekit/styles.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

constexpr int32_t kLength = 32000;
constexpr int16_t kStyles = 5;
constexpr win::RECT kView = {0, 0, 400, ED_NO_HEIGHT};

// Plain, bold, larger, italic and underlined, all of the test font.
pk::StyleTable styles() {
  pk::StyleTable t;
  t.names.names = {{.mac = "Helvetica", .win = "Arial", .flags = 0}};
  t.records.fonts = {pk::win_font(12), pk::win_font(18)};
  const uint16_t faces[kStyles] = {0, pk::kFaceBold, 0, pk::kFaceItalic, pk::kFaceUnderline};
  for (uint16_t n = 1; n <= kStyles; ++n) {
    pk::StoredStyle s;
    s.number = n;
    s.flags = TXTSTYLE_FONT_NAME | TXTSTYLE_FONT_SIZE | faces[n - 1];
    s.face = faces[n - 1];
    s.font_name = 1;
    s.font_record = n == 3 ? 2 : 1;
    t.styles.push_back(s);
  }
  return t;
}

// Words of 2 to 9 letters, a paragraph every 80 words, a new style every
// 37 characters or so.
struct Text {
  std::string chars;
  std::vector<TextRun> runs;
};

Text make_text() {
  Text t;
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int words = 0;
  while (static_cast<int32_t>(t.chars.size()) < kLength) {
    const uint32_t letters = 2 + next(8);
    for (uint32_t i = 0; i < letters; ++i) t.chars += static_cast<char>('a' + next(26));
    t.chars += ++words % 80 == 0 ? '\r' : ' ';
  }
  t.chars.resize(kLength);
  for (int32_t at = 0; at < kLength; at += 30 + static_cast<int32_t>(next(15)))
    t.runs.push_back(TextRun{.start = static_cast<int16_t>(at),
                             .shift = 0,
                             .style = static_cast<int16_t>(1 + t.runs.size() % kStyles),
                             .flags = 0});
  return t;
}

MemBlockRef put(MemBlockRef block, const void* bytes, int32_t size) {
  MemBlockRef b = mem_realloc(block, size, MEM_MOVABLE | MEM_ZEROINIT);
  std::memcpy(b, bytes, static_cast<size_t>(size));
  return b;
}

// The editor's text and runs written in place, as an insertion leaves them.
void set_text(TextEdit* ed, const Text& t) {
  ed->text = put(ed->text, t.chars.data(), static_cast<int32_t>(t.chars.size()) + 1);
  ed->text_length = static_cast<int16_t>(t.chars.size());
  ed->runs = put(ed->runs, t.runs.data(), static_cast<int32_t>(t.runs.size() * sizeof(TextRun)));
  ed->run_count = static_cast<int16_t>(t.runs.size());
}

// The greedy reference: words added to a line while the line up to the
// word's end is within the width (the blanks after a word stay on its line
// and count only before the next word), each piece measured in its run's
// font. It breaks these texts where the layout does.
class Greedy {
 public:
  Greedy(win::HDC dc, const Text& t) : dc_(dc), text_(t) {
    for (int16_t s = 1; s <= kStyles; ++s) {
      FontHandle f{};
      txtstyle_make_font(s, 1, &f);
      fonts_.push_back(f);
    }
  }
  ~Greedy() {
    for (FontHandle& f : fonts_) font_release(&f);
  }
  // The number of lines from `from` to the end.
  int32_t lines(int32_t from) {
    const std::string& c = text_.chars;
    const auto end = static_cast<int32_t>(c.size());
    run_ = 0;
    int32_t count = 1, x = 0;
    const win::HGDIOBJ before = win::SelectObject(dc_, fonts_[0].font);
    for (int32_t p = from; p < end;) {
      int32_t word = p;
      while (word < end && c[word] != ' ' && c[word] != '\r') ++word;
      int32_t q = word;
      while (q < end && c[q] == ' ') ++q;
      const int32_t w = width(p, word);
      if (x + w > kView.right && x > 0) {
        ++count;
        x = 0;
      }
      x += w + width(word, q);
      if (q < end && c[q] == '\r') {
        ++q;
        ++count;
        x = 0;
      }
      p = q;
    }
    win::SelectObject(dc_, before);
    return count;
  }

 private:
  // Width of [from, to), run by run.
  int32_t width(int32_t from, int32_t to) {
    int32_t total = 0;
    while (from < to) {
      while (run_ + 1 < text_.runs.size() && text_.runs[run_ + 1].start <= from) ++run_;
      const int32_t piece_end =
          run_ + 1 < text_.runs.size() ? std::min<int32_t>(to, text_.runs[run_ + 1].start) : to;
      win::SelectObject(dc_, fonts_[static_cast<size_t>(text_.runs[run_].style - 1)].font);
      total += static_cast<int32_t>(
          win::GetTextExtent(dc_, text_.chars.data() + from, piece_end - from) & 0xFFFF);
      from = piece_end;
    }
    return total;
  }

  win::HDC dc_;
  const Text& text_;
  std::vector<FontHandle> fonts_;
  size_t run_ = 0;
};

struct Bench {
  std::unique_ptr<win::UserTestHost> host = std::make_unique<win::UserTestHost>("", 640, 480, 8);
  std::unique_ptr<win::FontCatalogue> catalogue = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
  win::HDC dc = 0;
  TextEdit* ed = nullptr;
  Text text = make_text();

  Bench() {
    win::gdi_attach();
    win::gdi_set_font_catalogue(catalogue.get());
    font_init();
    txtstyle_init();
    pk::Bytes table = pk::style_table(pk::Order::little, styles());
    txtstyle_read(1, table.data(), static_cast<int32_t>(table.size()));
    dc = win::GetDC(0);
    ed = ed_new(&kView, &kView, 1, 0);
    if (ed) set_text(ed, text);
  }
  ~Bench() {
    ed_free(ed);
    win::ReleaseDC(0, dc);
    txtstyle_term();
    font_term();
    win::gdi_set_font_catalogue(nullptr);
    win::gdi_detach();
  }
};

void BM_ed_layout_vs_greedy(benchmark::State& state) {
  Bench b;
  if (!b.ed) {
    state.SkipWithError("no editor");
    return;
  }
  Greedy greedy(b.dc, b.text);
  double layout = 0, reference = 0;
  for (auto _ : state) {
    layout += timed([&] { return ed_layout(b.ed, b.dc, nullptr, 0, 1, 0); });
    reference += timed([&] { return greedy.lines(0); });
  }
  state.counters["lines"] = b.ed->line_count;
  state.counters["greedy_lines"] = greedy.lines(0);
  state.counters["ratio"] = reference > 0 ? layout / reference : 0;
  if (greedy.lines(0) != b.ed->line_count) state.SkipWithError("the breakers disagree");
}
BENCHMARK(BM_ed_layout_vs_greedy);

// One character typed in the middle of the text and taken out again; only
// the layout after typing it is timed.
void BM_ed_layout_typed_vs_greedy(benchmark::State& state) {
  Bench b;
  if (!b.ed) {
    state.SkipWithError("no editor");
    return;
  }
  ed_layout(b.ed, b.dc, nullptr, 0, 1, 0);
  const int32_t at = kLength / 2;
  Text typed = b.text;
  typed.chars.insert(typed.chars.begin() + at, 'x');
  typed.chars.pop_back();  // the same length: nothing is cut
  Greedy greedy(b.dc, typed);
  ed_lock(b.ed);
  int16_t line = 0;
  while (line + 1 < b.ed->line_count && b.ed->lines_ptr[line + 1].start <= at) ++line;
  const int32_t from = b.ed->lines_ptr[line > 0 ? line - 1 : 0].start;
  ed_unlock(b.ed);
  double layout = 0, reference = 0;
  int32_t laid_out = 0;
  for (auto _ : state) {
    set_text(b.ed, typed);
    b.ed->layout_state = static_cast<int16_t>(at);
    layout += timed([&] { return ed_layout(b.ed, b.dc, nullptr, 0, 0, 0); });
    laid_out = b.ed->line_count - (line > 0 ? line - 1 : 0);
    reference += timed([&] { return greedy.lines(from); });
    set_text(b.ed, b.text);
    b.ed->layout_state = static_cast<int16_t>(at);
    ed_layout(b.ed, b.dc, nullptr, 0, 0, 0);
  }
  state.counters["lines"] = laid_out;
  state.counters["greedy_lines"] = greedy.lines(from);
  state.counters["ratio"] = reference > 0 ? layout / reference : 0;
  if (greedy.lines(from) != laid_out) state.SkipWithError("the breakers disagree");
}
BENCHMARK(BM_ed_layout_typed_vs_greedy);

}  // namespace
