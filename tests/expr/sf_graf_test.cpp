// The drawing and palette functions through the system-function table: the
// style functions and RGB, pens, shapes in the drawing icon's kind-10
// object, the learner's drag through the lent capture, ZoomRect's
// rectangles, palettes read from RIFF and bitmap files, SetPalette's
// answers and module 23's block.
#include "expr/sf_graf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/mem/bytes.h"
#include "core/text/utl.h"
#include "engine/exclick.h"
#include "engine/exkernel.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/exrec.h"
#include "engine/exseq.h"
#include "ext/services.h"
#include "tests/engine/display_stepper_fixture.h"
#include "tests/expr/compile_fixture.h"
#include "tests/support/traced.h"

namespace pgn_test {
namespace {

using Bytes = std::vector<uint8_t>;

// --- Palette fixtures ------------------------------------------------------------------------

// A RIFF palette of `count` entries (red i, green 2i, blue 3i) whose count
// word says `claimed`.
Bytes riff_palette(int count, int claimed) {
  // The 24 bytes before the entries are the 8-byte RIFF header, the 4-byte form type, the 8-byte
  // chunk header, and the version and count words. Sixteen entries make 88 bytes, with 80 in the
  // RIFF size and 68 in the chunk size.
  Bytes b(24 + 4 * static_cast<size_t>(count), 0);
  std::memcpy(b.data(), "RIFF", 4);
  le32_put(b.data() + 4, static_cast<uint32_t>(b.size() - 8));
  std::memcpy(b.data() + 8, "PAL ", 4);
  std::memcpy(b.data() + 12, "data", 4);
  le32_put(b.data() + 16, static_cast<uint32_t>(4 + 4 * count));
  le16_put(b.data() + 20, 0x300);
  // Only this word follows `claimed`. Both sizes above stay true to the bytes stored, so a case
  // can make the count lie without damaging the container.
  le16_put(b.data() + 22, static_cast<uint16_t>(claimed));
  for (int i = 0; i < count; ++i) {
    // The casts wrap at 256: entry 200 stores green 144 (400 - 256) and blue 88 (600 - 512).
    b[24 + 4 * i] = static_cast<uint8_t>(i);
    b[25 + 4 * i] = static_cast<uint8_t>(2 * i);
    b[26 + 4 * i] = static_cast<uint8_t>(3 * i);
  }
  return b;
}

// A bitmap file of the depth with `table` colour-table entries stored
// (blue i, green 2i, red 3i) and no pixels to speak of.
Bytes bmp_file(int bits, int table) {
  // 14 bytes of file header and 40 of info header come first, then four bytes for each table
  // entry. The last four bytes are the single pixel's row, since bitmap rows are padded to four
  // bytes.
  Bytes b(54 + 4 * static_cast<size_t>(table) + 4, 0);
  b[0] = 'B';
  b[1] = 'M';
  le32_put(b.data() + 2, static_cast<uint32_t>(b.size()));
  le32_put(b.data() + 10, static_cast<uint32_t>(54 + 4 * table));
  // The colours-used field of this info header stays 0, which in a bitmap means the full table for
  // the depth. An 8-bit file therefore promises 256 entries, and storing only 100 leaves the table
  // short.
  uint8_t* h = b.data() + 14;
  le32_put(h, 40);
  le32_put(h + 4, 1);
  le32_put(h + 8, 1);
  le16_put(h + 12, 1);
  le16_put(h + 14, static_cast<uint16_t>(bits));
  for (int i = 0; i < table; ++i) {
    b[54 + 4 * i] = static_cast<uint8_t>(i);
    b[55 + 4 * i] = static_cast<uint8_t>(2 * i);
    b[56 + 4 * i] = static_cast<uint8_t>(3 * i);
  }
  return b;
}

TEST(SfGrafPalette, RiffPalettesAndBitmapTablesGiveTheirEntries) {
  struct Case {
    const char* name;
    Bytes bytes;
    int16_t answer;
    size_t entries;
  };
  // An answer of 0 does not promise entries: a RIFF count of 0 and a 24-bit bitmap are both read
  // successfully and give none. Answer 4 goes with an empty result in each case here, even where
  // some entries are present, as in the 8-bit bitmap with 100 of its 256.
  const Case cases[] = {
      {"riff 16", riff_palette(16, 16), 0, 16},
      {"riff 256", riff_palette(256, 256), 0, 256},
      {"riff count past its data", riff_palette(16, 17), 4, 0},
      {"riff count above 256", riff_palette(256, 257), 4, 0},
      {"riff without entries: 4 bytes read", riff_palette(0, 0), 4, 0},
      {"riff of count 0", riff_palette(2, 0), 0, 0},
      {"bmp 1 bit", bmp_file(1, 2), 0, 2},
      {"bmp 4 bits", bmp_file(4, 16), 0, 16},
      {"bmp 8 bits", bmp_file(8, 256), 0, 256},
      {"bmp 24 bits: no table", bmp_file(24, 0), 0, 0},
      {"bmp table cut short", bmp_file(8, 100), 4, 0},
      {"text", Bytes{'H', 'e', 'l', 'l', 'o', '\r', '\n'}, 4, 0},
  };
  for (const Case& c : cases) {
    std::vector<win::PALETTEENTRY> out;
    EXPECT_EQ(sfgraf_read_palette(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &out),
              c.answer)
        << c.name;
    EXPECT_EQ(out.size(), c.entries) << c.name;
  }
  // Both reads below use this vector, so entry 5 also shows that a read replaces what was there:
  // its red goes from 5 to 15. Appended entries would leave it at 5.
  std::vector<win::PALETTEENTRY> out;
  const Bytes riff = riff_palette(16, 16);
  ASSERT_EQ(sfgraf_read_palette(riff.data(), static_cast<int32_t>(riff.size()), &out), 0);
  EXPECT_EQ(out[5].peRed, 5);
  EXPECT_EQ(out[5].peGreen, 10);
  EXPECT_EQ(out[5].peBlue, 15);
  // A bitmap's quads are blue, green, red: exchanged into entries.
  const Bytes bmp = bmp_file(4, 16);
  ASSERT_EQ(sfgraf_read_palette(bmp.data(), static_cast<int32_t>(bmp.size()), &out), 0);
  EXPECT_EQ(out[5].peRed, 15);
  EXPECT_EQ(out[5].peGreen, 10);
  EXPECT_EQ(out[5].peBlue, 5);
  EXPECT_EQ(out[5].peFlags, 0);
}

TEST(SfGrafZoom, RectanglesRunFromThePointToTheWindow) {
  const win::POINT from{.x = 100, .y = 50};
  const win::RECT to{0, 0, 320, 240};
  struct Case {
    int16_t i;
    win::RECT expected;
  };
  // g = 0, 21 and 136 of 136.
  const Case cases[] = {
      {0, {100, 50, 100, 50}},
      {6, {85, 43, 133, 79}},
      {16, {0, 0, 320, 240}},
  };
  // The weights are i*(i+1)/2, so the steps widen as the rectangle nears the window. Each edge
  // moves by its distance times g/136, cut toward zero. For i = 6, left is 100 - 2100/136 = 100 -
  // 15 = 85 and right is 100 + 4620/136 = 100 + 33 = 133.
  for (const Case& c : cases) {
    const win::RECT r = sfgraf_zoom_rect(from, to, c.i);
    EXPECT_EQ(r.left, c.expected.left) << c.i;
    EXPECT_EQ(r.top, c.expected.top) << c.i;
    EXPECT_EQ(r.right, c.expected.right) << c.i;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.i;
  }
}

// --- The style, RGB and module 23 ------------------------------------------------------------

// A save or restore of module 23's block at `state`.
ModuleMessage module23_message(int16_t operation, uint8_t* state) {
  // The message only borrows `state`, so the caller's buffer must outlive the call and hold
  // MODULE23_STATE_SIZE bytes. The size is filled in for restores too, because a restore with
  // another size is refused.
  ModuleMessage m{};
  m.operation = operation;
  m.state_size = MODULE23_STATE_SIZE;
  m.state = state;
  return m;
}

// Evaluates single expressions against the system-function table, with no presentation open. The
// current style is shared by the whole process, so it is reset on both sides of each test, and the
// table is taken down in the reverse order of its setup.
class SfGrafStyleTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    ASSERT_EQ(ev_sfunc_init(), 1);
    sfgraf_reset_state();
  }
  void TearDown() override {
    sfgraf_reset_state();
    ev_sfunc_term();
    CompileTest::TearDown();
  }
};

