// Engine objects: stacking by key at creation and when re-layered, the
// erasing rules (previous contents, sequence ranges), the hit test's passes,
// the mouse-over flag, the walk, the base procedure's hooks, the draw-mode
// default, the class table, saving and loading records, and the display
// channel's engine lines.
#include "engine/exobj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/mem/bytes.h"
#include "display/screen.h"
#include "engine/exdata.h"
#include "engine/exkernel.h"
#include "engine/exseq.h"
#include "engine_fixture.h"
#include "tests/engine/presentation_fixture.h"
#include "tests/support/traced.h"
#include "tools/piecekit/displays.h"
#include "tools/piecekit/piecekit_expr.h"

namespace {

using pgn_test::EngineTest;

// One past the last icon number, so the piece has user icons 7 to 11 and a node id built from 12
// itself lies beyond the piece. The load test relies on that for its unsound node.
constexpr int16_t kIcons = 12;       // the piece's icons 7-11
constexpr int16_t kErasingIcon = 8;  // erases previous contents
// The layers (attribute 1044) of the root and of icons 7, 9 and 10.
constexpr const char* kRootLayer = "9";
// Indexed by icon number minus the first user number: 7 gets "5", 8 gets no layer expression, 9
// gets "-2" and 10 gets "4". Icon 11 falls past the end of the array, which SetUp guards against.
constexpr const char* kIconLayers[] = {"5", nullptr, "-2", "4"};

// What the test class saw and answers.
std::vector<std::pair<int16_t, int16_t>> seen;  // (icon number, code)
// Filled by a test before it calls the hit test. An icon missing from the set answers 0, so the
// search goes on to the next candidate.
std::set<int16_t> hitting;                      // icon numbers that answer a hit
// The answer to DOM_IS_OPAQUE. It decides whether an object moved to a lower draw mode is
// invalidated by drawing (1) or by erasing (0).
int32_t opaque = 0;

// Stands in the class table as the objects' real procedure. It notes a message before answering
// it, so `seen` holds the order in which the engine asked. The two questions are answered from the
// test's variables, and the rest goes to the default procedure so that invalidation and draw-mode
// changes still take effect.
int32_t test_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  const int16_t number = nd_id_node(exobj_node(object));
  seen.emplace_back(number, code);
  if (code == DOM_HIT_TEST) return hitting.count(number) ? 1 : 0;
  if (code == DOM_IS_OPAQUE) return opaque;
  return dobj_default_proc(object, code, message);
}

// World 1 is the world SetUp opens the piece in. A node id made with another world number counts
// as foreign when a record is loaded.
NodeId icon(int16_t number) { return nd_make_id(1, number); }

// The hooks' calls, as text.
std::vector<std::string> hook_calls;
// The number comes from the hook's own argument, which runs opposite to the message: DOM_FREEZE
// with argument 0 arrives here as frozen 1, and argument 1 as frozen 0.
void note_freeze(DisplayObject* object, int16_t frozen) {
  hook_calls.push_back("freeze " + std::to_string(nd_id_node(exobj_node(object))) + " " +
                       std::to_string(frozen));
}
void note_stop(DisplayObject* object) {
  hook_calls.push_back("stop " + std::to_string(nd_id_node(exobj_node(object))));
}
// The text puts the icon before the kind, the reverse of the parameters: "zoom 7 0" is icon 7,
// kind 0.
void note_zoom(int16_t kind, NodeId node) {
  hook_calls.push_back("zoom " + std::to_string(nd_id_node(node)) + " " + std::to_string(kind));
}
void note_media() { hook_calls.push_back("media"); }

// Gives each test a window, an open piece with five display icons, empty hooks and a class slot of
// its own. Hooks and class table outlive a single test, so what SetUp replaces is kept in the
// fields below and put back by TearDown.
class ExobjTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    window_ = test_window_.open("ExobjTest");
    ASSERT_NE(window_, 0u);
    engine_objects_start(window_, ScreenWindow::now, ObjectKeeper::none);
    seen.clear();
    hitting.clear();
    hook_calls.clear();
    opaque = 0;
    // Both sets must be read before the empty ones are installed, or TearDown would restore the
    // empty ones.
    saved_display_hooks_ = exobj_get_display_hooks();
    saved_motion_hooks_ = exobj_get_motion_hooks();
    exobj_set_display_hooks(ExobjDisplayHooks{});
    exobj_set_motion_hooks(ExobjMotionHooks{});
    saved_class_ = exobj_index_to_class(EXOBJ_CLASS_FRAME_BUTTON);
    // exobj_create refuses a procedure the class table does not know, so the test class borrows
    // this slot. Its index is 4, the number the trailer checks expect.
    exobj_register_class(EXOBJ_CLASS_FRAME_BUTTON, test_proc, "test");

    pk::Piece p;
    p.node_count = kIcons;
    // The root map holds layer 9, which a kind-1 object of a child icon takes in place of the
    // child's own layer.
    pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, pk::kFirstUserNode, "Lesson")
        .expressions.push_back({.tag = pk::kLayerItem, .source = kRootLayer});
    // Links the icons as siblings under the root: 7 points to 8, 8 to 9 and so on, and icon 11
    // ends the chain with 0.
    for (int16_t n = pk::kFirstUserNode; n < kIcons; ++n) {
      pk::Icon& i = pk::add_icon(p, n, ND_DISPLAY, pk::kRootNode, n + 1 < kIcons ? n + 1 : 0);
      // Sets the bit that makes creating this icon's content object erase what was displayed
      // before. The other icons leave it clear, so their creation erases nothing.
      if (n == kErasingIcon) i.common[3] = 0x01;
      const size_t at = static_cast<size_t>(n - pk::kFirstUserNode);
      if (at < std::size(kIconLayers) && kIconLayers[at]) {
        i.expressions.push_back({.tag = pk::kLayerItem, .source = kIconLayers[at]});
      }
    }
    pk::DescriptionError error;
    // The layer sources are text until this step, so it has to come before the piece is written
    // out. A bad expression stops the test here with its message.
    ASSERT_TRUE(pk::compile_expressions(p, &error)) << error.message;
    put("OBJ.Q4R", pk::write_piece(p));
    ASSERT_EQ(open_world("OBJ.Q4R", 1), 0);
    open_current_piece.world = 1;
  }
  // Objects are destroyed first, while their class, the hooks and the window still exist. The
  // tables, the screen and the piece are put back or closed after that.
  void TearDown() override {
    dobj_broadcast(dobj_presentation_list(), 0, DOM_DESTROY, nullptr);
    dobj_reset();
    exobj_reset();
    // An empty slot reads back as dobj_default_proc, so that answer is turned into nullptr to
    // leave the slot empty again.
    exobj_register_class(EXOBJ_CLASS_FRAME_BUTTON,
                         saved_class_ == dobj_default_proc ? nullptr : saved_class_, nullptr);
    exobj_set_display_hooks(saved_display_hooks_);
    exobj_set_motion_hooks(saved_motion_hooks_);
    screen_reset();
    test_window_.close();
    close_piece_world();
    EngineTest::TearDown();
  }

  // Creates the icon's object of `kind` stacked by `key`.
  static int32_t create(int16_t number, int32_t key, uint16_t mode = DRAWMODE_BUFFERED,
                        uint16_t record_flags = 0, int16_t kind = EXOBJ_KIND_CONTENT) {
    // The length covers the bare record. Creation appends the trailer and raises the stored length
    // by EXOBJ_TRAILER_SIZE. The bounds are 20 wide and 40 high, with their centre at (20,40).
    DisplayObject r{};
    r.length = sizeof r;
    r.flags = record_flags;
    r.bounds = win::RECT{.left = 10, .top = 20, .right = 30, .bottom = 60};
    return exobj_create(&r, test_proc, kind, icon(number), mode, key);
  }

  // The icon numbers of the live engine objects, bottom first.
  static std::vector<int16_t> order() {
    std::vector<int16_t> out;
    DmList* list = dobj_presentation_list();
    // Holds the list while raw record pointers are followed from one record to the next. The
    // matching unlock has to run before returning, since tests expect a lock count of 0.
    dml_lock(list);
    for (uint8_t* r = dml_first(list); r; r = dml_next(r)) {
      const auto* o = reinterpret_cast<const DisplayObject*>(r);
      // An erased object stays in the list, marked deleted, until it is purged, so it has to be
      // skipped here. Plain display objects without an engine trailer are skipped too, as they
      // have no icon number.
      if (exobj_is_engine(o) && !(o->flags & DOBJ_DELETED)) {
        out.push_back(nd_id_node(exobj_node(o)));
      }
    }
    dml_unlock(list);
    return out;
  }

  // Runs `f` on the icon's kind-0 object, the list unlocked afterwards.
  template <typename F>
  static void with(int16_t number, F f, int16_t kind = EXOBJ_KIND_CONTENT) {
    // A successful find returns with the list locked, which is why the unlock follows the
    // callback. When nothing is found the list is already unlocked, so leaving early at the
    // assertion needs no unlock. That assertion ends this helper, not the calling test.
    DisplayObject* o = exobj_find(kind, icon(number));
    ASSERT_NE(o, nullptr) << number;
    f(o);
    dml_unlock(dobj_presentation_list());
  }

  ExobjDisplayHooks saved_display_hooks_{};
  ExobjMotionHooks saved_motion_hooks_{};
  DisplayObjectProc saved_class_ = nullptr;
  TestWindow test_window_;
  win::HWND window_ = 0;
};

