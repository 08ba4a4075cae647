// The Display icon: showing an icon's picture as its kind-0 engine object,
// layers and the pending layer, positions, re-showing, the content class
// procedure's drawing and hit test, the picture's texts and damaged object
// records, and the drawing-function object.
#include "engine/exdisp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/frame/open.h"
#include "core/mem/bytes.h"
#include "core/mem/stub.h"
#include "core/store/rm_load.h"
#include "core/world/clib.h"
#include "display/bmcache.h"
#include "display/color.h"
#include "display/dobj.h"
#include "display/ed.h"
#include "display/gfx.h"
#include "display/pig_draw.h"
#include "display/screen.h"
#include "display/textobj.h"
#include "engine/exdata.h"
#include "engine/exeval.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/exseq.h"
#include "engine/extext.h"
#include "engine/exwind.h"
#include "tests/engine/display_stepper_fixture.h"
#include "tests/engine/stepper_fixture.h"
#include "tests/support/traced.h"
#include "tools/piecekit/pig.h"
#include "tools/piecekit/text.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::DisplayStepperFixture;

// Common byte 3 of a Display icon and byte 6 (its placement).
constexpr size_t kOptions = 3, kPlacement = 6, kTransition = 2;
constexpr uint8_t kErasePrevious = 0x01, kOpaque = 0x08, kNoAutoErase = 0x10;
// This bit belongs to the placement byte, not to the options byte of the line above. The same byte
// carries the placement kind from bit 4 up, so kind 1 is written as 1 << 4 in the positions test.
constexpr uint8_t kOnTop = 0x04;

const pk::PigColor kRed{255, 0, 0};

// A filled red rectangle over `r`, the picture's frame `frame`.
pk::Bytes rect_picture(pk::PigRect frame, pk::PigRect r) {
  // The frame goes into the picture's header and the shape into a record, so the two can differ;
  // the hit tests rely on a small shape in a large frame. With the line off, the shape is its fill
  // alone and no outline blurs the pixel checks.
  pk::PigWriter pig(pk::Order::little, frame);
  pig.fill_on(true).fill_color(kRed).line_on(false).rect(r);
  return pig.bytes();
}

// Each test describes a piece in memory through piece_, opens it with open_piece() and then drives
// the engine calls directly. Icons have to be complete before open_piece(), since the engine works
// on what was opened.
class ExdispTest : public DisplayStepperFixture {
 protected:
  void SetUp() override {
    DisplayStepperFixture::SetUp();
    piece_ = piece_of(20);
    // The last argument makes icon 7 the root's first child, which is why the tests number their
    // icons from 7 and chain any others through `next`.
    pk::add_icon(piece_, pk::kRootNode, ND_MAP, 0, 0, 7);
  }

  // A Display icon under the root showing the picture (none when empty).
  pk::Icon& display(int16_t number, int16_t next, const pk::Bytes& picture, uint8_t options = 0,
                    const std::string& layer = "") {
    // `next` is the number of the following icon under the root, 0 for the last one. A test with
    // icons 7 and 8 therefore passes 8 for the first and 0 for the second.
    pk::Icon& icon = pk::add_icon(piece_, number, ND_DISPLAY, pk::kRootNode, next);
    icon.common[kOptions] = options;
    // The layer is stored as expression source, so "2" is evaluated when the icon is shown. With
    // no expression the object ends up at key 0, as the first test checks.
    if (!layer.empty()) icon.expressions.push_back({.tag = EXDISP_ATTR_LAYER, .source = layer});
    // An empty picture adds no content record at all, which is different from a picture without
    // shapes; the test of an icon without content depends on it.
    if (!picture.empty()) pk::add_display_picture(piece_, number, picture);
    return piece_.icons.back();
  }
  // The kind-0 object's fields, read under the lock.
  struct Shown {
    // Stays false when the icon has no object; the remaining fields then keep their defaults and
    // say nothing about it.
    bool exists = false;
    int32_t id = 0;
    win::RECT bounds{};
    uint16_t mode = 0;
    int32_t key = 0;
    int16_t sequence = 0, in_display = 0;
    NodeId placed_by = 0;
    DisplayObjectProc proc = nullptr;
    int16_t nested = 0;
  };
  // Copies the values out so that a test can compare them after the lock is gone. Pointers into
  // the list must not be kept in the same way, because a later show can erase or move records.
  static Shown shown(NodeId node, int16_t kind = EXOBJ_KIND_CONTENT) {
    Shown s;
    // A found object comes back with the presentation list locked, so every path after the null
    // check has to unlock it once. A miss leaves nothing to unlock, hence the plain return.
    DisplayObject* o = exobj_find(kind, node);
    if (!o) return s;
    s.exists = true;
    s.id = o->id;
    s.bounds = o->bounds;
    // The draw mode shares the flags word with bits such as visible and deleted, so it is masked
    // out before it is compared.
    s.mode = o->flags & DOBJ_DRAWMODE_MASK;
    s.key = exobj_key(o);
    s.sequence = exobj_sequence(o);
    s.in_display = exobj_in_display(o);
    s.placed_by = exobj_placed_by(o);
    s.proc = exobj_real_proc(o);
    // The nested list has a lock of its own, taken inside the presentation list's and given back
    // before it. If it cannot be locked, the count stays 0.
    DmList nested = dobj_group_list(o);
    if (dml_lock(&nested)) {
      for (uint8_t* r = dml_first(&nested); r; r = dml_next(r)) ++s.nested;
      dml_unlock(&nested);
    }
    dml_unlock(dobj_presentation_list());
    return s;
  }
  // The ids of the presentation list from the bottom.
  static std::vector<int32_t> stack() {
    std::vector<int32_t> ids;
    DmList* list = dobj_presentation_list();
    dml_lock(list);
    for (uint8_t* r = dml_first(list); r; r = dml_next(r)) {
      auto* o = reinterpret_cast<DisplayObject*>(r);
      // An erased object keeps its record, marked deleted, until a later screen update removes it.
      // Skipping those gives the live order; records() counts them to see that they really go.
      if (!(o->flags & DOBJ_DELETED)) ids.push_back(o->id);
    }
    dml_unlock(list);
    return ids;
  }
  // Every record of the presentation list, erased ones too.
  static int records() {
    int n = 0;
    DmList* list = dobj_presentation_list();
    dml_lock(list);
    for (uint8_t* r = dml_first(list); r; r = dml_next(r)) ++n;
    dml_unlock(list);
    return n;
  }
  // Reads what the window holds at this moment, so a test calls exwind_update_screen() first to
  // have pending erasing and drawing done.
  win::COLORREF pixel(int x, int y) {
    win::HDC dc = win::GetDC(window_);
    const win::COLORREF c = win::GetPixel(dc, x, y);
    win::ReleaseDC(window_, dc);
    return c;
  }
};