// Red is cut to 8 bits, green to 16 bits after its shift, and blue is only shifted. For green 256
// the shift gives 65536, whose low 16 bits are 0. The expected text carries the value's type
// before the colon.
TEST_F(SfGrafStyleTest, RgbPacksTheLowBitsOfEachPart) {
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {"RGB(255, 128, 0)", "i:33023"},  // 0x0080FF
      {"RGB(256, 0, 0)", "i:0"},
      {"RGB(0, 256, 0)", "i:0"},     // green keeps 16 bits after the shift
      {"RGB(0, 0, 1)", "i:65536"},   // blue is not cut
      {"RGB(1, 2, 3)", "i:197121"},  // 0x030201
  };
  for (const Case& c : cases) EXPECT_EQ(value_of(c.text), c.result) << c.text;
}

// The calls build on one another: each check depends on the style left by the calls before it, so
// their order matters.
TEST_F(SfGrafStyleTest, TheStyleFunctionsSetTheCurrentStyle) {
  GraphicStyle defaults;
  gfx_default_style(&defaults);
  EXPECT_EQ(value_of("SetMode(2)"), "i:0");
  // The unary plus here and below promotes byte-sized fields to int, so a failure prints a number
  // and not a character.
  EXPECT_EQ(+sfgraf_style().ink_mode, GFX_INK_XOR);
  value_of("SetMode(7)");
  EXPECT_EQ(+sfgraf_style().ink_mode, GFX_INK_XOR) << "7 is no ink";
  value_of("SetMode(259)");  // low byte 3
  EXPECT_EQ(+sfgraf_style().ink_mode, GFX_INK_CALLER);
  value_of("SetFill(1, 255)");
  EXPECT_EQ(+sfgraf_style().fill_on, 1);
  EXPECT_EQ(+sfgraf_style().fill_color, 255u);
  value_of("SetFill(0)");
  EXPECT_EQ(+sfgraf_style().fill_on, 0);
  EXPECT_EQ(+sfgraf_style().fill_color, 255u) << "one argument keeps the colour";
  value_of("SetFrame(0, 65280)");
  EXPECT_EQ(+sfgraf_style().pen_on, 0);
  EXPECT_EQ(+sfgraf_style().pen_color, 65280u);
  // 259 is 0x103, so the low byte 3 is what is stored as arrows. The pen width must stay at its
  // default, as SetLine does not touch it.
  value_of("SetLine(259)");
  EXPECT_EQ(+sfgraf_style().arrows, 3);
  EXPECT_EQ(+sfgraf_style().pen_width, +defaults.pen_width);
}

TEST_F(SfGrafStyleTest, PostPictIsNotAvailable) {
  EXPECT_EQ(value_of("PostPict(1.5)"), "error 21");
}