// --- Creating by key ----------------------------------------------------------------

TEST_F(ExobjTest, CreationStacksByKey) {
  struct Case {
    const char* what;
    std::vector<std::pair<int16_t, int32_t>> creations;  // (icon, key) in order
    std::vector<int16_t> expected;                       // bottom first
  };
  // For keys 5, 1, 3 on icons 7, 8, 9 the order becomes 8, 9, 7. The top key is smaller than
  // 0x20000000 yet still goes above it, because it means "append" and is not compared. With the
  // greatest key, a search for key + 1 would wrap to a negative number and put icon 8 below icon
  // 7.
  const Case cases[] = {
      {"equal keys: the later above", {{7, 2}, {8, 2}, {9, 2}}, {7, 8, 9}},
      {"a lower key goes below", {{7, 5}, {8, 1}, {9, 3}}, {8, 9, 7}},
      {"negative keys", {{7, 0}, {8, -1}, {9, -40000}}, {9, 8, 7}},
      {"the top key is appended above higher keys",
       {{7, 0x20000000}, {8, EXOBJ_KEY_TOP}, {9, 3}},
       {9, 7, 8}},
      {"the greatest key twice: no wrap", {{7, 0x7FFFFFFF}, {8, 0x7FFFFFFF}, {9, 0}}, {9, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto [number, key] : c.creations) EXPECT_NE(create(number, key), 0);
    EXPECT_EQ(order(), c.expected);
    // The next case reuses the same icons, and creation refuses a kind and icon that already
    // exist, so the list has to be emptied first.
    dobj_broadcast(dobj_presentation_list(), 0, DOM_DESTROY, nullptr);
    dobj_reset();
  }
}

TEST_F(ExobjTest, CreationWritesTheTrailerAndRefusesAnExistingName) {
  // The icon has a number of its own: the trailer still starts at 0.
  exdata_set_field(icon(7), EXDATA_FIELD_SEQUENCE, 5);
  // Confirms the icon really carries 5; otherwise the trailer's 0 further down would prove
  // nothing.
  ASSERT_EQ(exseq_get_node_seq(icon(7)), 5);
  DisplayObject given{};
  given.length = sizeof given;
  // No draw mode is given here or in the call, so the background default is put to the test, and
  // the mouse-over bit must survive beside it.
  given.flags = DOBJ_MOUSE_OVER;
  given.bounds = win::RECT{.left = 10, .top = 20, .right = 30, .bottom = 60};
  // Made-up list handles. Creation must not take them over, since the new object would then free
  // or draw through lists it does not own.
  given.erase = 5;
  given.spare = 6;
  const int32_t id = exobj_create(&given, test_proc, EXOBJ_KIND_CONTENT, icon(7), 0, -3);
  ASSERT_NE(id, 0);
  // Creation sends the class procedure exactly one message, the invalidation that gets the new
  // object drawn.
  EXPECT_EQ(seen, (std::vector<std::pair<int16_t, int16_t>>{{7, DOM_INVAL_DRAW}}));
  // An object's name is its kind together with its icon. The same pair is refused with 0, whatever
  // the key, while the clock kind of icon 7 is accepted a few lines down.
  EXPECT_EQ(create(7, 5), 0);
  EXPECT_EQ(exobj_create(nullptr, test_proc, 0, icon(9), 0, 0), 0);
  DisplayObject r{};
  r.length = sizeof r;
  EXPECT_EQ(exobj_create(&r, test_proc, 0, 0, 0, 0), 0);        // node 0
  EXPECT_NE(create(7, 5, DRAWMODE_DIRECT, 0, EXOBJ_CLOCK), 0);  // another kind of the icon
  with(7, [&](DisplayObject* o) {
    EXPECT_EQ(int32_t{o->id}, id);
    EXPECT_EQ(o->length, static_cast<int16_t>(sizeof(DisplayObject) + EXOBJ_TRAILER_SIZE));
    const DisplayObjectProc proc = o->proc;  // a packed field: read by copy
    EXPECT_EQ(proc, &exobj_base_proc);
    // The record's own procedure slot holds the engine's base procedure, and the class procedure
    // is found through the trailer's class index. Both lookups have to agree.
    EXPECT_EQ(exobj_real_proc(o), &test_proc);
    EXPECT_EQ(dobj_real_proc(o), &test_proc);
    // Display flags 0 count as the background mode; every object is visible.
    EXPECT_EQ(o->flags, DOBJ_MOUSE_OVER | DOBJ_VISIBLE | DRAWMODE_BACKGROUND);
    // The trailer is read byte by byte as little-endian fields, so nothing here depends on its
    // alignment within the record.
    const uint8_t* t = exobj_trailer(o);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(le32_get(t + EXOBJ_TR_CLASS), 4u);
    EXPECT_EQ(le32_get(t + EXOBJ_TR_NODE), icon(7));
    EXPECT_EQ(le16_get(t + EXOBJ_TR_KIND), 0);
    EXPECT_EQ(le16_get(t + EXOBJ_TR_SEQUENCE), 0);
    // The key is stored as 32 raw bits, so -3 reads as 0xFFFFFFFD until it is cast back to signed.
    EXPECT_EQ(static_cast<int32_t>(le32_get(t + EXOBJ_TR_KEY)), -3);
    EXPECT_EQ(le16_get(t + EXOBJ_TR_MOTION), EXOBJ_MOTION_STILL);
    EXPECT_EQ(le16_get(t + EXOBJ_TR_DISPLAY_FLAGS), DRAWMODE_BACKGROUND);
    EXPECT_EQ(le16_get(t + EXOBJ_TR_IN_DISPLAY), 0);
    EXPECT_EQ(le16_get(t + EXOBJ_TR_MEDIA_STEPS), 0);
    EXPECT_EQ(le32_get(t + EXOBJ_TR_PLACED_BY), 0u);
    // The given lists are dropped; the creation's invalidation made a new
    // redraw list.
    EXPECT_EQ(o->erase, 0);
    EXPECT_EQ(o->spare, 0);
    EXPECT_NE(o->redraw, 0);
    o->erase = o->spare = 0;  // were they kept, the erase would use them
  });
  EXPECT_EQ(exobj_exists(EXOBJ_CLOCK, icon(7)), 1);
  EXPECT_EQ(exobj_exists(EXOBJ_CLOCK, icon(8)), 0);
  win::RECT rect{};
  win::POINT centre{};
  EXPECT_EQ(exobj_get_rect(0, icon(7), &rect), 1);
  EXPECT_EQ((std::vector<int>{rect.left, rect.top, rect.right, rect.bottom}),
            (std::vector<int>{10, 20, 30, 60}));
  EXPECT_EQ(exobj_get_point(0, icon(7), &centre), 1);
  // The centre of (10,20,30,60) is ((10+30)/2, (20+60)/2), which is (20,40).
  EXPECT_EQ(centre.x, 20);
  EXPECT_EQ(centre.y, 40);
  EXPECT_EQ(exobj_get_point(0, icon(9), &centre), 0);
  // By id: an engine object not being deleted, the list locked.
  DisplayObject* by_id = exobj_find_by_id(id);
  ASSERT_NE(by_id, nullptr);
  EXPECT_EQ(exobj_node(by_id), icon(7));
  dml_unlock(dobj_presentation_list());
  // A display object inserted directly has an id but no engine trailer, so the engine's search by
  // id must pass it over.
  DisplayObject plain{};
  plain.length = sizeof plain;
  const int32_t plain_id = dobj_insert(dobj_presentation_list(), &plain, 0);
  EXPECT_EQ(exobj_find_by_id(plain_id), nullptr);
  // Once erased, the object is no longer found by its id, even though its record may stay in the
  // list until a purge.
  exobj_erase(icon(7), 0);
  EXPECT_EQ(exobj_find_by_id(id), nullptr);
  EXPECT_EQ(exobj_find_by_id(0), nullptr);
  // A search that found nothing leaves the list unlocked.
  EXPECT_EQ(dobj_presentation_list()->lock_count, 0);
}

TEST_F(ExobjTest, CreationRefusesAClassTheTableDoesNotKnowAndATooLongRecord) {
  DisplayObject r{};
  r.length = sizeof r;
  std::string text = pgn_test::traced("display", [&] {
    // grpobj_proc is a real procedure but has no slot in the table. Stored in a trailer it would
    // turn into the default class, so creation refuses it instead.
    EXPECT_EQ(exobj_create(&r, grpobj_proc, EXOBJ_KIND_CONTENT, icon(7), 0, 0), 0);
    EXPECT_EQ(exobj_create(&r, nullptr, EXOBJ_CLOCK, icon(8), 0, 0), 0);
  });
  EXPECT_NE(text.find("display: refused 1:7 kind 0 (unknown class)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("display: refused 1:8 kind 5 (unknown class)\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("display: create "), std::string::npos) << text;
  // The default class needs no slot; a slot given back to the default is
  // empty again.
  EXPECT_NE(exobj_create(&r, dobj_default_proc, EXOBJ_KIND_CONTENT, icon(9), 0, 0), 0);
  // Registering the default procedure empties the slot. The test class is then unknown, and the
  // creation for icon 10 answers 0 until the slot is filled again.
  exobj_register_class(EXOBJ_CLASS_FRAME_BUTTON, dobj_default_proc, nullptr);
  EXPECT_EQ(exobj_class_to_index(dobj_default_proc), EXOBJ_CLASS_DEFAULT);
  EXPECT_EQ(create(10, 0), 0);
  exobj_register_class(EXOBJ_CLASS_FRAME_BUTTON, test_proc, "test");
  EXPECT_EQ(order(), (std::vector<int16_t>{9}));

  // A record that cannot take the trailer: the icon's memory alert.
  std::vector<uint8_t> bytes(static_cast<size_t>(DML_MAX_RECORD - EXOBJ_TRAILER_SIZE + 2), 0);
  // The first two bytes of a record are its length. This one still fits by itself but goes 2 bytes
  // over DML_MAX_RECORD once the trailer is added.
  le16_put(bytes.data(), static_cast<uint16_t>(bytes.size()));
  const auto* too_long = reinterpret_cast<const DisplayObject*>(bytes.data());
  // The class is registered again by now, so this refusal comes from the length and not from the
  // table.
  text = pgn_test::traced("alert", [&] {
    EXPECT_EQ(exobj_create(too_long, test_proc, EXOBJ_KIND_CONTENT, icon(11), 0, 0), 0);
  });
  EXPECT_NE(text.find("computer memory is full."), std::string::npos) << text;
  exkernel_thin_reset();  // the alert's quit
  EXPECT_EQ(order(), (std::vector<int16_t>{9}));
}

// --- Erasing ------------------------------------------------------------------------

TEST_F(ExobjTest, ErasingPreviousContentsTakesInDisplayObjectsNotAboveTheKey) {
  struct Case {
    const char* what;
    int32_t new_key;
    std::vector<int16_t> expected;
  };
  // Icons 7 (key 1, mode 4), 9 (key 5, mode 4), 10 (key 0, not in the
  // display) and 11 (key -3, mode 2) exist; icon 8 erases previous contents.
  const Case cases[] = {
      {"a positive key takes every mode", 2, {10, 8, 9}},
      {"a key at or below 0 takes the background mode only", 0, {10, 8, 7, 9}},
      {"a key below all takes none", -10, {8, 11, 10, 7, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    create(7, 1);
    create(9, 5);
    create(10, 0);
    create(11, -3, DRAWMODE_BACKGROUND);
    // Icon 10 is left out of the display on purpose: its key 0 is within reach of the new key 2,
    // and it survives only because it is not in the display.
    for (int16_t n : {7, 9, 11}) with(n, [](DisplayObject* o) { exobj_set_in_display(o, 1); });
    // With key 2, icons 7 (key 1) and 11 (key -3) go, 9 stays because 5 is above 2, and the order
    // is 10, 8, 9. With key 0 only icon 11 goes, and the new object lands above icon 10, whose key
    // is equal. With key -10 nothing is low enough and icon 8 goes to the bottom.
    EXPECT_NE(create(kErasingIcon, c.new_key), 0);
    EXPECT_EQ(order(), c.expected);
    // Another kind of the icon erases nothing.
    EXPECT_NE(create(kErasingIcon, 100, DRAWMODE_BUFFERED, 0, EXOBJ_CLOCK), 0);
    EXPECT_EQ(order().size(), c.expected.size() + 1);
    dobj_broadcast(dobj_presentation_list(), 0, DOM_DESTROY, nullptr);
    dobj_reset();
  }
}

TEST_F(ExobjTest, ErasingBelowAKeyTakesEqualKeysAndTheBackgroundAtOrBelowZero) {
  struct Case {
    int32_t key;
    std::vector<int16_t> expected;
  };
  // Bottom first: 11 (key -3, mode 2), 10 (key 0, not in the display), 7
  // (key 1) and 9 (key 5), both mode 4.
  const Case cases[] = {
      {5, {10}}, {1, {10, 9}}, {0, {10, 7, 9}}, {-3, {10, 7, 9}}, {-4, {11, 10, 7, 9}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    create(7, 1);
    create(9, 5);
    create(10, 0);
    create(11, -3, DRAWMODE_BACKGROUND);
    for (int16_t n : {7, 9, 11}) with(n, [](DisplayObject* o) { exobj_set_in_display(o, 1); });
    // Key 1 takes icons 11 (-3) and 7 (1, equal) and leaves 9 (5). Key -3 still takes icon 11
    // because equal keys count, while -4 takes nothing. Icon 10 stays in every case, as it is not
    // in the display.
    exobj_erase_below_key(c.key);
    EXPECT_EQ(order(), c.expected);
    dobj_broadcast(dobj_presentation_list(), 0, DOM_DESTROY, nullptr);
    dobj_reset();
  }
}

TEST_F(ExobjTest, DroppingFromTheDisplayHidesTheObjectAndKeepsIt) {
  exobj_set_display_hooks(ExobjDisplayHooks{.zoom_out = note_zoom});
  create(7, 0, DRAWMODE_BUFFERED);
  seen.clear();
  exobj_drop_from_display(EXOBJ_KIND_CONTENT, icon(7));
  EXPECT_EQ(hook_calls, (std::vector<std::string>{"zoom 7 0"}));
  EXPECT_EQ(seen, (std::vector<std::pair<int16_t, int16_t>>{{7, DOM_INVAL_ERASE}}));
  // The flags equal the bare draw mode: the visible bit is gone, and the deleted bit was not set.
  // The object can therefore still be found by name, unlike an erased one.
  with(7, [](DisplayObject* o) { EXPECT_EQ(o->flags, DRAWMODE_BUFFERED); });
  EXPECT_EQ(order(), (std::vector<int16_t>{7}));
  seen.clear();
  exobj_drop_from_display(EXOBJ_CLOCK, icon(7));  // none: nothing
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(dobj_presentation_list()->lock_count, 0);
}

TEST_F(ExobjTest, ErasingBySequenceTakesTheRangeOfInDisplayObjects) {
  for (int16_t n = 7; n <= 11; ++n) {
    create(n, 0);
    with(n, [&](DisplayObject* o) {
      // Icons 7, 8, 9, 10 and 11 get the sequence numbers 3, 4, 5, 6 and 7.
      exobj_set_sequence(o, static_cast<int16_t>(n - 4));  // 3 to 7
      exobj_set_in_display(o, n != 9);
    });
  }
  exobj_erase_by_sequence(6, 5);  // from above to: nothing
  EXPECT_EQ(order(), (std::vector<int16_t>{7, 8, 9, 10, 11}));
  // The range includes both ends: 4 to 6 covers icons 8, 9 and 10. Icon 9 is spared, so 7, 9 and
  // 11 are left.
  exobj_erase_by_sequence(4, 6);  // 9 is not in the display
  EXPECT_EQ(order(), (std::vector<int16_t>{7, 9, 11}));
  exobj_erase(icon(9), EXOBJ_KIND_CONTENT);
  exobj_erase(icon(9), EXOBJ_KIND_CONTENT);  // gone: nothing
  exobj_erase(icon(7), EXOBJ_CLOCK);         // no such kind
  EXPECT_EQ(order(), (std::vector<int16_t>{7, 11}));
}

TEST_F(ExobjTest, TheMouseOverFlagFollowsTheTrackingObjects) {
  EXPECT_EQ(exobj_mouse_over(), 0);
  create(7, 0);
  EXPECT_EQ(exobj_mouse_over(), 0);
  create(8, 0, DRAWMODE_BUFFERED, DOBJ_MOUSE_OVER);
  create(9, 0, DRAWMODE_BUFFERED, DOBJ_MOUSE_OVER);
  EXPECT_EQ(exobj_mouse_over(), 1);
  // Two objects track the mouse, so erasing one must not clear the flag. It falls to 0 only when
  // icon 9, the last tracking object, is erased at the end.
  exobj_erase(icon(8), 0);
  EXPECT_EQ(exobj_mouse_over(), 1);
  exobj_erase(icon(7), 0);
  EXPECT_EQ(exobj_mouse_over(), 1);
  exobj_erase(icon(9), 0);
  EXPECT_EQ(exobj_mouse_over(), 0);
}

TEST_F(ExobjTest, ARestoredTrackingObjectSetsTheMouseOverFlag) {
  create(7, 0, DRAWMODE_BUFFERED, DOBJ_MOUSE_OVER);
  std::vector<uint8_t> saved;
  with(7, [&](DisplayObject* o) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(o);
    saved.assign(bytes, bytes + o->length);
  });
  // Works on the copied bytes, so the object in the list keeps its procedure and its state.
  exobj_prepare_save(reinterpret_cast<DisplayObject*>(saved.data()));
  // The trailer is the last part of the record, so its offset is counted back from the end.
  const size_t t = saved.size() - EXOBJ_TRAILER_SIZE;
  struct Case {
    const char* what;
    uint16_t extra_flags;
    NodeId node;
    int16_t expected;
  };
  const Case cases[] = {
      {"live", 0, icon(7), 1},
      {"being deleted", DOBJ_DELETED, icon(7), 0},
      {"a damaged trailer", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The creation above and the first case both leave the flag set. Without clearing it, the two
    // cases that expect 0 would read an old answer.
    exobj_clear_mouse_over();
    std::vector<uint8_t> r = saved;
    auto* o = reinterpret_cast<DisplayObject*>(r.data());
    o->flags = static_cast<uint16_t>(o->flags | c.extra_flags);
    // Node 0 makes the trailer unsound. Such a record is dropped on loading and must not turn
    // mouse tracking on.
    le32_put(r.data() + t + EXOBJ_TR_NODE, c.node);
    exobj_after_load(o);
    EXPECT_EQ(exobj_mouse_over(), c.expected);
  }
}

// --- Re-layering --------------------------------------------------------------------

TEST_F(ExobjTest, ReLayeringMovesOnlyWhenTheKeyLeavesItsNeighbours) {
  struct Case {
    const char* what;
    std::vector<std::pair<int16_t, int32_t>> creations;
    int16_t target;
    int32_t key;
    int16_t mode;
    std::vector<int16_t> expected;
  };
  // The mode settles where equal keys go: 1 puts the object above them, 2 below them, and 0 lets
  // it stay if it already fits. Moving icon 7 from key 1 to key 5, past icons 9 and 10 with key 5,
  // gives 8, 9, 10, 7 in mode 1 and 8, 7, 9, 10 in mode 2. The top key goes above everything in
  // either of the modes shown, 0 and 2.
  const Case cases[] = {
      {"an equal key above, mode 0: stays", {{7, 2}, {8, 2}}, 7, 2, 0, {7, 8}},
      {"an equal key above, mode 1: over it", {{7, 2}, {8, 2}}, 7, 2, 1, {8, 7}},
      {"between its neighbours: stays", {{7, 1}, {8, 3}, {9, 9}}, 8, 8, 1, {7, 8, 9}},
      {"below its lower neighbour: down", {{7, 1}, {8, 3}, {9, 9}}, 9, 0, 0, {9, 7, 8}},
      {"up past equal keys, mode 1: above them",
       {{7, 1}, {8, 2}, {9, 5}, {10, 5}},
       7,
       5,
       1,
       {8, 9, 10, 7}},
      {"up past equal keys, mode 2: below them",
       {{7, 1}, {8, 2}, {9, 5}, {10, 5}},
       7,
       5,
       2,
       {8, 7, 9, 10}},
      {"no neighbour: any key stays", {{7, 1}}, 7, -7, 1, {7}},
      {"the greatest key, mode 1: over its equal, no wrap",
       {{7, 0x7FFFFFFF}, {8, 0x7FFFFFFF}},
       7,
       0x7FFFFFFF,
       1,
       {8, 7}},
      {"the top key, mode 2: over other top keys",
       {{10, 1}, {7, EXOBJ_KEY_TOP}, {8, EXOBJ_KEY_TOP}},
       10,
       EXOBJ_KEY_TOP,
       2,
       {7, 8, 10}},
      {"the top key, mode 0: over higher keys",
       {{7, 0x20000000}, {8, EXOBJ_KEY_TOP}, {9, 1}},
       9,
       EXOBJ_KEY_TOP,
       0,
       {7, 8, 9}},
      {"the top key, already topmost: stays", {{7, 5}, {8, 1}}, 7, EXOBJ_KEY_TOP, 0, {8, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto [number, key] : c.creations) create(number, key);
    int32_t id = 0;
    // The id is copied out while the list is locked. The object may move within the list
    // afterwards, so the pointer must not be kept.
    with(c.target, [&](DisplayObject* o) { id = o->id; });
    EXPECT_EQ(exobj_set_layer(0, icon(c.target), c.key, c.mode), id);
    EXPECT_EQ(order(), c.expected);
    with(c.target, [&](DisplayObject* o) {
      // The new key is stored even when the object stays where it is; later comparisons would
      // otherwise use the old one.
      EXPECT_EQ(exobj_key(o), c.key);
      EXPECT_EQ(int32_t{o->id}, id);  // a moved object keeps its id
    });
    dobj_broadcast(dobj_presentation_list(), 0, DOM_DESTROY, nullptr);
    dobj_reset();
  }
  // The list was emptied by the last case, so there is no object to move and the answer is 0.
  EXPECT_EQ(exobj_set_layer(0, icon(7), 1, 0), 0);  // none
}

TEST_F(ExobjTest, ReLayeringFromTheIconTakesItsLayerOrItsParents) {
  // Icon 7's layer is 5, icon 9's -2 and its parent's 9, icon 10's 4.
  create(7, 0);
  create(8, 5);
  create(9, 0, DRAWMODE_BUFFERED, 0, /*kind=*/1);
  create(10, 7, DRAWMODE_BUFFERED, 0, EXOBJ_CLOCK);
  EXPECT_NE(exobj_relayer_from_icon(EXOBJ_KIND_CONTENT, icon(7)), 0);  // mode 1: over 8
  // Icon 7 takes its layer 5, equal to the key of icon 8, and goes above it: keys 0, 5, 5, 7 from
  // the bottom.
  EXPECT_EQ(order(), (std::vector<int16_t>{9, 8, 7, 10}));
  EXPECT_NE(exobj_relayer_from_icon(1, icon(9)), 0);
  EXPECT_NE(exobj_relayer_from_icon(EXOBJ_CLOCK, icon(10)), 0);
  // The kind-1 object moves from 0 to its parent's layer 9 and so to the top. The clock goes to
  // key 0 at the bottom, although its icon has layer 4.
  EXPECT_EQ(order(), (std::vector<int16_t>{10, 8, 7, 9}));
  const std::pair<int16_t, int16_t> objects[] = {
      {7, EXOBJ_KIND_CONTENT}, {9, 1}, {10, EXOBJ_CLOCK}};
  std::vector<int32_t> keys;
  for (auto [number, kind] : objects)
    with(
        number, [&](DisplayObject* o) { keys.push_back(exobj_key(o)); }, kind);
  EXPECT_EQ(keys, (std::vector<int32_t>{5, 9, 0}));
  EXPECT_EQ(exobj_relayer_from_icon(EXOBJ_KIND_CONTENT, icon(11)), 0);  // none
}

// --- Hit testing and walking --------------------------------------------------------

TEST_F(ExobjTest, HitTestingPrefersDirectThenBufferedThenBackground) {
  // The keys rise from direct to background, so the draw mode and the stacking order disagree. A
  // search by stacking alone would find icon 10 first.
  create(7, 0, DRAWMODE_DIRECT);
  create(8, 1, DRAWMODE_BUFFERED);
  create(9, 2, DRAWMODE_BUFFERED);
  create(10, 3, DRAWMODE_BACKGROUND);
  struct Case {
    const char* what;
    std::set<int16_t> hits;
    int16_t start;  // 0: none
    int16_t expected;
  };
  const Case cases[] = {
      {"direct though lowest", {7, 8, 9, 10}, 0, 7},
      {"buffered from the top", {8, 9, 10}, 0, 9},
      {"background last", {10}, 0, 10},
      {"none answers", {}, 0, 0},
      {"below the start", {8, 9, 10}, 9, 8},
      {"nothing below the lowest", {8, 9, 10}, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hitting = c.hits;
    seen.clear();
    // The name is both input and output: it says which object to search below, with node 0 for no
    // start, and receives the object that was hit.
    ExobjName name{.node = c.start ? icon(c.start) : 0, .kind = 0};
    const ExobjName before = name;
    const win::POINT point{.x = 15, .y = 25};
    EXPECT_EQ(exobj_hit_test(point, &name), c.expected ? 1 : 0);
    // A miss must leave the name as it was passed in. With start 9, the buffered pass begins
    // beneath icon 9 and finds 8, although 9 would answer as well.
    EXPECT_EQ(name.node, c.expected ? icon(c.expected) : before.node);
  }
  // The direct pass asks only the direct object, the buffered pass the top
  // one first.
  hitting = {9};
  seen.clear();
  ExobjName name{};
  exobj_hit_test(win::POINT{.x = 1, .y = 1}, &name);
  // Icon 7 is asked first and declines, then icon 9 answers and ends the search. Icons 8 and 10
  // are not asked at all.
  EXPECT_EQ(seen, (std::vector<std::pair<int16_t, int16_t>>{{7, DOM_HIT_TEST}, {9, DOM_HIT_TEST}}));

  // Mode 12 is no direct object: it is hit in the buffered pass, from the
  // top.
  create(11, 4, DRAWMODE_DIRECT | DRAWMODE_BUFFERED);
  // With 7 and 11 hitting, the direct pass finds 7 before icon 11 is considered. With 9 and 11,
  // both belong to the buffered pass and 11 wins by its higher key.
  const std::pair<std::set<int16_t>, int16_t> with_12[] = {{{7, 11}, 7}, {{9, 11}, 11}};
  for (const auto& [hits, expected] : with_12) {
    hitting = hits;
    ExobjName n{};
    EXPECT_EQ(exobj_hit_test(win::POINT{.x = 1, .y = 1}, &n), 1);
    EXPECT_EQ(n.node, icon(expected));
  }
  // A start object that is not there skips every object of each pass.
  hitting = {7, 8, 9, 10, 11};
  // Icon 11 exists as a content object but not as a clock, so this start name matches nothing. The
  // search must not fall back to starting from the top.
  ExobjName missing{.node = icon(11), .kind = EXOBJ_CLOCK};
  EXPECT_EQ(exobj_hit_test(win::POINT{.x = 1, .y = 1}, &missing), 0);
  EXPECT_EQ(missing.node, icon(11));
  EXPECT_EQ(missing.kind, EXOBJ_CLOCK);
}

TEST_F(ExobjTest, TheWalkGoesFromTheTopAndNamesWhereItStopped) {
  create(7, 0);
  create(8, 0, DRAWMODE_BUFFERED, 0, EXOBJ_CLOCK);
  create(9, 0);
  std::vector<int16_t> walked;
  struct Context {
    std::vector<int16_t>* walked;
    int16_t stop_at;
  };
  auto walk = [](DisplayObject* o, void* c) -> int16_t {
    auto* ctx = static_cast<Context*>(c);
    const int16_t number = nd_id_node(exobj_node(o));
    ctx->walked->push_back(number);
    // Erasing during the walk only marks the object.
    if (number == 9) exobj_erase(icon(9), 0);
    // The callback's answer steers the walk: 0 stops it at this object, and anything else goes on
    // to the one below.
    return number == ctx->stop_at ? 0 : 1;
  };
  Context through{&walked, 0};
  // Filled with values that name no object here, so the node 0 found afterwards shows that a walk
  // to the end clears the name.
  ExobjName stopped{.node = 5, .kind = 5};
  EXPECT_EQ(exobj_for_each(walk, &through, &stopped), 0);
  EXPECT_EQ(walked, (std::vector<int16_t>{9, 8, 7}));
  EXPECT_EQ(stopped.node, 0u);
  walked.clear();
  Context at8{&walked, 8};
  EXPECT_EQ(exobj_for_each(walk, &at8, &stopped), 1);
  // Icon 9 was erased during the first walk, so this one skips it and starts at icon 8, where the
  // callback stops it.
  EXPECT_EQ(walked, (std::vector<int16_t>{8}));
  EXPECT_EQ(stopped.node, icon(8));
  EXPECT_EQ(stopped.kind, EXOBJ_CLOCK);
}

// --- Messages -----------------------------------------------------------------------

TEST_F(ExobjTest, TheBaseProcedureCallsTheMotionHooksByState) {
  // Each owner's hooks leave the other's in place.
  exobj_set_motion_hooks(ExobjMotionHooks{
      .stop_motion = note_stop, .freeze = note_freeze, .start_media_steps = note_media});
  exobj_set_display_hooks(ExobjDisplayHooks{.zoom_out = note_zoom});
  EXPECT_EQ(exobj_get_motion_hooks().freeze, &note_freeze);
  create(7, 0);
  create(8, 0);
  create(9, 0);
  // Icon 7 stays still, 8 moves and 9 is dragged. Of the three, only the moving object passes a
  // freeze on to the hook, so the expected calls name icon 8 alone.
  with(8, [](DisplayObject* o) { exobj_set_motion_state(o, EXOBJ_MOTION_MOVING); });
  with(9, [](DisplayObject* o) { exobj_set_motion_state(o, EXOBJ_MOTION_DRAGGED); });
  DomMessage pause{};
  pause.argument = 0;
  DomMessage resume{};
  resume.argument = 1;
  dobj_broadcast(dobj_presentation_list(), 0, DOM_FREEZE, &pause);
  dobj_broadcast(dobj_presentation_list(), 0, DOM_FREEZE, &resume);
  with(7, [](DisplayObject* o) {
    // A request for 0 is stored without calling the hook. The request for 1 calls it, which gives
    // the single "media" entry.
    exobj_request_media_steps(o, 0);
    EXPECT_EQ(exobj_media_steps(o), 0);
    exobj_request_media_steps(o, 1);
    EXPECT_EQ(exobj_media_steps(o), 1);
  });
  exobj_erase(icon(7), 0);
  // Erasing just marks icon 7; the purge takes its record out of the list. By then both the zoom
  // and the stop hook must have been called for it, in that order.
  dobj_purge(dobj_presentation_list(), DOBJ_PURGE_FROM_BACK);
  EXPECT_EQ(hook_calls,
            (std::vector<std::string>{"freeze 8 1", "freeze 8 0", "media", "zoom 7 0", "stop 7"}));
  EXPECT_EQ(order(), (std::vector<int16_t>{8, 9}));
  exobj_set_motion_hooks(ExobjMotionHooks{});
  EXPECT_EQ(exobj_get_display_hooks().zoom_out, &note_zoom);
}

TEST_F(ExobjTest, TheDrawModeDefaultInvalidatesByDirection) {
  create(7, 0, DRAWMODE_BUFFERED);
  struct Case {
    const char* what;
    uint16_t mode;
    int32_t opaque;
    std::vector<int16_t> codes;  // after DOM_SET_DRAW_MODE
    uint16_t flags_mode;
  };
  // The cases build on each other, since each starts in the mode the one before left: 4 stays 4,
  // then goes up to 8, down to 4 and down to 2. Changing their order changes the expected
  // messages.
  const Case cases[] = {
      {"unchanged: nothing", DRAWMODE_BUFFERED, 0, {}, DRAWMODE_BUFFERED},
      {"up: the bounds then drawn",
       DRAWMODE_DIRECT,
       0,
       {DOM_GET_BOUNDS, DOM_INVAL_DRAW},
       DRAWMODE_DIRECT},
      {"down, opaque: drawn",
       DRAWMODE_BUFFERED,
       1,
       {DOM_IS_OPAQUE, DOM_INVAL_DRAW},
       DRAWMODE_BUFFERED},
      {"down, see-through: erased",
       DRAWMODE_BACKGROUND,
       0,
       {DOM_IS_OPAQUE, DOM_INVAL_ERASE},
       DRAWMODE_BACKGROUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    opaque = c.opaque;
    seen.clear();
    exobj_send_draw_mode(0, icon(7), c.mode);
    std::vector<int16_t> codes;
    for (auto [n, code] : seen) {
      // The request itself also reaches the test procedure. It is left out so that just the
      // messages it gave rise to are compared.
      if (code != DOM_SET_DRAW_MODE) codes.push_back(code);
    }
    EXPECT_EQ(codes, c.codes);
    with(7, [&](DisplayObject* o) { EXPECT_EQ(o->flags & DOBJ_DRAWMODE_MASK, c.flags_mode); });
  }
}

TEST_F(ExobjTest, TheCentringAnswerKeepsTheSizeOnTheRequestedCentre) {
  struct Case {
    const char* what;
    win::RECT requested;
    std::vector<int> expected;
  };
  // The object is 20 wide and 40 high at (10,10).
  const Case cases[] = {
      {"its own size elsewhere: moved there", {110, 60, 130, 100}, {110, 60, 130, 100}},
      {"a small rectangle: centred on it", {100, 100, 106, 104}, {93, 82, 113, 122}},
      {"a large one", {0, 0, 60, 60}, {20, 10, 40, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayObject o{};
    o.bounds = win::RECT{.left = 10, .top = 10, .right = 30, .bottom = 50};
    DomMessage m{};
    m.rect = c.requested;
    // The small rectangle (100,100,106,104) has its centre at (103,102). Half of 20 by 40 to
    // either side gives (93,82,113,122). For the large one, the centre (30,30) gives
    // (20,10,40,50).
    EXPECT_EQ(exobj_center_on_bounds(&o, &m), 0);
    EXPECT_EQ((std::vector<int>{o.bounds.left, o.bounds.top, o.bounds.right, o.bounds.bottom}),
              c.expected);
  }
  for (int16_t kind = 0; kind <= 11; ++kind) {
    EXPECT_EQ(exobj_is_content_kind(kind), kind == 0 || kind == 2 || kind == 10) << kind;
  }
}

TEST_F(ExobjTest, TheOleQueryAcceptsOnlyTheOleClass) {
  create(7, 0);
  // A marker that is not null and is never followed. It shows that the query writes null itself
  // when it finds no match.
  DisplayObject* found = reinterpret_cast<DisplayObject*>(1);
  exole_query_object(icon(7), &found);  // no OLE class known
  EXPECT_EQ(found, nullptr);
  exobj_register_ole_class(test_proc);
  exole_query_object(icon(7), &found);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(exobj_node(found), icon(7));
  exole_query_object(icon(8), &found);
  EXPECT_EQ(found, nullptr);
  // The object's class is still test_proc, so it stops matching as soon as another procedure is
  // registered as the OLE class.
  exobj_register_ole_class(grpobj_proc);
  exole_query_object(icon(7), &found);
  EXPECT_EQ(found, nullptr);
  // The registration is shared by the whole program, so it is cleared before the next test.
  exobj_register_ole_class(nullptr);
  // Unlike exobj_find, this query leaves the list unlocked even when it found an object, so its
  // caller has nothing to release.
  EXPECT_EQ(dobj_presentation_list()->lock_count, 0);
}

// --- The class table, saving and loading --------------------------------------------

TEST_F(ExobjTest, TheClassTableMapsIndexesAndProcedures) {
  EXPECT_EQ(exobj_class_to_index(test_proc), EXOBJ_CLASS_FRAME_BUTTON);
  EXPECT_EQ(exobj_index_to_class(EXOBJ_CLASS_FRAME_BUTTON), &test_proc);
  EXPECT_EQ(exobj_class_to_index(dobj_default_proc), EXOBJ_CLASS_DEFAULT);
  // An unknown procedure and the default one give the same index, so the index alone cannot tell
  // them apart.
  EXPECT_EQ(exobj_class_to_index(grpobj_proc), EXOBJ_CLASS_DEFAULT);  // not in the table
  EXPECT_EQ(exobj_index_to_class(EXOBJ_CLASS_DEFAULT), &dobj_default_proc);
  // Indexes on either side of the table, -1 and EXOBJ_CLASS_COUNT, fall back to the default. A
  // number read from a damaged record therefore cannot reach outside the table.
  EXPECT_EQ(exobj_index_to_class(-1), &dobj_default_proc);
  EXPECT_EQ(exobj_index_to_class(EXOBJ_CLASS_COUNT), &dobj_default_proc);
  // Index 0 stays the default's.
  exobj_register_class(EXOBJ_CLASS_DEFAULT, test_proc, nullptr);
  EXPECT_EQ(exobj_index_to_class(EXOBJ_CLASS_DEFAULT), &dobj_default_proc);
}

TEST_F(ExobjTest, AStoredRecordComesBackOnlyWhenItsTrailerIsSound) {
  create(7, 4);
  std::vector<uint8_t> saved;
  with(7, [&](DisplayObject* o) {
    // A list handle means nothing once the record has been stored. This one is planted to show
    // that loading sets it back to 0.
    o->redraw = 3;
    const auto* bytes = reinterpret_cast<const uint8_t*>(o);
    saved.assign(bytes, bytes + o->length);
  });
  exobj_prepare_save(reinterpret_cast<DisplayObject*>(saved.data()));
  DisplayObjectProc slot;
  std::memcpy(&slot, saved.data() + DML_PROC_OFFSET, sizeof slot);
  // A procedure's address is of no use in a stored record, so saving empties the slot. The class
  // index in the trailer is what finds the procedure again on loading.
  EXPECT_EQ(slot, nullptr);
  const size_t t = saved.size() - EXOBJ_TRAILER_SIZE;
  EXPECT_EQ(le32_get(saved.data() + t + EXOBJ_TR_CLASS), 4u);

  struct Case {
    const char* what;
    int32_t offset;  // in the trailer; -1: none
    uint32_t value;
    int width;
    bool live;
    DisplayObjectProc real;
  };
  // Damage falls into two groups. A bad class index keeps the object and gives it the default
  // procedure, while a bad kind, motion state or node makes the record unusable, and it is marked
  // deleted.
  const Case cases[] = {
      {"as saved", -1, 0, 0, true, test_proc},
      {"a class beyond the table: the default", EXOBJ_TR_CLASS, 11, 4, true, dobj_default_proc},
      {"an empty slot of the table: the default", EXOBJ_TR_CLASS, EXOBJ_CLASS_SPRITE, 4, true,
       dobj_default_proc},
      {"a negative kind", EXOBJ_TR_KIND, 0xFFFF, 2, false, dobj_default_proc},
      {"a kind beyond the small numbers", EXOBJ_TR_KIND, 256, 2, false, dobj_default_proc},
      {"motion state 3", EXOBJ_TR_MOTION, 3, 2, false, dobj_default_proc},
      {"node 0", EXOBJ_TR_NODE, 0, 4, false, dobj_default_proc},
      {"a node beyond the piece", EXOBJ_TR_NODE, nd_make_id(1, kIcons), 4, false,
       dobj_default_proc},
      {"a node of another world", EXOBJ_TR_NODE, nd_make_id(2, 7), 4, false, dobj_default_proc},
  };
  const bool sprite_free = exobj_index_to_class(EXOBJ_CLASS_SPRITE) == dobj_default_proc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case needs an empty slot. If a sprite class is registered in this program, the lookup
    // would rightly return that class instead.
    if (c.offset == EXOBJ_TR_CLASS && c.value == EXOBJ_CLASS_SPRITE && !sprite_free) continue;
    std::vector<uint8_t> r = saved;
    // The width picks the size of the field to overwrite. The first case has width 0, so its
    // record goes through unchanged.
    if (c.width == 4) le32_put(r.data() + t + c.offset, c.value);
    if (c.width == 2) le16_put(r.data() + t + c.offset, static_cast<uint16_t>(c.value));
    auto* o = reinterpret_cast<DisplayObject*>(r.data());
    exobj_after_load(o);
    EXPECT_EQ(o->redraw, 0);
    EXPECT_EQ(o->erase, 0);
    EXPECT_EQ((o->flags & DOBJ_DELETED) == 0, c.live);
    const DisplayObjectProc proc = o->proc;
    // A refused record gets the plain default procedure, so messages sent to it before it is
    // purged do not go through the engine's trailer.
    EXPECT_EQ(proc, c.live ? &exobj_base_proc : &dobj_default_proc);
    EXPECT_EQ(dobj_real_proc(o), c.real);
  }
  // A record that kept its procedure, or is too short for a trailer.
  std::vector<uint8_t> kept = saved;
  // Saving empties the procedure slot, so a loaded record that still has an address there did not
  // come from a save and is refused.
  DisplayObjectProc base = exobj_base_proc;
  std::memcpy(kept.data() + DML_PROC_OFFSET, &base, sizeof base);
  exobj_after_load(reinterpret_cast<DisplayObject*>(kept.data()));
  EXPECT_NE(reinterpret_cast<DisplayObject*>(kept.data())->flags & DOBJ_DELETED, 0);
  // Cuts off the trailer and then corrects the stored length, so the record is well formed in
  // itself and is refused for the missing trailer.
  std::vector<uint8_t> shorter(saved.begin(), saved.begin() + sizeof(DisplayObject));
  le16_put(shorter.data(), static_cast<uint16_t>(shorter.size()));
  exobj_after_load(reinterpret_cast<DisplayObject*>(shorter.data()));
  EXPECT_NE(reinterpret_cast<DisplayObject*>(shorter.data())->flags & DOBJ_DELETED, 0);
}

// --- The display channel ------------------------------------------------------------

TEST_F(ExobjTest, TheDisplayChannelTellsCreationErasingLayersAndRestoring) {
  std::vector<uint8_t> saved;
  const std::string text = pgn_test::traced("display", [&] {
    create(7, 2);
    with(7, [&](DisplayObject* o) {
      // Copied before the layer change and the erasing, so the bytes describe a live object that
      // can be restored further down.
      const auto* bytes = reinterpret_cast<const uint8_t*>(o);
      saved.assign(bytes, bytes + o->length);
    });
    exobj_set_layer(0, icon(7), 5, 0);
    exobj_erase(icon(7), 0);
    exobj_prepare_save(reinterpret_cast<DisplayObject*>(saved.data()));
    exobj_after_load(reinterpret_cast<DisplayObject*>(saved.data()));
  });
  std::vector<std::string> engine_lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The channel carries lines from other parts of the display as well. "erase 1:" includes the
    // world number so that it picks out erase lines that name an icon.
    for (const char* head : {"create ", "layer ", "erase 1:", "restore "}) {
      if (line.find(std::string("display: ") + head) == 0) engine_lines.push_back(line);
    }
  }
  // Objects appear as world and icon, here 1:7. The restore line is traced for the copied bytes,
  // after the object itself was erased.
  EXPECT_EQ(engine_lines, (std::vector<std::string>{
                              "display: create 1:7 kind 0 key 2 seq 0 (10,20,30,60)",
                              "display: layer 1:7 kind 0 key 5",
                              "display: erase 1:7 kind 0",
                              "display: restore 1:7 kind 0",
                          }));
}

}  // namespace