bool same(const win::RECT& a, const win::RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// --- Showing -------------------------------------------------------------------------------

TEST_F(ExdispTest, ShowMakesTheIconsObjectOfItsPictureAndDrawsIt) {
  display(7, 0, rect_picture({20, 30, 80, 70}, {20, 30, 80, 70}));
  open_piece();
  const NodeId node = id(7);
  // Read before the show, because the number the show gives out is the value the counter held on
  // entry.
  const int16_t counter = exseq_counter();
  const int16_t sequence = exdisp_show(node, EXDISP_SHOW_EXECUTE);
  EXPECT_EQ(sequence, counter);
  // The number is kept twice, with the icon's data and in the object's trailer, and both have to
  // agree with the returned one.
  EXPECT_EQ(exdata_get_field(node, EXDATA_FIELD_SEQUENCE), sequence);
  const Shown s = shown(node);
  ASSERT_TRUE(s.exists);
  EXPECT_TRUE(same(s.bounds, {20, 30, 80, 70}));
  // Layer 0 without the on-top bit gives the background mode; the next test covers the two other
  // modes.
  EXPECT_EQ(s.mode, DRAWMODE_BACKGROUND);
  EXPECT_EQ(s.key, 0);
  EXPECT_EQ(s.sequence, sequence);
  EXPECT_EQ(s.in_display, 1);
  EXPECT_EQ(s.placed_by, node);
  EXPECT_EQ(s.proc, &exdisp_content_proc);
  exwind_update_screen();
  EXPECT_EQ(pixel(50, 50), win::RGB(255, 0, 0));
  // The point (10, 10) lies outside the picture's frame, which starts at (20, 30), so it keeps the
  // window's white.
  EXPECT_EQ(pixel(10, 10), win::RGB(255, 255, 255));
}

TEST_F(ExdispTest, TheIconsOptionsGiveDrawModeAndErasing) {
  display(7, 8, rect_picture({0, 0, 10, 10}, {0, 0, 10, 10}), kNoAutoErase, "2");
  display(8, 0, rect_picture({0, 0, 10, 10}, {0, 0, 10, 10}));
  // Icon 8 has no layer expression, so its direct mode can come only from this bit and not from a
  // positive layer.
  icon(8).common[kPlacement] = kOnTop;
  open_piece();
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  exdisp_show(id(8), EXDISP_SHOW_EXECUTE);
  const Shown a = shown(id(7)), b = shown(id(8));
  EXPECT_EQ(a.mode, DRAWMODE_BUFFERED);  // a positive layer
  EXPECT_EQ(a.key, 2);
  // The no-auto-erase option clears this mark; icon 8, without the option, keeps it at 1.
  EXPECT_EQ(a.in_display, 0);
  EXPECT_EQ(b.mode, DRAWMODE_DIRECT);
  EXPECT_EQ(b.in_display, 1);
}

TEST_F(ExdispTest, AnIconWithoutContentStillErasesPreviousContentsAndReportsToTheSyncClock) {
  display(7, 8, rect_picture({0, 0, 10, 10}, {0, 0, 10, 10}));
  // There is no picture to make an object of, yet the erase option still has to take effect.
  display(8, 0, {}, kErasePrevious);
  open_piece();
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  ASSERT_TRUE(shown(id(7)).exists);
  // The sync clock now waits for icon 8 to finish. With no object there is nothing that could
  // finish later, so the show itself has to report it, or the clock would go on waiting.
  experm_set_sync_trigger(2, id(8));
  // The answer 0 says that no object was made and no sequence number given; it does not mean that
  // the show did nothing.
  EXPECT_EQ(exdisp_show(id(8), EXDISP_SHOW_EXECUTE), 0);
  EXPECT_FALSE(shown(id(7)).exists);
  SessionInfo info{};
  experm_get_session_info(&info);
  EXPECT_EQ(info.sync_node, 0u);  // the finish was reported at once
}

TEST_F(ExdispTest, ErasingPreviousContentsKeepsWhatLiesAbove) {
  display(7, 8, rect_picture({0, 0, 10, 10}, {0, 0, 10, 10}), 0, "3");
  display(8, 9, rect_picture({0, 0, 10, 10}, {0, 0, 10, 10}), 0, "-1");
  // The erasing icon is at layer 1: icon 8 at -1 lies below and goes, while icon 7 at 3 lies above
  // and stays. Icon 7 was shown first, so the layer decides and not the order of showing.
  display(9, 0, rect_picture({0, 0, 10, 10}, {0, 0, 10, 10}), kErasePrevious, "1");
  open_piece();
  for (int16_t n : {7, 8, 9}) exdisp_show(id(n), EXDISP_SHOW_EXECUTE);
  EXPECT_TRUE(shown(id(7)).exists);
  EXPECT_FALSE(shown(id(8)).exists);
  EXPECT_TRUE(shown(id(9)).exists);
}

// --- Layers ----------------------------------------------------------------------------------

TEST_F(ExdispTest, LayersAreClampedAndAMovieIsNeverBelowOne) {
  pk::add_icon(piece_, 7, ND_DISPLAY, pk::kRootNode, 8);
  pk::add_icon(piece_, 8, ND_MOVIE, pk::kRootNode, 0);
  open_piece();
  struct Case {
    int16_t node;
    int32_t layer;
    int16_t clamped;
  };
  // Layers are stored in 16 bits, so a value out of range has to stop at the limit: cast plainly,
  // 40000 would become -25536 and move the object from the top to the bottom. For the movie, 0 and
  // -3 both rise to 1, and 4 passes unchanged.
  for (const Case& c : {Case{7, 0, 0}, Case{7, 40000, 32767}, Case{7, -40000, -32768},
                        Case{7, -5, -5}, Case{8, 0, 1}, Case{8, -3, 1}, Case{8, 4, 4}}) {
    EXPECT_EQ(exdisp_clamp_layer(id(c.node), c.layer), c.clamped) << c.node << " " << c.layer;
  }
}

TEST_F(ExdispTest, APendingLayerAppliesToOneShowOnly) {
  display(7, 0, rect_picture({0, 0, 10, 10}, {0, 0, 10, 10}), 0, "1");
  open_piece();
  // The pending 5 takes precedence over the icon's own layer expression, "1", for the next show of
  // this icon.
  exdisp_set_pending_layer(id(7), 5);
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  EXPECT_EQ(shown(id(7)).key, 5);
  // Both start at 1 so that the 0 read back must have been written by the call.
  NodeId pending = 1;
  int32_t layer = 1;
  exdisp_get_pending_layer(&pending, &layer);
  EXPECT_EQ(pending, 0u);
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  // With the pending layer used up, the expression counts again and the same object returns to
  // layer 1.
  EXPECT_EQ(shown(id(7)).key, 1);
}

TEST_F(ExdispTest, APendingLayerOnAShownIconGivesItsDrawMode) {
  display(7, 0, rect_picture({0, 0, 10, 10}, {0, 0, 10, 10}));
  open_piece();
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  EXPECT_EQ(shown(id(7)).mode, DRAWMODE_BACKGROUND);
  // The object already exists and has no transition, so this show takes the path that re-layers in
  // place. The draw mode has to be worked out again there too: layer 3 is positive and needs the
  // buffered mode, not the background mode it was made with.
  exdisp_set_pending_layer(id(7), 3);
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  const Shown s = shown(id(7));
  EXPECT_EQ(s.key, 3);
  EXPECT_EQ(s.mode, DRAWMODE_BUFFERED);
}

// --- Showing again ------------------------------------------------------------------------

TEST_F(ExdispTest, ShowingAgainWithoutTransitionReLayersInPlace) {
  display(7, 8, rect_picture({0, 0, 10, 10}, {0, 0, 10, 10}));
  display(8, 0, rect_picture({0, 0, 10, 10}, {0, 0, 10, 10}));
  open_piece();
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  exdisp_show(id(8), EXDISP_SHOW_EXECUTE);
  // The ids are taken before the second show, since the same id afterwards is the proof that the
  // object was moved in the list and not made again.
  const int32_t first = shown(id(7)).id, second = shown(id(8)).id;
  EXPECT_EQ(stack(), (std::vector<int32_t>{first, second}));
  const int16_t sequence = exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  // Equal layers: the shown one goes over its neighbour, keeping its id.
  EXPECT_EQ(stack(), (std::vector<int32_t>{second, first}));
  // Only the record's place and number change: the show gives the kept object a new sequence
  // number.
  EXPECT_EQ(shown(id(7)).sequence, sequence);
}

TEST_F(ExdispTest, ShowingAgainWithATransitionDrawsTheObjectAnew) {
  display(7, 0, rect_picture({0, 0, 10, 10}, {0, 0, 10, 10}));
  // A transition set in the icon rules out re-layering in place: the object is erased and made
  // again, so that there is a change to play.
  icon(7).common[kTransition] = 5;
  open_piece();
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  const int32_t first = shown(id(7)).id;
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  const Shown again = shown(id(7));
  ASSERT_TRUE(again.exists);
  // A new id means a new record. The old one may still be in the list, marked deleted, but
  // exobj_find passes over it.
  EXPECT_NE(again.id, first);
  EXPECT_EQ(exwind_get_transition_node(), id(7));
}

TEST_F(ExdispTest, ARedrawThatFailsLeavesTheIconWithoutANumber) {
  pk::PigWriter pig(pk::Order::little, {0, 0, 100, 20});
  pk::add_stored_text(pig, {0, 0, 100, 20}, pk::plain_text("One", {0, 0, 100, 20}));
  const pk::Bytes bytes = pig.bytes();
  display(7, 0, bytes);
  // The transition forces the second show to build the object from the picture again. Without it
  // the object would only be re-layered and the damaged bytes would never be read.
  icon(7).common[kTransition] = 5;
  open_piece();
  ASSERT_NE(exdisp_show(id(7), EXDISP_SHOW_EXECUTE), 0);
  // The stored text is damaged while the picture stays loaded: the redraw
  // erases the object and cannot make it again.
  const RecordId record = clib_content_record(id(7));
  // rm_load gives a pointer into the loaded record, and the record stays loaded until the release
  // below, so what is written here is what the next show reads.
  uint8_t* picture = rm_load(record);
  ASSERT_NE(picture, nullptr);
  // The offset below is counted in the bytes the writer made; this makes sure the loaded record
  // has the same layout before it is overwritten.
  ASSERT_EQ(std::memcmp(picture, bytes.data(), bytes.size()), 0);
  constexpr size_t kStoredText = 42 + 14;  // after the picture's head and the record's
  // Clears bytes 56 to 95, which is 42 for the picture's head, 14 for the record's, then 40 of the
  // stored text. The heads stay whole, so the failure comes from unpacking the text and not from a
  // bad header.
  std::fill(picture + kStoredText, picture + kStoredText + 40, 0);
  // An alert already shown would keep a further one from appearing, so the flag is cleared before
  // a failure is provoked.
  ex_flags.error_alert_shown = 0;
  EXPECT_EQ(exdisp_show(id(7), EXDISP_SHOW_EXECUTE), 0);
  // Released only after the show; given back earlier, the record could be dropped and read afresh
  // without the damage.
  rm_release(record, 0);
  EXPECT_FALSE(shown(id(7)).exists);
  // The old object was erased before the new one failed, so the icon's earlier number would name
  // an object that is gone. Compare the later test of a first show that fails, where the stored
  // number is left alone.
  EXPECT_EQ(exdata_get_field(id(7), EXDATA_FIELD_SEQUENCE), 0);
}

TEST_F(ExdispTest, ReusingTheSequenceNumberKeepsALiveOne) {
  display(7, 0, rect_picture({0, 0, 10, 10}, {0, 0, 10, 10}));
  open_piece();
  const int16_t first = exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  // The flag keeps the number while the object that carries it is alive; the plain show after it
  // takes a new one from the counter.
  EXPECT_EQ(exdisp_show(id(7), EXDISP_SHOW_REUSE_SEQUENCE), first);
  EXPECT_NE(exdisp_show(id(7), 0), first);
}

// --- Positions -----------------------------------------------------------------------------

TEST_F(ExdispTest, PositionsCentreTheObject) {
  // Kind 0 with x and y expressions; kind 1 with an offset item; kind 0
  // relative to another icon's object.
  display(7, 8, rect_picture({0, 0, 20, 10}, {0, 0, 20, 10}));
  // The expressions give the centre of the object, not its corner: 20 by 10 around (100, 50) is 90
  // to 110 across and 45 to 55 down.
  icon(7).expressions.push_back({.tag = EXDISP_ATTR_X, .source = "100"});
  icon(7).expressions.push_back({.tag = EXDISP_ATTR_Y, .source = "50"});
  display(8, 9, rect_picture({10, 10, 30, 20}, {10, 10, 30, 20}));
  icon(8).common[kPlacement] = 1 << 4;
  // The low word is the x offset and the high word the y offset, so this is 7 across and 5 down.
  // Kind 1 moves the picture from where it was drawn: {10, 10} becomes {17, 15}.
  icon(8).props.push_back({EXDISP_PROP_OFFSET, pk::prop_long(pk::Order::little, 0x00050007)});
  display(9, 0, rect_picture({0, 0, 4, 4}, {0, 0, 4, 4}));
  pk::Bytes relative = {7, 0, 0, 0, 3, 0, 0xFE, 0xFF};  // node 7, kind 0, +3, -2
  icon(9).props.push_back({EXDISP_PROP_RELATIVE, relative});
  open_piece();
  // The order matters: icon 9 is placed by the object of icon 7, which has to be on display by
  // then.
  for (int16_t n : {7, 8, 9}) exdisp_show(id(n), EXDISP_SHOW_EXECUTE);
  EXPECT_TRUE(same(shown(id(7)).bounds, {90, 45, 110, 55}));
  EXPECT_TRUE(same(shown(id(8)).bounds, {17, 15, 37, 25}));
  // Icon 7 is centred on (100, 50); 3 across and -2 down gives (103, 48), and the 4 by 4 picture
  // around that point begins at (101, 46).
  EXPECT_TRUE(same(shown(id(9)).bounds, {101, 46, 105, 50}));
}

// --- The content procedure ------------------------------------------------------------------

TEST_F(ExdispTest, HitTestsThePictureNotItsFrame) {
  display(7, 0, rect_picture({0, 0, 100, 100}, {40, 40, 60, 60}));
  open_piece();
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  // The presentation list stays locked from here to the dml_unlock at the end of the test, which
  // keeps the pointer good while messages are sent to the object.
  DisplayObject* o = exobj_find(EXOBJ_KIND_CONTENT, id(7));
  ASSERT_NE(o, nullptr);
  struct Case {
    int16_t x, y;
    int32_t answer;
  };
  // The probe reaches 2 pixels to every side of the point: the shape
  // [40, 60] (its edges counted in) is hit from 38 to 62.
  for (const Case& c :
       {Case{50, 50, -1}, Case{39, 50, -1}, Case{38, 50, -1}, Case{37, 50, 0}, Case{62, 50, -1},
        Case{63, 50, 0}, Case{50, 38, -1}, Case{50, 63, 0}, Case{10, 10, 0}, Case{150, 50, 0}}) {
    // A fresh message for each case, so that a null context after a miss is not left over from an
    // earlier hit.
    DomMessage m{};
    m.point = {c.x, c.y};
    EXPECT_EQ(dobj_send(o, DOM_HIT_TEST, &m), c.answer) << c.x << "," << c.y;
    // A hit also names the object in the message, and a miss must leave the field null. The point
    // (10, 10) shows the difference that counts: it is inside the frame but off the shape.
    EXPECT_EQ(m.context, c.answer ? o : nullptr);
  }
  dml_unlock(dobj_presentation_list());
}

TEST_F(ExdispTest, TheCursorQueryAnswersOnThePictureOnly) {
  display(7, 0, rect_picture({0, 0, 100, 100}, {40, 40, 60, 60}));
  open_piece();
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  DisplayObject* o = exobj_find(EXOBJ_KIND_CONTENT, id(7));
  ASSERT_NE(o, nullptr);
  struct Case {
    int16_t x, y, argument;
    int32_t answer, id, result;
  };
  // On the shape the query answers 1 and sets id and result to -1. In the frame's empty part,
  // outside the frame, or with an argument given, it answers 0 and leaves both fields at zero.
  for (const Case& c : {Case{50, 50, 0, 1, -1, -1}, Case{10, 10, 0, 0, 0, 0},
                        Case{150, 50, 0, 0, 0, 0}, Case{50, 50, 5, 0, 0, 0}}) {
    DomMessage m{};
    m.point = {c.x, c.y};
    m.argument = c.argument;  // nonzero: a specific object is asked for
    EXPECT_EQ(dobj_send(o, DOM_CURSOR_QUERY, &m), c.answer) << c.x << "," << c.argument;
    EXPECT_EQ(m.id, c.id) << c.x << "," << c.argument;
    EXPECT_EQ(m.result, c.result) << c.x << "," << c.argument;
  }
  dml_unlock(dobj_presentation_list());
}

TEST_F(ExdispTest, ShapesInTheBackgroundInkTakeThePresentationsBackground) {
  // Blue differs from both the red fill and the white window, so each of the three possible
  // sources of a pixel can be told apart.
  icon(pk::kRootNode)
      .props.push_back(
          {COLOR_PROP_BACKGROUND, pk::prop_long(pk::Order::little, win::RGB(0, 0, 255))});
  pk::PigWriter pig(pk::Order::little, {0, 0, 40, 20});
  pig.fill_on(true).fill_color(kRed).line_on(false).rect({0, 0, 20, 20});
  // Only the transfer mode changes; the red fill is still set. Blue at (30, 10) therefore shows
  // that this ink takes the presentation's background in place of the shape's own colour.
  pig.transfer_mode(GFX_INK_CALLER).rect({20, 0, 40, 20});
  display(7, 0, pig.bytes());
  open_piece();
  open_set_opened(1);  // the root's colours count
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  exwind_update_screen();
  EXPECT_EQ(pixel(10, 10), win::RGB(255, 0, 0));
  EXPECT_EQ(pixel(30, 10), win::RGB(0, 0, 255));
  // The tint is state shared by all picture drawing. Left at blue, it would colour the caller-ink
  // shapes of the next picture drawn.
  EXPECT_EQ(pig_get_tint_color(), win::RGB(255, 255, 255));  // put back after the drawing
}

TEST_F(ExdispTest, AnOpaquePictureReportsItselfOpaqueOnlyWhileItFillsItsFrame) {
  display(7, 0, rect_picture({0, 0, 10, 10}, {0, 0, 10, 10}), kOpaque);
  open_piece();
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  DisplayObject* o = exobj_find(EXOBJ_KIND_CONTENT, id(7));
  ASSERT_NE(o, nullptr);
  // The option alone is not enough: the 10 by 10 shape also has to cover the whole of the object's
  // bounds.
  EXPECT_EQ(dobj_send(o, DOM_IS_OPAQUE, nullptr), 1);
  // Widens the object in place, under the lock, from 10 to 30 across. The shape now leaves part of
  // it bare, and a display calling itself opaque would keep what lies behind from being drawn
  // there.
  o->bounds.right = 30;
  EXPECT_EQ(dobj_send(o, DOM_IS_OPAQUE, nullptr), 0);
  dml_unlock(dobj_presentation_list());
}

TEST_F(ExdispTest, TheMovedObjectDrawsAtItsNewPlace) {
  display(7, 0, rect_picture({0, 0, 20, 20}, {0, 0, 20, 20}));
  open_piece();
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  exwind_update_screen();
  DisplayObject* o = exobj_find(EXOBJ_KIND_CONTENT, id(7));
  ASSERT_NE(o, nullptr);
  // The old place has to be marked while the bounds still name it; after DOM_SET_BOUNDS the same
  // call would mark the new place and leave the red square standing at the old one.
  dobj_send(o, DOM_INVAL_ERASE, nullptr);
  DomMessage moved{};
  dobj_send(o, DOM_MOVED, &moved);
  DomMessage m{};
  m.rect = {100, 100, 120, 120};
  dobj_send(o, DOM_SET_BOUNDS, &m);
  // Sent after the bounds have changed, for the opposite reason: the area to draw is the new one.
  dobj_send(o, DOM_INVAL_DRAW, nullptr);
  const ExDispContentData c = exdisp_content_data(o);
  EXPECT_TRUE(same(c.frame, {100, 100, 120, 120}));
  EXPECT_TRUE(same(c.previous, {0, 0, 20, 20}));
  // The update works on this same list and drops erased records from it, so the lock held since
  // exobj_find is given back first and `o` is not used again.
  dml_unlock(dobj_presentation_list());
  exwind_update_screen();
  EXPECT_EQ(pixel(110, 110), win::RGB(255, 0, 0));
  EXPECT_EQ(pixel(10, 10), win::RGB(255, 255, 255));
}

TEST_F(ExdispTest, TheFrameAndItsTextsMoveTogether) {
  pk::PigWriter pig(pk::Order::little, {20, 20, 60, 40});
  pig.fill_on(true).fill_color(kRed).rect({20, 20, 60, 40});
  pk::add_stored_text(pig, {10, 40, 110, 60}, pk::plain_text("One", {10, 40, 110, 60}));
  display(7, 0, pig.bytes());
  open_piece();
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  DisplayObject* o = exobj_find(EXOBJ_KIND_CONTENT, id(7));
  ASSERT_NE(o, nullptr);
  // Returns a copy of the first nested object's bounds, so nothing points into the nested list
  // once it is unlocked. The caller must hold the presentation list's lock, as `o` belongs to it.
  auto text_bounds = [&] {
    DmList nested = dobj_group_list(o);
    dml_lock(&nested);
    const win::RECT b = reinterpret_cast<DisplayObject*>(dml_first(&nested))->bounds;
    dml_unlock(&nested);
    return b;
  };
  const win::RECT text = text_bounds();
  // The bounds grew left and up since the last move, as when a nested
  // object grows: a move of the bounds moves frame and texts alike.
  o->bounds.left = static_cast<int16_t>(o->bounds.left - 10);
  o->bounds.top = static_cast<int16_t>(o->bounds.top - 5);
  for (int step = 1; step <= 2; ++step) {  // twice, without a move between
    DomMessage m{};
    // Each step starts from the bounds as they are now. The frame and the text have to follow the
    // difference between old and new bounds; placing the frame at the new corner would shift it by
    // the 10 and 5 added above.
    m.rect = o->bounds;
    m.rect.left = static_cast<int16_t>(m.rect.left + 30);
    m.rect.right = static_cast<int16_t>(m.rect.right + 30);
    m.rect.top = static_cast<int16_t>(m.rect.top + 20);
    m.rect.bottom = static_cast<int16_t>(m.rect.bottom + 20);
    dobj_send(o, DOM_SET_BOUNDS, &m);
    // The shifts add up: after the second step the frame has moved by 60 and 40, from {20, 20, 60,
    // 40} to {80, 60, 120, 80}. Measuring from the place noted at the last DOM_MOVED would count
    // the first step twice.
    const int16_t dx = static_cast<int16_t>(30 * step), dy = static_cast<int16_t>(20 * step);
    EXPECT_TRUE(same(exdisp_content_data(o).frame,
                     {static_cast<int16_t>(20 + dx), static_cast<int16_t>(20 + dy),
                      static_cast<int16_t>(60 + dx), static_cast<int16_t>(40 + dy)}))
        << step;
    const win::RECT moved = text_bounds();
    EXPECT_EQ(moved.left - text.left, dx) << step;
    EXPECT_EQ(moved.top - text.top, dy) << step;
  }
  dml_unlock(dobj_presentation_list());
}

// --- The picture's objects -------------------------------------------------------------------

TEST_F(ExdispTest, TextsBecomeNestedTextObjectsInOrder) {
  pk::PigWriter pig(pk::Order::little, {0, 0, 100, 40});
  pig.fill_on(true).fill_color(kRed).rect({0, 0, 10, 10});
  // The text reaches beyond the frame to the right and below, so that the object's bounds must
  // grow past the picture's own frame to {0, 0, 200, 70}.
  pk::add_stored_text(pig, {10, 10, 200, 60}, pk::plain_text("One", {10, 10, 200, 60}));
  pk::add_stored_text(pig, {0, 50, 50, 70}, pk::plain_text("Two", {0, 50, 50, 70}));
  display(7, 0, pig.bytes());
  open_piece();
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  const Shown s = shown(id(7));
  EXPECT_EQ(s.nested, 2);
  // shown() has already given its lock back, so this takes the list's lock again for the rest of
  // the test.
  DisplayObject* o = exobj_find(EXOBJ_KIND_CONTENT, id(7));
  ASSERT_NE(o, nullptr);
  {
    // Right after the show: the bounds are the frame's union with the texts
    // as they were made (their records' rectangles); the show's screen
    // update has laid the texts out since, their bottoms following their
    // lines (of no height here: the piece has no text styles).
    DmList nested = dobj_group_list(o);
    dml_lock(&nested);
    std::vector<std::string> rects;
    for (uint8_t* r = dml_first(&nested); r; r = dml_next(r)) {
      const win::RECT b = reinterpret_cast<DisplayObject*>(r)->bounds;
      rects.push_back(std::to_string(b.left) + "," + std::to_string(b.top) + "," +
                      std::to_string(b.right) + "," + std::to_string(b.bottom));
    }
    dml_unlock(&nested);
    EXPECT_EQ(rects, (std::vector<std::string>{"10,10,200,10", "0,50,50,50"}));
    EXPECT_TRUE(same(o->bounds, {0, 0, 200, 70}));
  }
  // The bounds are the frame's union with the texts' once they were laid
  // out again.
  exdisp_update_embedded(o, id(7));
  // The list is a copy of the object's DmList, so it is fetched again after the update and not
  // carried over from the block above.
  DmList nested = dobj_group_list(o);
  dml_lock(&nested);
  std::vector<int16_t> numbers;
  // The expected bounds are built up from the frame, which is content data of its own and does not
  // grow with the texts.
  win::RECT all = exdisp_content_data(o).frame;
  for (uint8_t* r = dml_first(&nested); r; r = dml_next(r)) {
    auto* t = reinterpret_cast<DisplayObject*>(r);
    EXPECT_EQ(extext_is_text(t), 1);
    EXPECT_NE(textobj_editor(t), nullptr);
    EXPECT_EQ(extext_data(t).icon, id(7));
    numbers.push_back(extext_data(t).number);
    const win::RECT b = t->bounds;
    // An empty rectangle takes no part in the union. Counting the second text, at 50 down with no
    // height, would wrongly stretch the bottom from 40 to 50.
    if (b.left < b.right && b.top < b.bottom) {
      all = {std::min(all.left, b.left), std::min(all.top, b.top), std::max(all.right, b.right),
             std::max(all.bottom, b.bottom)};
    }
  }
  dml_unlock(&nested);
  // Only texts are numbered: the rectangle ahead of them in the picture uses up no number, so the
  // first text is 0.
  EXPECT_EQ(numbers, (std::vector<int16_t>{0, 1}));
  EXPECT_TRUE(same(o->bounds, all));
  EXPECT_TRUE(same(o->bounds, {0, 0, 100, 40}));  // empty texts add nothing
  dml_unlock(dobj_presentation_list());
}

// The characters of the first nested text of the icon's display.
std::string first_text(NodeId node) {
  // The result stays empty when the icon has no object, the display no nested object or the copy
  // no block, so a failed lookup shows up as a mismatch in the test and not as a crash.
  std::string out;
  DisplayObject* o = exobj_find(EXOBJ_KIND_CONTENT, node);
  if (!o) return out;
  DmList nested = dobj_group_list(o);
  if (dml_lock(&nested)) {
    if (uint8_t* r = dml_first(&nested)) {
      TextEdit* ed = textobj_editor(reinterpret_cast<DisplayObject*>(r));
      // The copy is a block of its own, freed by the owner at the end of the scope. Its length
      // comes from the editor, and no terminator is looked for.
      MemBlockOwner text(ed_copy_text(ed, 0, ed_text_length(ed)));
      if (text) out.assign(reinterpret_cast<const char*>(text.get()), ed_text_length(ed));
    }
    dml_unlock(&nested);
  }
  dml_unlock(dobj_presentation_list());
  return out;
}

TEST_F(ExdispTest, EmbeddedValuesAreShownAndRefreshed) {
  pk::add_variables(piece_, {{1, "x", {}}});
  pk::StoredText text = pk::plain_text("N=#", {0, 0, 200, 40});
  pk::Icon& icon = pk::add_icon(piece_, 7, ND_DISPLAY, pk::kRootNode, 8);
  // The expression stands for characters 2 up to 3 of "N=#", the "#". It is tied to `text` before
  // the text is packed into the picture below, so that the stored form carries it.
  const uint16_t embed = pk::add_embedded(icon, text, 2, 3, "x * 2");
  ASSERT_NE(embed, 0);
  pk::PigWriter pig(pk::Order::little, {0, 0, 200, 40});
  pk::add_stored_text(pig, {0, 0, 200, 40}, text);
  pk::add_display_picture(piece_, 7, pig.bytes());
  pk::add_calc_line(pk::add_icon(piece_, 8, ND_CALC, pk::kRootNode, 9), "x := 4");
  pk::add_calc_line(pk::add_icon(piece_, 9, ND_CALC, pk::kRootNode, 0), "x := 21");
  open_piece();
  // The stepper is not run here; the calculations are run by hand to set x at chosen moments. With
  // x at 4 the display starts as "N=8".
  exeval_run_attached_calc(id(8));
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  EXPECT_EQ(first_text(id(7)), "N=8");
  exeval_run_attached_calc(id(9));
  // Changing x alone does not touch the shown text; this call evaluates the embedded expressions
  // again, and 21 * 2 gives "N=42".
  exdisp_display_icon(id(7));
  EXPECT_EQ(first_text(id(7)), "N=42");
  // The trigger of the embedded expression shows its value alone.
  exeval_run_attached_calc(id(8));
  // The id from add_embedded picks out the one expression to show again; x is back at 4, so the
  // text returns to "N=8".
  exdisp_trigger(id(7), 0, embed);
  EXPECT_EQ(first_text(id(7)), "N=8");
}

TEST_F(ExdispTest, DisplayIconWithNothingChangedMarksNothingToDraw) {
  pk::add_variables(piece_, {{1, "x", {}}});
  pk::StoredText text = pk::plain_text("N=#", {0, 0, 200, 40});
  pk::Icon& icon = pk::add_icon(piece_, 7, ND_DISPLAY, pk::kRootNode, 0);
  ASSERT_NE(pk::add_embedded(icon, text, 2, 3, "x"), 0);
  pk::PigWriter pig(pk::Order::little, {0, 0, 200, 40});
  pk::add_stored_text(pig, {0, 0, 200, 40}, text);
  pk::add_display_picture(piece_, 7, pig.bytes());
  open_piece();
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  // Has the show's own drawing done first. Otherwise marks left by the show could not be told from
  // marks made by exdisp_display_icon.
  exwind_update_screen();
  // The texts' layouts mark what changed: here nothing, so the display is
  // neither uncovered nor drawn again.
  exdisp_display_icon(id(7));
  DisplayObject* o = exobj_find(EXOBJ_KIND_CONTENT, id(7));
  ASSERT_NE(o, nullptr);
  // Both marks have to be zero: erase would uncover what lies behind the display, redraw would
  // draw the same text once more.
  EXPECT_EQ(o->erase, 0u);
  EXPECT_EQ(o->redraw, 0u);
  dml_unlock(dobj_presentation_list());
}

// What DOM_SAVE_STATE wrote, by tag, handed back by DOM_RESTORE_STATE.
std::map<int32_t, std::vector<uint8_t>> saved_states;
void keep_state(MemBlockRef block, int32_t tag, void*) {
  // Copies the bytes, since the block belongs to the sender; its size comes from the block itself,
  // as no length is passed.
  saved_states[tag].assign(block, block + mem_size(block));
}
MemBlockRef give_state(int32_t tag, void*) {
  auto it = saved_states.find(tag);
  if (it == saved_states.end()) return nullptr;
  // Makes a new block at each call, so the kept bytes stay as they were. A tag that was never
  // saved gives null above.
  return mem_dup_bytes(it->second.data(), static_cast<int32_t>(it->second.size()));
}

TEST_F(ExdispTest, TextsComeBackWithTheDisplaysSavedState) {
  pk::PigWriter pig(pk::Order::little, {0, 0, 200, 40});
  pk::add_stored_text(pig, {0, 0, 200, 40}, pk::plain_text("Kept", {0, 0, 200, 40}));
  display(7, 0, pig.bytes());
  open_piece();
  exdisp_show(id(7), EXDISP_SHOW_EXECUTE);
  DisplayObject* o = exobj_find(EXOBJ_KIND_CONTENT, id(7));
  ASSERT_NE(o, nullptr);
  // The map is global and the callbacks get no context here, so whatever an earlier use left has
  // to be cleared by hand.
  saved_states.clear();
  DomMessage save{};
  save.state_writer = keep_state;
  dobj_send(o, DOM_SAVE_STATE, &save);
  EXPECT_EQ(save.argument, 0);
  EXPECT_EQ(saved_states.count(EXTEXT_STATE_TAG), 1u);
  // The nested list's saved form: the text's record with its class as an
  // index, no editor, the engine's fields and trailer as little-endian words.
  ASSERT_EQ(saved_states.count(1), 1u);
  DmList saved{};
  // Puts a list head around a copy of the saved bytes so that the ordinary list calls can walk
  // them. `used` has to be set by hand, as it tells the walk where the records end.
  saved.block = mem_dup_bytes(saved_states[1].data(), static_cast<int32_t>(saved_states[1].size()));
  saved.used = static_cast<int32_t>(saved_states[1].size());
  ASSERT_NE(dml_lock(&saved), nullptr);
  const uint8_t* t = dml_first(&saved);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(le16_get(t), EXTEXT_RECORD_SIZE);
  // A procedure's address means nothing to another run of the program, so the saved record holds
  // the number of its class in that place.
  EXPECT_EQ(le32_get(t + DML_PROC_OFFSET), static_cast<uint32_t>(DOBJ_KIND_TEXT));
  // These eight bytes hold the editor in a live text. The saved form clears them, because the text
  // itself is kept under its own tag.
  EXPECT_EQ(std::vector<uint8_t>(t + TEXTOBJ_DATA_OFFSET, t + TEXTOBJ_DATA_OFFSET + 8),
            std::vector<uint8_t>(8, 0));
  EXPECT_EQ(le32_get(t + EXTEXT_DATA_OFFSET), id(7));
  EXPECT_EQ(le16_get(t + EXTEXT_DATA_OFFSET + 4), 0);  // the text's number
  EXPECT_EQ(le32_get(t + EXTEXT_TRAILER_OFFSET + EXOBJ_TR_NODE), id(7));
  EXPECT_EQ(le16_get(t + EXTEXT_TRAILER_OFFSET + EXOBJ_TR_KIND), 0);
  dml_unlock(&saved);
  dml_free(&saved);
  DomMessage restore{};
  restore.state_reader = give_state;
  dobj_send(o, DOM_RESTORE_STATE, &restore);
  dml_unlock(dobj_presentation_list());
  // The characters can be read through an editor again, so the restore has rebuilt the one that
  // the saved record leaves out.
  EXPECT_EQ(first_text(id(7)), "Kept");
}

TEST_F(ExdispTest, AShortObjectRecordIsAnErrorAndNoObjectStays) {
  // A text record of 12 bytes and an OLE record of 10 (shorter than their
  // head) and a media record of 30, each after a shape; the record's length
  // field says so.
  struct Short {
    uint16_t opcode;
    uint32_t length;
  };
  const std::vector<Short> records = {{PIG_TEXT, 12}, {PIG_OLE_OBJECT, 10}, {PIG_MEDIA_OBJECT, 30}};
  int16_t number = 7;
  for (const Short& r : records) {
    pk::PigWriter pig(pk::Order::little, {0, 0, 10, 10});
    pig.rect({0, 0, 10, 10});
    pk::Bytes bytes = pig.bytes();
    // The appended record starts at the picture's old end, so this is taken before the resize.
    const size_t at = bytes.size();
    bytes.resize(at + r.length, 0);
    bytes[at] = static_cast<uint8_t>(r.opcode);
    bytes[at + 1] = static_cast<uint8_t>(r.opcode >> 8);
    // The lengths are all below 256, so one byte is enough; the higher bytes are already zero from
    // the resize.
    bytes[at + 2] = static_cast<uint8_t>(r.length);
    // The header's record count and size take the record in.
    bytes[14] = static_cast<uint8_t>(bytes[14] + 1);
    // Bytes 18 to 21 hold the picture's size, low byte first. It is brought up to date so that the
    // short record is the one thing wrong with the picture.
    const auto size = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) bytes[18 + i] = static_cast<uint8_t>(size >> (8 * i));
    // Chains the icons as 7, 8, 9 and ends the chain with 0 at the last.
    display(number, number < 9 ? static_cast<int16_t>(number + 1) : 0, bytes);
    ++number;
  }
  open_piece();
  for (int16_t n : {7, 8, 9}) {
    ex_flags.error_alert_shown = 0;  // each alert shows
    // Calls exdisp_create and not the show, and catches the alert as trace text, so that the
    // message can be checked along with the answer 0.
    const std::string alert = pgn_test::traced(
        "alert", [&] { EXPECT_EQ(exdisp_create(EXOBJ_KIND_CONTENT, id(n)), 0) << n; });
    EXPECT_NE(alert.find("file is damaged"), std::string::npos) << n << " " << alert;
    EXPECT_FALSE(shown(id(n)).exists) << n;
  }
  EXPECT_EQ(stack(), std::vector<int32_t>{});
}