// The block is a two-byte word followed by the stored style, so a style offset is two less than
// its block offset: ink is at block offset 2, the fill switch at 6 and the fill colour at 8.
TEST_F(SfGrafStyleTest, ModuleTwentyThreeKeepsTheStyleAfterItsFlagWord) {
  value_of("SetFill(1, 1193046)");  // 0x123456
  value_of("SetMode(1)");
  const GraphicStyle drawn = sfgraf_style();
  // The 0xEE filler makes any style byte the save fails to write show up in the comparison with
  // the separately stored style.
  Bytes block(MODULE23_STATE_SIZE, 0xEE);
  ModuleMessage save = module23_message(EXM_SAVE, block.data());
  ASSERT_EQ(exmisc_module(&save), 0);
  Bytes style(SFGRAF_STATE_SIZE);
  gfx_style_store(style.data(), drawn);
  EXPECT_EQ(Bytes(block.begin() + 2, block.end()), style);
  EXPECT_EQ(block[6], 1) << "fill_on at style offset 4";
  EXPECT_EQ(le32_get(block.data() + 8), 0x123456u);

  // Resetting first means that the fill and ink found after the restore can only have come from
  // the block.
  sfgraf_reset_state();
  ModuleMessage restore = module23_message(EXM_RESTORE, block.data());
  ASSERT_EQ(exmisc_module(&restore), 0);
  EXPECT_EQ(+sfgraf_style().fill_color, 0x123456u);
  EXPECT_EQ(+sfgraf_style().ink_mode, 1);

  // Every arrows byte SetLine stores comes back.
  for (const char* arrows : {"SetLine(4)", "SetLine(255)"}) {
    value_of(arrows);
    // The expected value is what SetLine actually stored, not the argument, so the check is about
    // the round trip alone.
    const uint8_t set = sfgraf_style().arrows;
    Bytes saved(MODULE23_STATE_SIZE);
    save.state = saved.data();
    ASSERT_EQ(exmisc_module(&save), 0) << arrows;
    sfgraf_reset_state();
    restore.state = saved.data();
    EXPECT_EQ(exmisc_module(&restore), 0) << arrows;
    EXPECT_EQ(+sfgraf_style().arrows, +set) << arrows;
    EXPECT_EQ(+sfgraf_style().fill_color, 0x123456u) << arrows;
  }

  // Damaged styles: the default is taken and traced; the style alone is
  // lost, so the module lets the rest of the session resume.
  struct Damage {
    const char* name;
    size_t offset;  // in the block
    uint8_t byte;
  };
  const Damage damages[] = {{"ink mode 9", 2, 9}, {"fill switch 2", 6, 2}, {"pen switch 7", 28, 7}};
  GraphicStyle defaults;
  gfx_default_style(&defaults);
  for (const Damage& d : damages) {
    // Each round starts from the good block and spoils one byte, so the failure is due to that
    // field alone.
    Bytes bad = block;
    bad[d.offset] = d.byte;
    // The same damage is reported differently at two levels: the style's own restore answers
    // EXM_ERR_DAMAGED, while the module's restore below takes the default style and answers 0. A
    // maintainer must keep both, since a module error here would stop the session from resuming.
    EXPECT_EQ(sfgraf_restore_state(bad.data() + 2), EXM_ERR_DAMAGED) << d.name;
    restore.state = bad.data();
    // Starting from -1 shows that the 0 checked below was really returned by the module.
    int16_t answer = -1;
    const std::string lines = traced("draw", [&] { answer = exmisc_module(&restore); });
    EXPECT_EQ(answer, 0) << d.name;
    EXPECT_NE(lines.find("draw: damaged style: default taken"), std::string::npos) << d.name;
    EXPECT_EQ(+sfgraf_style().fill_color, +defaults.fill_color) << d.name;
    EXPECT_EQ(+sfgraf_style().ink_mode, +defaults.ink_mode) << d.name;
  }
  // A block of the wrong size is not treated like a damaged style: the module itself answers with
  // an error, even though the bytes are good.
  restore.state_size = MODULE23_STATE_SIZE - 2;
  restore.state = block.data();
  EXPECT_EQ(exmisc_module(&restore), EXM_ERR_MISFIT);

  // A new session starts from the default style.
  value_of("SetMode(2)");
  // EXM_INIT reports its block's size through state_size instead of being given one, so the buffer
  // is as large as a module's state may be.
  Bytes fresh(EXM_STATE_MAX, 0xEE);
  ModuleMessage init{};
  init.operation = EXM_INIT;
  init.state = fresh.data();
  ASSERT_EQ(exmisc_module(&init), 0);
  EXPECT_EQ(init.state_size, MODULE23_STATE_SIZE);
  gfx_style_store(style.data(), defaults);
  EXPECT_EQ(Bytes(fresh.begin() + 2, fresh.begin() + MODULE23_STATE_SIZE), style);
  EXPECT_EQ(+sfgraf_style().ink_mode, +defaults.ink_mode);
}

// --- Shapes on the presentation --------------------------------------------------------------

// The presentation's window procedure as the main window's hook sees it.
win::LRESULT pres_proc(win::HWND window, win::UINT message, win::WPARAM w, win::LPARAM l) {
  // The presentation handles a message first, and its result counts only when ex_pres_wndproc
  // returns nonzero. Whatever it leaves goes to the system's default procedure.
  win::LRESULT result = 0;
  if (ex_pres_wndproc(window, message, w, l, &result)) return result;
  return win::DefWindowProc(window, message, w, l);
}

// Runs calculations from icons of an open piece, so that shapes reach a real presentation window
// and display list. Icon 7 is the calculation icon that draws. Icon 8 is a decision icon, from
// which a drag is refused.
class SfGrafShapeTest : public DisplayStepperFixture {
 protected:
  void SetUp() override {
    DisplayStepperFixture::SetUp();
    exclick_init();
    // The icons have to be added before open_piece. The style is reset last, so each test starts
    // from the default style.
    piece_ = piece_of(20);
    pk::add_icon(piece_, pk::kRootNode, ND_MAP, 0, 0, 7);
    pk::add_icon(piece_, 7, ND_CALC, pk::kRootNode, 8, 0, "Draw");
    pk::add_icon(piece_, 8, ND_DECISION, pk::kRootNode, 0, 0, "Choose");
    open_piece();
    evparse_set_calc_mode(1);
    sfgraf_reset_state();
  }
  void TearDown() override {
    // Calculation mode, style and click state outlive the fixture, so they are put back here.
    // Resetting the style also ends a drag still running, which gives the mouse capture back
    // before the base fixture is torn down.
    evparse_set_calc_mode(0);
    sfgraf_reset_state();
    exclick_init();
    DisplayStepperFixture::TearDown();
  }
  win::WNDPROC window_proc() override { return pres_proc; }

  // Runs the text as icon `node`'s calculation: the run's error.
  static int16_t calc(int16_t node, const std::string& text) {
    CompiledBlock* block = nullptr;
    int32_t token = 0, offset = 0, length = 0;
    const int16_t compiled =
        ev_compile(id(node), text.c_str(), &block, &token, 1, 0, 0, 0, &offset, &length);
    // Compile errors are moved up by 1000 so that a failing test can tell them from errors of the
    // run: compile error 5 comes back as 1005. A result of 0 means that both steps succeeded.
    if (compiled) return static_cast<int16_t>(1000 + compiled);
    Value out{};
    const int16_t error = ev_eval(id(node), block, &out, 1);
    // The caller owns both the result and the compiled block. `out` starts zeroed, so it can be
    // freed here whether or not the run gave a value.
    ev_free_value(&out);
    mem_free(reinterpret_cast<MemBlockRef>(block));
    return error;
  }
  static int32_t int_var(int16_t var, int16_t node) {
    // The variable is only borrowed, so it is copied first. The copy is what gets converted, and
    // it must be freed.
    BorrowedValue v;
    exvar_get(id(node), var, id(node), &v);
    Value copy;
    v.copy_to(&copy);
    const int32_t n = ev_get_int(&copy);
    ev_free_value(&copy);
    return n;
  }

  // The records of icon `node`'s drawing, copied.
  static std::vector<Bytes> shapes(int16_t node) {
    std::vector<Bytes> out;
    // A found object comes back with the presentation list locked, and the caller has to unlock
    // it. When nothing is found there is no lock to undo, hence the early return without an
    // unlock.
    DisplayObject* o = exobj_find(EXOBJ_KIND_DRAWING, id(node));
    if (!o) return out;
    DmList nested = dobj_group_list(o);
    if (dml_lock(&nested)) {
      for (uint8_t* r = dml_first(&nested); r; r = dml_next(r)) {
        const auto* d = reinterpret_cast<const DisplayObject*>(r);
        // Records differ in size, so each is copied by the length in its own header. The copies
        // stay usable after the lists are unlocked, which pointers into the records would not
        // promise.
        out.emplace_back(r, r + d->length);
      }
      dml_unlock(&nested);
    }
    dml_unlock(dobj_presentation_list());
    return out;
  }
  static const DisplayObject& head(const Bytes& b) {
    return *reinterpret_cast<const DisplayObject*>(b.data());
  }
  static DisplayObjectProc proc_of(const Bytes& b) {
    // The pointer is copied out bytewise, so reading it does not depend on how the field is
    // aligned inside a byte buffer.
    DisplayObjectProc proc;
    std::memcpy(&proc, b.data() + offsetof(DisplayObject, proc), sizeof proc);
    return proc;
  }
  static GraphicStyle style_of(const Bytes& b) {
    // A shape record holds its style directly after the common header, whatever its kind, so this
    // works for boxes, circles and lines alike.
    GraphicStyle s;
    std::memcpy(&s, b.data() + sizeof(DisplayObject), sizeof s);
    return s;
  }
  static std::string rect_text(const win::RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
  }
};

// The first argument is the pen, followed by two corners. The corners are given here from bottom
// right to top left, to separate the ordered bounds from the last point, which keeps the order of
// the call.
TEST_F(SfGrafShapeTest, BoxGoesIntoTheIconsDrawingWithLastXAndLastY) {
  const int16_t counter = exseq_counter();
  const std::string lines =
      traced("draw", [&] { EXPECT_EQ(calc(7, "Box(2, 50, 40, 10, 10)"), 0); });
  EXPECT_NE(lines.find("draw: shape 1:7 box 50,40,10,10"), std::string::npos) << lines;
  const std::vector<Bytes> s = shapes(7);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(proc_of(s[0]), &objrect_proc);
  EXPECT_EQ(head(s[0]).flags & (DOBJ_VISIBLE | DOBJ_DRAWMODE_MASK), 0x12);
  EXPECT_EQ(rect_text(head(s[0]).bounds), "10,10,50,40") << "ordered";
  EXPECT_EQ(+style_of(s[0]).pen_width, 2);
  EXPECT_EQ(+sfgraf_style().pen_width, 2) << "a pen of 0 or more stays";
  DisplayObject* o = exobj_find(EXOBJ_KIND_DRAWING, id(7));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(rect_text(o->bounds), "10,10,50,40");
  EXPECT_EQ(o->flags & DOBJ_DRAWMODE_MASK, DRAWMODE_BACKGROUND);
  // Ends the lock taken by exobj_find. `o` must not be used after this, which is why the object is
  // looked up again after the second shape.
  dml_unlock(dobj_presentation_list());
  // Variables 8297 and 8298 take the second point as written, 10,10, and not the right and bottom
  // edges of the ordered bounds, which would be 50,40.
  EXPECT_EQ(int_var(8297, 7), 10);
  EXPECT_EQ(int_var(8298, 7), 10);
  // A second shape joins the first; the object's bounds grow.
  EXPECT_EQ(calc(7, "Circle(0, 60, 60, 80, 90)"), 0);
  const std::vector<Bytes> two = shapes(7);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(proc_of(two[1]), &objoval_proc);
  o = exobj_find(EXOBJ_KIND_DRAWING, id(7));
  ASSERT_NE(o, nullptr);
  // This is the union of the two shapes: left and top come from the box 10,10,50,40, right and
  // bottom from the circle 60,60,80,90.
  EXPECT_EQ(rect_text(o->bounds), "10,10,80,90");
  dml_unlock(dobj_presentation_list());
  EXPECT_EQ(int_var(8297, 7), 80);
  EXPECT_EQ(int_var(8298, 7), 90);
  EXPECT_GE(exseq_counter(), counter);
}