TEST_F(ExdispTest, APictureWhoseLastShapePassesItsEndIsDamaged) {
  pk::Bytes bytes = rect_picture({0, 0, 10, 10}, {0, 0, 10, 10});
  bytes.resize(bytes.size() - 4);  // the rectangle's last words cut off
  const auto size = static_cast<uint32_t>(bytes.size());
  // The header's size is made to fit the shortened bytes, while the rectangle's own record still
  // claims its full length. The damage is thus found at the record, which runs past the end.
  for (int i = 0; i < 4; ++i) bytes[18 + i] = static_cast<uint8_t>(size >> (8 * i));
  display(7, 0, bytes);
  open_piece();
  const std::string alert =
      pgn_test::traced("alert", [&] { EXPECT_EQ(exdisp_create(EXOBJ_KIND_CONTENT, id(7)), 0); });
  EXPECT_NE(alert.find("following error has occurred: file is damaged or not a Pedagon file."),
            std::string::npos)
      << alert;
  EXPECT_FALSE(shown(id(7)).exists);
}

TEST_F(ExdispTest, OleAndMediaObjectsAreSkipped) {
  // Both payloads are longer than the short records of the test above, so these are well-formed
  // objects: they are passed over without an error, and the picture around them still shows.
  pk::PigWriter pig(pk::Order::little, {0, 0, 10, 10});
  pig.rect({0, 0, 10, 10})
      .ole_object({0, 0, 5, 5}, pk::Bytes(20, 0))
      .media_object({0, 0, 5, 5}, pk::Bytes(60, 0));
  display(7, 0, pig.bytes());
  open_piece();
  EXPECT_NE(exdisp_show(id(7), EXDISP_SHOW_EXECUTE), 0);
  EXPECT_EQ(shown(id(7)).nested, 0);
}