// A pen of 0 or more becomes the current width and stays. A negative pen draws in a temporary
// style and leaves the current one alone: a line gets a black pen of width 1, while a box or
// circle gets no pen and a black fill. Box(65541) has pen 5, as 65541 - 65536 = 5.
TEST_F(SfGrafShapeTest, PensSizeTheStyleOrDrawInATemporaryOne) {
  struct Case {
    const char* text;
    int16_t width;  // of the shape's pen
    int16_t pen_on, fill_on;
    uint32_t pen_color, fill_color;
    uint8_t ink;
    int16_t width_after;  // of the current style
  };
  // The style before each: fill on in 255, pen 0x00FF00, ink 1.
  const Case cases[] = {
      {"Line(0, 1, 2, 30, 40)", 0, 1, 1, 0xFF00, 255, 1, 0},
      {"Line(3, 1, 2, 30, 40)", 3, 1, 1, 0xFF00, 255, 1, 3},
      {"Box(65541, 1, 2, 30, 40)", 5, 1, 1, 0xFF00, 255, 1, 5},  // low 16 bits
      {"Line(-1, 1, 2, 30, 40)", 1, 1, 0, 0, 255, 4, 7},
      {"Box(-5, 1, 2, 30, 40)", 0, 0, 1, 0xFF00, 0, 4, 7},
      {"Circle(-1, 1, 2, 30, 40)", 0, 0, 1, 0xFF00, 0, 4, 7},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Every case starts again from this style. Its Line(7, ...) sets the current width to 7, which
    // is what a negative pen must leave behind. It also adds a shape of its own, so the drawing
    // grows by two records in each round.
    ASSERT_EQ(calc(7, "SetFill(1, 255)\rSetFrame(1, 65280)\rSetMode(1)\rLine(7, 0, 0, 1, 1)"), 0);
    ASSERT_EQ(calc(7, c.text), 0) << c.text;
    n += 2;
    const std::vector<Bytes> s = shapes(7);
    ASSERT_EQ(s.size(), static_cast<size_t>(n)) << c.text;
    const GraphicStyle drawn = style_of(s.back());
    EXPECT_EQ(+drawn.pen_width, c.width) << c.text;
    EXPECT_EQ(+drawn.pen_height, c.width) << c.text;
    EXPECT_EQ(+drawn.pen_on, c.pen_on) << c.text;
    EXPECT_EQ(+drawn.fill_on, c.fill_on) << c.text;
    EXPECT_EQ(+drawn.pen_color, c.pen_color) << c.text;
    EXPECT_EQ(+drawn.fill_color, c.fill_color) << c.text;
    EXPECT_EQ(+drawn.ink_mode, c.ink) << c.text;
    // A temporary style is put back whole.
    EXPECT_EQ(+sfgraf_style().fill_on, 1) << c.text;
    EXPECT_EQ(+sfgraf_style().fill_color, 255u) << c.text;
    EXPECT_EQ(+sfgraf_style().ink_mode, 1) << c.text;
    EXPECT_EQ(+sfgraf_style().pen_width, c.width_after) << c.text;
  }
  const std::vector<Bytes> s = shapes(7);
  // Record 0 is the setup line of the first round, so record 1 is the first case, Line(0, 1, 2,
  // 30, 40). A line keeps its end points as given.
  const auto* line = reinterpret_cast<const LineObject*>(s[1].data());
  EXPECT_EQ(line->first.x, 1);
  EXPECT_EQ(line->second.y, 40);
}

// Coordinates past 16 bits stop at their edge, as the window's do.
TEST_F(SfGrafShapeTest, CoordinatesPastSixteenBitsStopAtTheirEdge) {
  // Cutting to 16 bits would turn 70000 into 4464 (70000 - 65536) and put the shape somewhere
  // else. Clamping gives 32767 for both 70000 and 70010, so the box has no width, yet it is still
  // recorded and traced.
  const std::string lines = traced("draw", [&] {
    EXPECT_EQ(calc(7, "Box(1, 70000, 10, 70010, 20)\rLine(1, -70000, 5, -2147483648, 2147483647)"),
              0);
  });
  EXPECT_NE(lines.find("draw: shape 1:7 box 32767,10,32767,20"), std::string::npos) << lines;
  EXPECT_NE(lines.find("draw: shape 1:7 line -32768,5,-32768,32767"), std::string::npos) << lines;
  const std::string zoom =
      traced("draw", [&] { EXPECT_EQ(calc(7, "ZoomRect(70000, -70000)"), 0); });
  EXPECT_NE(zoom.find("draw: zoom 32767,-32768 ->"), std::string::npos) << zoom;
}

// No press has been fed to this fixture, so both calls return without an error and without effect.
// The bytewise comparison also shows that DrawLine's pen of 4 never reached the current style.
TEST_F(SfGrafShapeTest, ADragWithTheButtonUpDoesNothing) {
  GraphicStyle before = sfgraf_style();
  EXPECT_EQ(calc(7, "DrawBox(-1)\rDrawLine(4, 0, 0, 9, 9)"), 0);
  EXPECT_EQ(sfgraf_dragging(), 0);
  EXPECT_EQ(std::memcmp(&before, &sfgraf_style(), sizeof before), 0);
  EXPECT_TRUE(shapes(7).empty());
}

TEST_F(SfGrafShapeTest, ACalculationWithoutAnIconDrawsNothing) {
  GraphicStyle defaults;
  gfx_default_style(&defaults);
  CompiledBlock* block = nullptr;
  int32_t token = 0, offset = 0, length = 0;
  // Compiled and run for node 0 directly, because calc() ties the text to an icon of the piece.
  // The call still succeeds with error 0; it just draws nothing.
  ASSERT_EQ(ev_compile(0, "Box(2, 1, 2, 30, 40)", &block, &token, 1, 0, 0, 0, &offset, &length), 0);
  Value out{};
  const std::string lines = traced("draw", [&] { EXPECT_EQ(ev_eval(0, block, &out, 1), 0); });
  ev_free_value(&out);
  mem_free(reinterpret_cast<MemBlockRef>(block));
  EXPECT_EQ(lines.find("shape"), std::string::npos) << lines;
  EXPECT_EQ(+sfgraf_style().pen_width, +defaults.pen_width) << "not even the pen";
  // No object is made for node 0: no EraseIcon would reach it.
  ShapeObject record{};
  // Only the length and the procedure are filled in, since the point is that node 0 is refused
  // with 0.
  record.header.length = static_cast<int16_t>(sizeof record);
  record.header.proc = objrect_proc;
  EXPECT_EQ(sfgraf_draw_icon_graphics(&record.header, 0, DRAWMODE_BACKGROUND), 0);
}

// The left button held down at 60,50 from the start.
class SfGrafDragTest : public SfGrafShapeTest {
 protected:
  // The script presses the button and then waits, so no release comes from it. Each test supplies
  // its own moves and release by calling the click functions directly.
  const char* script() override { return "down 60 50\nwait 100000000\n"; }
  void SetUp() override {
    SfGrafShapeTest::SetUp();
    win::MSG msg;
    // The press has to be dispatched before a calculation runs, since a drag starts from the last
    // click. The loop stops at the press, and if the queue runs dry without one, the check below
    // fails.
    while (win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE)) {
      win::DispatchMessage(&msg);
      if (msg.message == win::WM_LBUTTONDOWN) break;
    }
    ASSERT_EQ(utl_mouse_still_down(), 1);
  }
  static bool held() { return exkernel_state() == STEP_HELD; }
  win::COLORREF window_pixel(int x, int y) const {
    win::HDC dc = win::GetDC(window_);
    const win::COLORREF c = win::GetPixel(dc, x, y);
    win::ReleaseDC(window_, dc);
    return c;
  }
};

// DrawBox returns at once and the drag goes on after the calculation has ended: the mouse capture
// is lent to it, the flowline is held, moves redraw the rubber band, and the release records the
// shape and gives everything back.
TEST_F(SfGrafDragTest, TheLearnerDragsTheShapeFromTheLastClick) {
  ASSERT_EQ(calc(7, "SetMode(1)"), 0);
  std::string lines = traced("draw", [&] { EXPECT_EQ(calc(7, "DrawBox(3)"), 0); });
  EXPECT_NE(lines.find("draw: drag box from 60,50"), std::string::npos) << lines;
  EXPECT_EQ(sfgraf_dragging(), 1);
  EXPECT_EQ(exclick_state(), EXCLICK_LENT);
  EXPECT_EQ(win::GetCapture(), window_);
  EXPECT_TRUE(held()) << "the flowline waits for the release";
  EXPECT_EQ(+sfgraf_style().ink_mode, 1) << "the rubber band's ink is the drag's own";
  exclick_mouse_move({.x = 90, .y = 70});
  // The second move must also erase the first band. The box now reaches 120,80 with its right edge
  // exclusive, so 119,70 lies on its border, while 200,200 is outside and serves as background.
  exclick_mouse_move({.x = 120, .y = 80});
  EXPECT_TRUE(shapes(7).empty()) << "no shape before the release";
  EXPECT_NE(window_pixel(119, 70), window_pixel(200, 200)) << "the rubber band shows";
  // The release is at 80,60, a point no move has reported, so the shape must take its second
  // corner from the release and not from the last move.
  lines = traced("draw", [&] { exclick_mouse_up({.x = 80, .y = 60}); });
  EXPECT_NE(lines.find("draw: shape 1:7 box 60,50,80,60"), std::string::npos) << lines;
  EXPECT_EQ(sfgraf_dragging(), 0);
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_EQ(win::GetCapture(), 0u);
  EXPECT_FALSE(held());
  EXPECT_EQ(+sfgraf_style().ink_mode, 1) << "the ink put back";
  const std::vector<Bytes> s = shapes(7);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(rect_text(head(s[0]).bounds), "60,50,80,60");
  EXPECT_EQ(+style_of(s[0]).ink_mode, 1) << "drawn in the style's own ink";
  EXPECT_EQ(+style_of(s[0]).pen_width, 3);
  EXPECT_EQ(int_var(8297, 7), 80);
  EXPECT_EQ(int_var(8298, 7), 60);
  // The last rubber band is gone: drawn again in exclusive or.
  const win::COLORREF background = window_pixel(200, 200);
  // The finished shape ends at 80,60, so these two points lie outside it. Any colour left there
  // would come from the rubber band.
  EXPECT_EQ(window_pixel(119, 70), background);
  EXPECT_EQ(window_pixel(110, 75), background);
}

// A drag's ink and temporary style are its own: shapes drawn while it runs,
// and every shape after it, take the piece's style.
TEST_F(SfGrafDragTest, ADragLeavesThePiecesStyleToOtherShapes) {
  // The ink, fill and frame chosen here differ from those of the temporary style, so a mix-up
  // between the two shows in the records.
  ASSERT_EQ(calc(7, "SetMode(1)\rSetFill(0)\rSetFrame(1, 65280)"), 0);
  const GraphicStyle piece = sfgraf_style();
  struct Case {
    const char* call;
    uint8_t box_ink;  // of the Box drawn during the drag
    uint8_t drag_ink, drag_fill_on, drag_pen_on;
  };
  const Case cases[] = {
      {"DrawBox(2)\rBox(4, 0, 0, 5, 5)", 1, 1, 0, 1},
      {"DrawBox(-1)\rBox(-1, 0, 0, 5, 5)", GFX_INK_DEFAULT, GFX_INK_DEFAULT, 1, 0},
      {"DrawBox(-1)\rBox(4, 0, 0, 5, 5)", 1, GFX_INK_DEFAULT, 1, 0},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(calc(7, c.call), 0) << c.call;
    ASSERT_EQ(sfgraf_dragging(), 1) << c.call;
    // The Box of the call has already been recorded while the drag ran, and the dragged shape
    // follows at the release. That fixes the order below: the box is record n - 2 and the dragged
    // shape n - 1.
    exclick_mouse_move({.x = 90, .y = 70});
    exclick_mouse_up({.x = 80, .y = 60});
    const std::vector<Bytes> s = shapes(7);
    ASSERT_EQ(s.size(), n += 2) << c.call;
    const GraphicStyle box = style_of(s[n - 2]);
    EXPECT_EQ(+box.ink_mode, c.box_ink) << c.call;
    const GraphicStyle dragged = style_of(s[n - 1]);
    EXPECT_EQ(+dragged.ink_mode, c.drag_ink) << c.call;
    EXPECT_EQ(+dragged.fill_on, c.drag_fill_on) << c.call;
    EXPECT_EQ(+dragged.pen_on, c.drag_pen_on) << c.call;
    GraphicStyle now = sfgraf_style();
    now.pen_width = piece.pen_width;  // a pen of 0 or more sizes the current pen
    now.pen_height = piece.pen_height;
    EXPECT_EQ(std::memcmp(&now, &piece, sizeof now), 0) << c.call << ": the piece's style";
  }
}

// The drag holds the flowline until the release, whatever waits in between.
TEST_F(SfGrafDragTest, ASyncWaitDuringADragKeepsTheDragsHold) {
  // SyncWait runs while the drag already holds the flowline. If the wait released a hold it had
  // not taken itself, the piece would run on with the button still down.
  ASSERT_EQ(calc(7, "DrawBox(2)\rSyncWait(0)"), 0);
  ASSERT_EQ(sfgraf_dragging(), 1);
  EXPECT_TRUE(held()) << "the wait let go of no hold of its own";
  exclick_mouse_up({.x = 80, .y = 60});
  EXPECT_FALSE(held());
  // A hold taken before the drag is not the drag's to release.
  ASSERT_EQ(exkernel_hold(), 1);
  // A second drag can start without a new press, because the release was passed straight to the
  // click functions and the script still has the button down.
  ASSERT_EQ(calc(7, "DrawBox(2)"), 0);
  exclick_mouse_up({.x = 80, .y = 60});
  EXPECT_EQ(shapes(7).size(), 2u);
  // The drag found the flowline already held and so leaves it held when it ends. The test has to
  // drop its own hold.
  EXPECT_TRUE(held());
  EXPECT_EQ(exkernel_release_hold(), 1);
}