// A picture record of `length` bytes (zeros past its opcode and length)
// appended to the picture, the header's count and size taking it in.
void append_record(pk::Bytes* bytes, uint16_t opcode, uint32_t length) {
  const size_t at = bytes->size();
  // The added bytes are zero, which fills the record past its opcode and length. Byte 14, the
  // record count, is stepped below without a carry, so the picture must hold fewer than 255
  // records.
  bytes->resize(at + length, 0);
  for (int i = 0; i < 2; ++i) (*bytes)[at + i] = static_cast<uint8_t>(opcode >> (8 * i));
  for (int i = 0; i < 4; ++i) (*bytes)[at + 2 + i] = static_cast<uint8_t>(length >> (8 * i));
  (*bytes)[14] = static_cast<uint8_t>((*bytes)[14] + 1);
  const auto size = static_cast<uint32_t>(bytes->size());
  for (int i = 0; i < 4; ++i) (*bytes)[18 + i] = static_cast<uint8_t>(size >> (8 * i));
}

TEST_F(ExdispTest, ADamagedTextAfterAGoodOneStopsTheShowAndNothingStays) {
  // A good text, then a stored text that does not unpack (icon 7) or a text
  // record shorter than its head (icon 8).
  pk::PigWriter damaged(pk::Order::little, {0, 0, 100, 40});
  pk::add_stored_text(damaged, {0, 0, 100, 20}, pk::plain_text("One", {0, 0, 100, 20}));
  // A record of proper length whose stored text is 40 zero bytes: it gets past the length check
  // and fails only when it is unpacked. Icon 8 below fails at the length check instead.
  damaged.text({0, 20, 100, 40}, pk::Bytes(40, 0));
  display(7, 8, damaged.bytes());
  pk::PigWriter shorter(pk::Order::little, {0, 0, 100, 40});
  pk::add_stored_text(shorter, {0, 0, 100, 20}, pk::plain_text("One", {0, 0, 100, 20}));
  pk::Bytes short_bytes = shorter.bytes();
  append_record(&short_bytes, PIG_TEXT, 12);
  display(8, 0, short_bytes);
  icon(7).title = icon(8).title = "Broken";
  open_piece();
  // Alert 45, the icon's error alert.
  const std::string alert =
      "alert: box \"Pedagon\": Unable to display icon \"Broken\" because the following error "
      "has occurred: file is damaged or not a Pedagon file.  Other objects may also fail to "
      "appear.  Records of this session will not be saved.\nalert: button 1\n";
  for (const int16_t n : {7, 8}) {
    const NodeId node = id(n);
    // A number is planted so that the check after the failure can tell "left alone" from "set to
    // zero".
    exdata_set_field(node, EXDATA_FIELD_SEQUENCE, 3);  // the number of an earlier show
    ex_flags.error_alert_shown = 0;
    const std::string lines = pgn_test::traced(
        "alert,display", [&] { EXPECT_EQ(exdisp_show(node, EXDISP_SHOW_EXECUTE), 0) << n; });
    // The display's record and its text's (the next id), made and erased.
    const int32_t made = std::atoi(lines.c_str() + std::strlen("display: add "));
    // The failed show of icon 7 still uses up a number: icon 7 is created with 1 and icon 8 with
    // 2, which is n - 6.
    const std::string name = "1:" + std::to_string(n), seq = std::to_string(n - 6);
    // The order matters: the display is added at its frame and then erased again, its text with
    // the next id going before it, and the alert comes last. No half-built object is on display
    // while the alert box is up.
    EXPECT_EQ(lines, "display: add " + std::to_string(made) + " display 0,0,100,40\n" +
                         "display: create " + name + " kind 0 key 0 seq " + seq +
                         " (0,0,100,40)\ndisplay: erase " + name + " kind 0\ndisplay: erase " +
                         std::to_string(made + 1) + "\ndisplay: erase " + std::to_string(made) +
                         "\n" + alert)
        << n;
    // No earlier object was erased by this show, so the icon's number is kept, unlike after a
    // failed redraw.
    EXPECT_EQ(exdata_get_field(node, EXDATA_FIELD_SEQUENCE), 3) << n;
    EXPECT_FALSE(shown(node).exists) << n;
    // The half-built display goes with the next update, its text with it.
    exwind_update_screen();
    EXPECT_EQ(records(), 0) << n;
  }
}