// The mouse's points are the window's; the drag's context and its shapes
// are in presentation coordinates.
TEST_F(SfGrafDragTest, DragPointsAreInPresentationCoordinates) {
  // With this origin a window point gains 10,20: the press at 60,50 becomes 70,70. The release at
  // 120,40 becomes 130,60 and is then limited to 100,60. Clamping before the conversion would give
  // 110,60 instead.
  screen_set_origin(10, 20);
  std::string lines = traced("draw", [&] { EXPECT_EQ(calc(7, "DrawBox(2, 0, 0, 100, 80)"), 0); });
  EXPECT_NE(lines.find("draw: drag box from 70,70"), std::string::npos) << lines;
  exclick_mouse_move({.x = 90, .y = 70});
  lines = traced("draw", [&] { exclick_mouse_up({.x = 120, .y = 40}); });
  // The origin is shared with other tests, so it is put back before the result is checked.
  screen_set_origin(0, 0);
  EXPECT_NE(lines.find("draw: shape 1:7 box 70,70,100,60"), std::string::npos)
      << lines << ": clamped in presentation coordinates";
}

// The last four arguments are two opposite corners of the limit. In the first case the limit is
// 20,10 to 100,90, so a release at 300,200 becomes 100,90. In the last, the press at 60,50 is
// itself moved to 70,60, where the release at 10,10 ends up too, leaving a line of no length.
TEST_F(SfGrafDragTest, EveryPointIsClampedIntoTheLimit) {
  struct Case {
    const char* call;
    win::POINT release;
    const char* shape;
  };
  const Case cases[] = {
      {"DrawBox(2, 100, 90, 20, 10)", {300, 200}, "60,50,100,90"},  // corners in either order
      {"DrawBox(2, 20, 10, 100, 90)", {5, 5}, "20,10,60,50"},
      {"DrawCircle(2)", {300, 200}, "60,50,300,200"},
      {"DrawBox(2, 0, 0, 0, 0)", {300, 200}, "60,50,300,200"},   // all zero: no limit
      {"DrawLine(1, 70, 60, 90, 80)", {10, 10}, "70,60,70,60"},  // the start too
  };
  size_t n = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(calc(7, c.call), 0) << c.call;
    ASSERT_EQ(sfgraf_dragging(), 1) << c.call;
    // This point lies outside most of the limits and must leave no trace in the shape, as only the
    // start and the release decide it.
    exclick_mouse_move({.x = 200, .y = 5});
    exclick_mouse_up(c.release);
    const std::vector<Bytes> s = shapes(7);
    ASSERT_EQ(s.size(), ++n) << c.call;
    const win::RECT b = head(s.back()).bounds;
    // Bounds do not tell which end of a line is which, so a line is checked by its two points,
    // while boxes and circles are checked by their bounds.
    if (proc_of(s.back()) == &objline_proc) {
      const auto* line = reinterpret_cast<const LineObject*>(s.back().data());
      EXPECT_EQ(std::to_string(line->first.x) + "," + std::to_string(line->first.y) + "," +
                    std::to_string(line->second.x) + "," + std::to_string(line->second.y),
                c.shape)
          << c.call;
    } else {
      EXPECT_EQ(rect_text(b), c.shape) << c.call;
    }
    EXPECT_FALSE(held()) << c.call;
  }
}

// The button is down here, unlike in the test without a press, so it is the kind of icon 8 that
// stops the drag. The pen of 4 must not be taken over either.
TEST_F(SfGrafDragTest, ADragFromADecisionIconDoesNothing) {
  const GraphicStyle before = sfgraf_style();
  EXPECT_EQ(calc(8, "DrawBox(-1)\rDrawLine(4, 0, 0, 9, 9)"), 0);
  EXPECT_EQ(sfgraf_dragging(), 0);
  EXPECT_NE(exclick_state(), EXCLICK_LENT);
  EXPECT_FALSE(held());
  EXPECT_EQ(std::memcmp(&before, &sfgraf_style(), sizeof before), 0);
  EXPECT_TRUE(shapes(8).empty());
}

// A reset or a restore ends a drag: no shape, the mouse given back and the
// flowline let go.
TEST_F(SfGrafDragTest, AResetOrRestoreEndsTheDrag) {
  // Saved before any drag, so the restore brings back the style the fixture started with.
  Bytes block(MODULE23_STATE_SIZE, 0);
  ModuleMessage save = module23_message(EXM_SAVE, block.data());
  ASSERT_EQ(exmisc_module(&save), 0);
  for (const char* end : {"reset", "restore"}) {
    ASSERT_EQ(calc(7, "DrawBox(-1, 0, 0, 200, 200)"), 0) << end;
    ASSERT_EQ(sfgraf_dragging(), 1) << end;
    exclick_mouse_move({.x = 90, .y = 70});
    if (std::string(end) == "reset") {
      sfgraf_reset_state();
    } else {
      ModuleMessage restore = module23_message(EXM_RESTORE, block.data());
      ASSERT_EQ(exmisc_module(&restore), 0) << end;
    }
    EXPECT_EQ(sfgraf_dragging(), 0) << end;
    EXPECT_EQ(exclick_state(), EXCLICK_IDLE) << end;
    EXPECT_EQ(win::GetCapture(), 0u) << end;
    EXPECT_FALSE(held()) << end;
    EXPECT_EQ(+sfgraf_style().ink_mode, GFX_INK_DEFAULT) << end << ": no temporary style left";
    // A release can still arrive after the drag has been ended from outside. It must find nothing
    // left to finish.
    exclick_mouse_up({.x = 100, .y = 100});
    EXPECT_TRUE(shapes(7).empty()) << end << ": the release makes no shape";
  }
}