// --- The drawing-function object -------------------------------------------------------------

TEST_F(ExdispTest, TheDrawingObjectIsMadeOnceAtKeyZero) {
  pk::add_icon(piece_, 7, ND_CALC, pk::kRootNode, 0);
  open_piece();
  // Like exobj_find, this comes back with the presentation list locked, both when it makes the
  // object and when it finds it.
  DisplayObject* o = exfcnpic_get_object(id(7), DRAWMODE_BUFFERED);
  ASSERT_NE(o, nullptr);
  const int32_t first = o->id;
  EXPECT_EQ(exobj_kind(o), EXOBJ_KIND_DRAWING);
  EXPECT_EQ(exobj_key(o), 0);
  EXPECT_EQ(o->flags & DOBJ_DRAWMODE_MASK, DRAWMODE_BUFFERED);
  EXPECT_EQ(exobj_real_proc(o), &exfcnpic_proc);
  dml_unlock(dobj_presentation_list());
  // The other draw mode does not lead to a second object: an icon has one drawing object, and the
  // same id comes back.
  o = exfcnpic_get_object(id(7), DRAWMODE_BACKGROUND);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->id, first);
  dml_unlock(dobj_presentation_list());
}

// A drawing's shape that is hit inside its bounds and notes the codes it gets.
std::vector<std::pair<int32_t, int16_t>> shape_codes;
int32_t shape_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  // Answers before anything is noted, so that hit tests do not appear in shape_codes.
  if (code == DOM_HIT_TEST) return m && win::PtInRect(&object->bounds, m->point) ? 1 : 0;
  if (code == DOM_MOUSE_DOWN || code == DOM_MOUSE_TRACK || code == DOM_SUSPEND_MEDIA) {
    // The left edge serves as the shape's name: 0, 10 and 50 are all different in the test below.
    shape_codes.emplace_back(object->bounds.left, code);
    // Any answer other than 0 or 1 would do; 5 can be recognised when the drawing object passes it
    // on.
    return code == DOM_MOUSE_DOWN ? 5 : 0;
  }
  return dobj_default_proc(object, code, m);
}