// A damaged drawing style loses the style alone: the session resumes with
// every other module's state.
TEST_F(SfGrafShapeTest, ADamagedStyleLeavesTheRestOfTheSessionToResume) {
  // Ends the records already open, so that this test can write its session to a file of its own.
  ex_records_end();
  FileSpecRoot* records = spec("C:\\DRAW.REC");
  ASSERT_EQ(ex_records_begin(records), 0);
  ASSERT_EQ(calc(7, "SetFill(1, 1193046)\rSetMode(1)"), 0);  // fill 0x123456
  ASSERT_EQ(ex_save_all(1), 0);
  ex_records_end();
  // The saved style serves as a search key for its place in the file. The unusual fill colour
  // helps to make these bytes distinct, and the test stops if they are not found.
  uint8_t style[SFGRAF_STATE_SIZE];
  sfgraf_save_state(style);
  std::ifstream in(host("DRAW.REC"), std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const auto at = std::search(file.begin(), file.end(), style, style + SFGRAF_STATE_SIZE);
  ASSERT_NE(at, file.end());
  struct Case {
    const char* name;
    uint8_t ink;
    uint32_t fill;
  };
  GraphicStyle defaults;
  gfx_default_style(&defaults);
  // The ink is the first byte of the style. The \"good\" case writes back the 1 that is already
  // there, so it resumes from an unchanged file and shows that the replacement itself does no
  // harm.
  const Case cases[] = {{"good", 1, 0x123456u}, {"ink 9", 9, defaults.fill_color}};
  for (const Case& c : cases) {
    Bytes damaged = file;
    damaged[static_cast<size_t>(at - file.begin())] = c.ink;
    put("DRAW.REC", damaged);
    // Without this reset the style of the previous round could pass for a restored one.
    sfgraf_reset_state();
    ASSERT_EQ(ex_records_resume(records, 1), 0) << c.name;
    SessionInfo info{};
    experm_get_session_info(&info);
    // The session count belongs to another module, so finding 2 in both cases shows that the rest
    // was resumed even when the style was damaged.
    EXPECT_EQ(info.sessions, 2) << c.name << ": the sessions' module resumed";
    EXPECT_EQ(+sfgraf_style().fill_color, c.fill) << c.name;
    ex_records_end();
  }
  // Opens records again, without a file, since the test closed those it found open at its start.
  ASSERT_EQ(ex_records_begin(nullptr), 0);
}

// --- Palettes ---------------------------------------------------------------------------------

class SfGrafPaletteTest : public SfGrafShapeTest {
 protected:
  // Unlike calc(), this compiles the text for its value and returns it. A compile failure gives -1
  // and an error of the run -1000 less its number, so error 21 gives -1021 and neither can be
  // taken for one of SetPalette's answers.
  static int32_t answer(const std::string& text) {
    CompiledBlock* block = nullptr;
    int32_t token = 0, offset = 0, length = 0;
    if (ev_compile(id(7), text.c_str(), &block, &token, 0, 0, 0, 0, &offset, &length)) return -1;
    Value out{};
    const int16_t error = ev_eval(id(7), block, &out, 1);
    const int32_t n = error ? -1000 - error : ev_get_int(&out);
    ev_free_value(&out);
    mem_free(reinterpret_cast<MemBlockRef>(block));
    return n;
  }
};

TEST_F(SfGrafPaletteTest, SetPaletteAnswersByWhatTheFileHolds) {
  put("P16.PAL", riff_palette(16, 16));
  put("PAST.PAL", riff_palette(16, 40));
  put("B8.BMP", bmp_file(8, 256));
  put("SHORT.BMP", bmp_file(8, 10));
  put("TEXT.TXT", {'N', 'o', 't', ' ', 'a', ' ', 'p', 'a', 'l', '\r', '\n'});
  put("NONE.PAL", riff_palette(2, 0));
  put("B24.BMP", bmp_file(24, 0));
  // The checksum stands for the palette in use. Comparing it after each refused call shows that a
  // failure leaves the piece's palette in place.
  const uint32_t piece_palette = color_palette_checksum();
  struct Case {
    const char* call;
    int32_t answer;
  };
  // Answer 3 is a file that is not there, and 4 one whose contents cannot be read as a palette.
  // Answer 2 covers an empty name, a refused name and a file that was read but holds no entries.
  // Backslashes are doubled twice, once for C++ and once for the expression's own string.
  const Case cases[] = {
      {"SetPalette(\"C:\\\\MISSING.PAL\")", 3},
      {"SetPalette(\"C:\\\\TEXT.TXT\")", 4},
      {"SetPalette(\"C:\\\\PAST.PAL\")", 4},
      {"SetPalette(\"C:\\\\SHORT.BMP\")", 4},
      {"SetPalette(\"\")", 2},
      // Read, but no palette is made of no entries.
      {"SetPalette(\"C:\\\\NONE.PAL\")", 2},
      {"SetPalette(\"C:\\\\B24.BMP\")", 2},
      // The file functions' gate refuses these names.
      {"SetPalette(\"C:\\\\CON\")", 2},
      {"SetPalette(\"C:\\\\P?.PAL\")", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(c.call), c.answer) << c.call;
    EXPECT_EQ(color_palette_checksum(), piece_palette) << c.call << ": the palette stays";
  }
  EXPECT_EQ(answer("SetPalette(\"C:\\\\P16.PAL\", 0, 0, 4)"), 0);
  const uint32_t sixteen = color_palette_checksum();
  EXPECT_NE(sixteen, piece_palette);
  EXPECT_EQ(answer("SetPalette(\"C:\\\\B8.BMP\")"), 0);
  // The second file must replace the first one's palette, not merely be accepted, hence a checksum
  // that differs from the 16-entry one.
  EXPECT_NE(color_palette_checksum(), sixteen);
  // Without a file the window is told to put the piece's palette back.
  EXPECT_EQ(answer("SetPalette()"), 0);
  EXPECT_EQ(color_palette_checksum(), piece_palette);
  const std::string refused =
      traced("file", [&] { EXPECT_EQ(answer("SetPalette(\"C:\\\\CON\")"), 2); });
  EXPECT_NE(refused.find("file: refused read \"C:\\CON\" 6"), std::string::npos) << refused;
  // P16.PAL was accepted above, so the answer 1 is due to the missing window alone. The handle is
  // put back for the teardown.
  ex_input_state.pres_window = 0;
  EXPECT_EQ(answer("SetPalette(\"C:\\\\P16.PAL\")"), 1);
  ex_input_state.pres_window = window_;
}

}  // namespace
}  // namespace pgn_test