TEST_F(ExdispTest, TheDrawingObjectGivesTheMouseToItsTopmostHitShape) {
  pk::add_icon(piece_, 7, ND_CALC, pk::kRootNode, 0);
  open_piece();
  DisplayObject* o = exfcnpic_get_object(id(7), DRAWMODE_BACKGROUND);
  ASSERT_NE(o, nullptr);
  DmList nested = dobj_group_list(o);
  for (int16_t left : {0, 10, 50}) {  // the second over the first, the third apart
    DisplayObject shape{};
    // A list record starts with its own length, which the list needs to step from one record to
    // the next.
    shape.length = sizeof shape;
    shape.proc = shape_proc;
    shape.flags = DRAWMODE_BACKGROUND | DOBJ_VISIBLE;
    shape.bounds = {left, 0, static_cast<int16_t>(left + 20), 20};
    ASSERT_NE(dml_add(&nested, &shape), 0);
  }
  // dml_add worked on a copy of the list's head, so the head is written back; without this the
  // object would not see the three shapes.
  dobj_group_set_list(o, nested);
  shape_codes.clear();
  DomMessage down{};
  // The point lies in the first shape, 0 to 20, and in the second, 10 to 30. The second was added
  // later, so it is on top and takes the mouse.
  down.point = {15, 5};
  EXPECT_EQ(dobj_send(o, DOM_MOUSE_DOWN, &down), 5);
  DomMessage track{};
  // Outside the second shape, and outside the third as well, since PtInRect leaves out the right
  // edge at 70. Tracking still goes to the shape that took the button.
  track.point = {70, 5};
  dobj_send(o, DOM_MOUSE_TRACK, &track);
  // Has no point to aim by and goes to every shape, from the topmost down: 50, 10, 0.
  dobj_send(o, DOM_SUSPEND_MEDIA, nullptr);
  DomMessage miss{};
  miss.point = {100, 100};
  EXPECT_EQ(dobj_send(o, DOM_MOUSE_DOWN, &miss), 0);
  // The press that missed has also ended the second shape's hold on the mouse, so this adds
  // nothing to the expected codes.
  dobj_send(o, DOM_MOUSE_TRACK, &track);  // no shape took the mouse
  const std::vector<std::pair<int32_t, int16_t>> expected = {{10, DOM_MOUSE_DOWN},
                                                             {10, DOM_MOUSE_TRACK},
                                                             {50, DOM_SUSPEND_MEDIA},
                                                             {10, DOM_SUSPEND_MEDIA},
                                                             {0, DOM_SUSPEND_MEDIA}};
  EXPECT_EQ(shape_codes, expected);
  dml_unlock(dobj_presentation_list());
}

// --- The handler ----------------------------------------------------------------------------

TEST_F(ExdispTest, TheStepperShowsADisplayIcon) {
  display(7, 0, rect_picture({0, 0, 10, 10}, {0, 0, 10, 10}));
  open_piece();
  // The stepper goes through the flow from the root and reaches the icon's handler by itself;
  // exdisp_show is not called from the test.
  run();
  EXPECT_TRUE(shown(id(7)).exists);
}

}  // namespace
