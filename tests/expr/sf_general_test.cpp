// The general functions through the system-function table: BackDoor's
// operations by number, the answers kept for older pieces, Trace's channel,
// Initialize with and without names, the presentation window's place and
// size with and without a menu bar, the beep, and WaitMouseUp's end on the
// release (also behind a maximize left queued) and on a close request.
#include "expr/sf_general.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/frame/main.h"
#include "core/frame/open.h"
#include "core/mem/mem.h"
#include "core/mem/stub.h"
#include "core/store/rm_load.h"
#include "core/text/utl.h"
#include "display/bmcache.h"
#include "display/dobj.h"
#include "display/screen.h"
#include "display/smenu.h"
#include "display/ssb.h"
#include "display/wnd.h"
#include "engine/services.h"
#include "tests/core/piece_fixture.h"
#include "tests/expr/compile_fixture.h"
#include "tests/support/traced.h"
#include "tools/piecekit/piecekit.h"
#include "win/host/backend.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace pgn_test {
namespace {

class SfGeneralTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    pgn_player_resources_register();
    ASSERT_EQ(ev_sfunc_init(), 1);
    saved_ceiling_ = mem_ceiling;
    saved_lru_ = rm_get_lru_limit();
  }
  void TearDown() override {
    mem_ceiling = saved_ceiling_;
    rm_set_lru_limit(saved_lru_);
    bmcache_term();
    dobj_set_show_updates(0);
    ex_input_state.pres_window = 0;
    ex_input_state.timeout_target = 0;
    ev_error_word = 0;
    ev_sfunc_term();
    CompileTest::TearDown();
  }
  // The function's result as "type:text" (describe), its arguments freed.
  static std::string call(const char* name, std::vector<Value> args) {
    return call_from(kIcon, name, std::move(args));
  }
  // The same called from a calculation of that icon.
  static std::string call_from(NodeId icon, const char* name, std::vector<Value> args) {
    Value out;
    ev_clear_value(&out);
    const int16_t id = ev_sfunc_find(name);
    EXPECT_NE(id, 0) << name;
    ev_sfunc_call(icon, id, static_cast<int16_t>(args.size()), args.data(), &out);
    for (Value& v : args) ev_free_value(&v);
    return describe(out);
  }
  static bool stub_was_noted(const std::string& name) {
    const std::vector<std::string>& noted = stub_noted();
    return std::find(noted.begin(), noted.end(), name) != noted.end();
  }
  static std::vector<Value> ints(std::initializer_list<int32_t> values) {
    std::vector<Value> out;
    for (int32_t n : values) out.push_back(integer(n));
    return out;
  }

  uint32_t saved_ceiling_ = 0;
  int16_t saved_lru_ = 0;
};

TEST_F(SfGeneralTest, BackDoorAnswersEachNumber) {
  mem_ceiling = 0x800000;
  struct Case {
    std::vector<int32_t> args;
    const char* result;
  };
  const Case cases[] = {
      {{0}, "i:0"},
      {{17}, "i:0"},
      {{-1}, "i:0"},
      {{1000}, "i:0"},
      {{3}, "s:"},  // no icon given
      {{3, 0x7FFF0001}, "i:0"},
      {{5}, "s:"},
      {{6}, "i:-1"},
      {{7}, "i:0"},
      {{7, 0}, "i:8388608"},
      {{7, 0x100000}, "i:9437184"},
      {{8}, "s:"},
      {{9, 4}, "s:"},
      {{10}, "s:"},
      {{11}, "s:"},
      {{12, 1, 2}, "s:"},
      {{13}, "s:"},
      {{1}, "s:"},  // no mode given
      {{14}, "i:0"},
      {{15}, "s:"},
      {{16}, "i:1"},
  };
  for (const Case& c : cases) {
    std::vector<Value> args;
    for (int32_t n : c.args) args.push_back(integer(n));
    EXPECT_EQ(call("BackDoor", std::move(args)), c.result) << c.args[0];
  }
  // The event sources and the sprite classes are stand-ins that say so.
  EXPECT_TRUE(stub_was_noted("eevt_backdoor"));
  EXPECT_TRUE(stub_was_noted("sfplux_backdoor_list"));
}

// A mode of 1 or 2 is taken as it is, any other as 3: the answer is the
// level after.
TEST_F(SfGeneralTest, BackDoorOneSetsTheScreensBuffering) {
  for (int32_t mode : {1, 2, 7, 0, -1}) {
    const std::string result = call("BackDoor", ints({1, mode}));
    EXPECT_EQ(result, "i:" + std::to_string(screen_buffering_level())) << mode;
  }
}

// 11 builds the index of the piece's variable names, and drops it with 0.
TEST_F(SfGeneralTest, BackDoorElevenBuildsAndDropsTheNameIndex) {
  var_unload_names(1);
  ASSERT_EQ(var_names_world(), 0);
  EXPECT_EQ(call("BackDoor", ints({11, 1})), "i:1");
  EXPECT_EQ(var_names_world(), 1);
  EXPECT_EQ(var_find_user(1, "total score"), 3);
  EXPECT_EQ(call("BackDoor", ints({11, 0})), "s:");
  EXPECT_EQ(var_names_world(), 0);
}

// The ceiling stays between 1 MB and 0x3FFFFFFF however far it is pushed,
// without a wrap of the 32-bit sum.
TEST_F(SfGeneralTest, BackDoorSevenClampsTheMemoryCeiling) {
  mem_ceiling = 0x3FFF0000;
  EXPECT_EQ(call("BackDoor", ints({7, 0x7FFFFFFF})), "i:1073741823");
  EXPECT_EQ(mem_ceiling, 0x3FFFFFFFu);
  EXPECT_EQ(call("BackDoor", ints({7, 0x7FFFFFFF})), "i:1073741823");
  EXPECT_EQ(call("BackDoor", ints({7, INT32_MIN})), "i:1048576");
  EXPECT_EQ(mem_ceiling, 0x100000u);
  // A text argument is converted.
  std::vector<Value> args;
  args.push_back(integer(7));
  args.push_back(str("1048576"));
  EXPECT_EQ(call("BackDoor", std::move(args)), "i:2097152");
}

TEST_F(SfGeneralTest, BackDoorSetsTheStoreTheCacheAndTheUpdateDisplay) {
  EXPECT_EQ(call("BackDoor", ints({5, 2000})), "s:");
  EXPECT_EQ(rm_get_lru_limit(), 1000);
  EXPECT_EQ(call("BackDoor", ints({5, 12})), "s:");
  EXPECT_EQ(rm_get_lru_limit(), 12);
  // The cache's size is clamped to 0..1000: a huge one is still made, a
  // negative one leaves the cache off.
  EXPECT_EQ(call("BackDoor", ints({6, 40000})), "i:1");
  EXPECT_EQ(bmcache_enabled(), 1);
  EXPECT_EQ(call("BackDoor", ints({6, -5})), "i:1");
  EXPECT_EQ(bmcache_enabled(), 0);
  EXPECT_EQ(call("BackDoor", ints({4, 1})), "s:");
  EXPECT_EQ(dobj_show_updates(), 1);
  EXPECT_EQ(call("BackDoor", ints({4, 0})), "s:");
  EXPECT_EQ(dobj_show_updates(), 0);
  EXPECT_EQ(call("BackDoor", ints({2})), "i:" + std::to_string(screen_buffering_level()));
}

TEST_F(SfGeneralTest, FunctionsKeptForOlderPiecesAnswerTheirConstants) {
  EXPECT_EQ(call("Application", {}), "s:ZEB ");
  EXPECT_EQ(call("TestPlatform", ints({1, 2})), "i:0");
  EXPECT_EQ(call("TestPlatform", ints({1, 2, 3})), "i:3");
  std::vector<Value> texts;
  texts.push_back(integer(1));
  texts.push_back(integer(2));
  texts.push_back(str("three"));
  EXPECT_EQ(call("TestPlatform", std::move(texts)), "s:three");
  EXPECT_EQ(call("GoToNetPage", {str("http://x/")}), "i:0");
  EXPECT_EQ(call("NetDownload", {str("http://x/")}), "s:");
  EXPECT_EQ(call("VoltikFuncOne", ints({1, 2})), "i:0");
  EXPECT_EQ(call("VoltikFuncTen", {}), "i:0");
  EXPECT_EQ(call("GetProperty", {str("win"), str("prop")}), "s:");
  EXPECT_EQ(call("SetProperty", {str("win"), str("prop"), str("v")}), "i:0");
  EXPECT_EQ(call("CloseWindow", {str("win")}), "i:0");
  EXPECT_EQ(call("Overlapping", ints({0x10001, 0x10002})), "i:0");
  EXPECT_EQ(call("GetMovieInstance", ints({0x10001})), "i:0");
  EXPECT_EQ(call("MediaPlay", ints({0x10001})), "i:0");
  ssb_set_old_style(0);
  EXPECT_EQ(call("OldStyleScrollBars", {}), "i:1");
  EXPECT_EQ(ssb_old_style(), 1);
  ssb_set_old_style(0);
}

TEST_F(SfGeneralTest, TraceWritesThePieceChannel) {
  const std::string text = traced("piece", [] { call("Trace", {str("score \xE9t\xE9 5")}); });
  EXPECT_EQ(text, "piece: score \xC3\xA9t\xC3\xA9 5\n");
  EXPECT_EQ(traced("display", [] { call("Trace", {str("quiet")}); }), "");
}

// A piece cannot write lines of its own making into the trace: its line ends
// and other control characters show as escapes.
TEST_F(SfGeneralTest, TraceShowsControlCharactersAsEscapes) {
  const std::string text =
      traced("piece", [] { call("Trace", {str("a\rpiece: forged\r\nb\tc\x01")}); });
  EXPECT_EQ(text, "piece: a\\x0Dpiece: forged\\x0D\\x0Ab\\x09c\\x01\n");
}

TEST_F(SfGeneralTest, InitializeWithoutNamesClearsEveryVariableAndTheTimeOutTarget) {
  Value out;
  ASSERT_EQ(run("x := 5\r\ny := \"a long text here\"\r\nz := [1, 2]", &out), 0);
  ev_free_value(&out);
  ex_input_state.timeout_target = static_cast<int32_t>(kIcon);
  const std::string lines = traced("var", [&] {
    ASSERT_EQ(run("Initialize()", &out), 0);
    ev_free_value(&out);
  });
  EXPECT_EQ(lines, "");  // cleared, not assigned
  EXPECT_EQ(var(1), "i:0");
  EXPECT_EQ(var(2), "i:0");
  EXPECT_EQ(var(10), "i:0");
  EXPECT_EQ(ex_input_state.timeout_target, 0);
  EXPECT_EQ(ev_error_word, 0);
}

TEST_F(SfGeneralTest, InitializeWithNamesGivesThoseTheirInitialValue) {
  Value out;
  ASSERT_EQ(run("x := 5\r\ny := 6\r\nInitialize(x)", &out), 0);
  ev_free_value(&out);
  EXPECT_EQ(var(1), "i:0");
  EXPECT_EQ(var(2), "i:6");
}

// A window whose client area is offset from its frame, as a framed
// presentation window is.
class SfWindowTest : public SfGeneralTest {
 protected:
  void SetUp() override {
    SfGeneralTest::SetUp();
    host_ = make_host();
    ASSERT_TRUE(host_->ok());
    main_reset();
    win::WNDCLASS wc;
    wc.lpfnWndProc = win::DefWindowProc;
    wc.lpszClassName = "SfGenPres";
    ASSERT_NE(win::RegisterClass(&wc), 0);
    window_ = win::CreateWindow("SfGenPres", "P", win::WS_OVERLAPPED | win::WS_VISIBLE, 0, 0, 300,
                                200, 0, 0, 0, nullptr);
    ASSERT_NE(window_, 0u);
    ex_input_state.pres_window = window_;
  }
  void TearDown() override {
    ex_input_state.pres_window = 0;
    win::DestroyWindow(window_);
    main_reset();
    host_.reset();
    SfGeneralTest::TearDown();
  }
  virtual const char* script() const { return "wait 100000000\n"; }
  virtual std::unique_ptr<win::UserTestHost> make_host() const {
    return std::make_unique<win::UserTestHost>(script());
  }
  win::RECT client_on_screen() const {
    win::RECT c{};
    win::GetClientRect(window_, &c);
    win::POINT at{0, 0};
    win::ClientToScreen(window_, &at);
    return win::RECT{.left = at.x,
                     .top = at.y,
                     .right = static_cast<int16_t>(at.x + c.right),
                     .bottom = static_cast<int16_t>(at.y + c.bottom)};
  }

  std::unique_ptr<win::UserTestHost> host_;
  win::HWND window_ = 0;
};

TEST_F(SfWindowTest, MoveWindowPutsTheClientCornerAtTheTopAndLeftGiven) {
  win::RECT insets{};
  wnd_get_frame_insets(window_, &insets);
  ASSERT_GT(insets.top, 0);  // a caption: the frame and client corners differ
  const std::string lines = traced("window", [] { call("MoveWindow", ints({40, 70})); });
  const win::RECT c = client_on_screen();
  EXPECT_EQ(c.left, 70);
  EXPECT_EQ(c.top, 40);
  EXPECT_EQ(lines.rfind("window: place ", 0), 0u) << lines;
  // No presentation window: nothing moves.
  ex_input_state.pres_window = 0;
  call("MoveWindow", ints({5, 5}));
  EXPECT_EQ(client_on_screen().left, 70);
}

TEST_F(SfWindowTest, ResizeWindowGivesTheClientAreaTheSize) {
  call("MoveWindow", ints({30, 20}));
  call("ResizeWindow", ints({320, 180}));
  const win::RECT c = client_on_screen();
  EXPECT_EQ(c.right - c.left, 320);
  EXPECT_EQ(c.bottom - c.top, 180);
  EXPECT_EQ(c.left, 20);  // not moved
  EXPECT_EQ(c.top, 30);
}

// A place or size at the edge of the integers stops at the edge of the
// screen's coordinates, with no sum overflowing on the way: the window
// goes where a value just past that edge puts it.
TEST_F(SfWindowTest, ThePlaceAndSizeAtTheEdgesOfTheIntegersAreClamped) {
  const struct {
    const char* name;
    int32_t edge, past;  // a value at the integers' edge, one just past the coordinates'
  } cases[] = {
      {"MoveWindow", INT32_MIN, -40000},
      {"MoveWindow", INT32_MAX, 40000},
      {"ResizeWindow", INT32_MAX, 40000},
      {"ResizeWindow", INT32_MIN, -40000},
  };
  const auto frame_after = [this](const char* name, int32_t value) {
    win::SetWindowPos(window_, 0, 0, 0, 300, 200, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    call(name, ints({value, value}));
    win::RECT frame{};
    win::GetWindowRect(window_, &frame);
    return frame;
  };
  for (const auto& c : cases) {
    const win::RECT want = frame_after(c.name, c.past);
    const win::RECT got = frame_after(c.name, c.edge);
    EXPECT_EQ(got.left, want.left) << c.name << " " << c.edge;
    EXPECT_EQ(got.top, want.top) << c.name << " " << c.edge;
    EXPECT_EQ(got.right, want.right) << c.name << " " << c.edge;
    EXPECT_EQ(got.bottom, want.bottom) << c.name << " " << c.edge;
  }
  EXPECT_EQ(frame_after("MoveWindow", INT32_MIN).left, -32768);
  EXPECT_EQ(frame_after("MoveWindow", INT32_MAX).top, 32767);
}

// The headless backend has no sound: the beep is a line on the window
// channel, the standard one of type -1.
TEST_F(SfWindowTest, BeepIsTracedHeadless) {
  const size_t before = win::user_beep_log().size();
  EXPECT_EQ(traced("window", [] { call("Beep", {}); }), "window: beep -1\n");
  ASSERT_EQ(win::user_beep_log().size(), before + 1);
  EXPECT_EQ(win::user_beep_log().back(), 0xFFFFu);
}

// The window over a kit-made piece open as the current one: its root's
// keep-size option of the menu bar (common byte 1 bit 6), a Sprite (node 6)
// and a Calc (node 7) whose common attribute 515/0x308 is set.
class SfPieceTest : public SfWindowTest {
 protected:
  void SetUp() override {
    SfWindowTest::SetUp();
    folder_ = root_ + "/PIECE";
    std::filesystem::create_directories(folder_);
    ASSERT_TRUE(start_piece_modules(folder_));
    pk::Piece piece;
    piece.node_count = 8;
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 6);
    pk::add_icon(piece, 6, ND_SPRITE, 1, 7);
    pk::Icon& calc = pk::add_icon(piece, 7, ND_CALC, 1, 0);
    calc.common[3] = 0x08;
    const pk::Bytes bytes = pk::write_piece(piece);
    std::ofstream(folder_ + "/T.Q4R", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(open_piece_world("T.Q4R", 1, &spec_), 0);
    open_current_piece.world = 1;
  }
  void TearDown() override {
    open_current_piece.world = 0;
    stop_piece_modules({spec_});
    SfWindowTest::TearDown();
  }
  static void keep_size(bool on) {
    nd_set_attr(
        nd_make_id(1, 1), ND_FIELD_ROOT_FLAGS1,
        static_cast<int32_t>(static_cast<uint16_t>(ND_BIT_ROOT_TALL_MENU)) << 16 | (on ? 1 : 0));
  }

  std::string folder_;
  FileSpecRoot* spec_ = nullptr;
};

// The client area gets the height asked for, also with a menu bar; a piece
// that keeps its size with the bar gives the bar's height from it. The
// setting is the running piece's, also when the calculation's icon belongs
// to another world.
TEST_F(SfPieceTest, ResizeWindowWithAMenuBarKeepsOrTakesTheBarsHeight) {
  const int bar = wnd_menu_bar_height();
  const win::HMENU menu = win::CreateMenu();
  struct Case {
    bool menu, keep;
    NodeId caller;
    int height;
  } cases[] = {
      {false, false, kIcon, 180},     {false, true, kIcon, 180},        {true, false, kIcon, 180},
      {true, true, kIcon, 180 - bar}, {true, true, 0x20007, 180 - bar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.menu << c.keep << " from " << c.caller);
    win::SetMenu(window_, c.menu ? menu : 0);
    keep_size(c.keep);
    call_from(c.caller, "ResizeWindow", ints({320, 180}));
    const win::RECT r = client_on_screen();
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(r.bottom - r.top, c.height);
  }
  win::SetMenu(window_, 0);
  win::DestroyMenu(menu);
}

// ShowMenuBar puts the bar on the presentation window and takes it off
// again; the client area sized with it keeps the height asked for.
TEST_F(SfPieceTest, ShowMenuBarShowsAndHidesTheBar) {
  ASSERT_EQ(main_register_class(win::SW_SHOWNORMAL), 1);
  ASSERT_EQ(main_create_window(win::SW_SHOWNORMAL, 0), 1);
  const win::HWND main = main_window();
  ex_input_state.pres_window = main;
  EXPECT_EQ(traced("menu", [] { call("ShowMenuBar", ints({1})); }), "menu: bar shown\n");
  EXPECT_NE(win::GetMenu(main), 0u);
  call("ResizeWindow", ints({300, 150}));
  win::RECT client{};
  win::GetClientRect(main, &client);
  EXPECT_EQ(client.bottom, 150);
  EXPECT_EQ(traced("menu", [] { call("ShowMenuBar", ints({0})); }), "menu: bar hidden\n");
  EXPECT_EQ(win::GetMenu(main), 0u);
  ex_input_state.pres_window = window_;
  exmenu_term();
  mnsys_term();
  main_forget_window();
  win::DestroyWindow(main);
}

// A Sprite has no object yet to take the focus: the stand-in is noted.
TEST_F(SfPieceTest, SetKeyboardFocusToASpriteIsNotedAsAStandIn) {
  EXPECT_EQ(call("SetKeyboardFocus", ints({static_cast<int32_t>(nd_make_id(1, 7))})), "i:0");
  EXPECT_FALSE(stub_was_noted("SetKeyboardFocus of a Sprite or Movie icon"));
  EXPECT_EQ(call("SetKeyboardFocus", ints({static_cast<int32_t>(nd_make_id(1, 6))})), "i:0");
  EXPECT_TRUE(stub_was_noted("SetKeyboardFocus of a Sprite or Movie icon"));
}

TEST_F(SfPieceTest, BackDoorThreeReadsTheIconsCommonAttribute) {
  EXPECT_EQ(call("BackDoor", ints({3, static_cast<int32_t>(nd_make_id(1, 7))})), "i:1");
  EXPECT_EQ(call("BackDoor", ints({3, static_cast<int32_t>(nd_make_id(1, 1))})), "i:0");
}

class SfMouseTest : public SfWindowTest {
 protected:
  const char* script() const override { return "down 20 40\nwait 300\nup 20 40\nwait 100000000\n"; }
  void press() {
    win::MSG msg;
    while (win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE)) {
      win::DispatchMessage(&msg);
      if (msg.message == win::WM_LBUTTONDOWN) break;
    }
    ASSERT_EQ(utl_mouse_still_down(), 1);
  }
};

TEST_F(SfMouseTest, WaitMouseUpReturnsOnceTheButtonIsUp) {
  const uint32_t start = win::GetTickCount();
  press();
  EXPECT_EQ(call("WaitMouseUp", {}), "i:0");
  EXPECT_GE(win::GetTickCount() - start, 300u);
  EXPECT_EQ(utl_mouse_still_down(), 0);
}

// A close asked for while the button is held ends the wait at once.
TEST_F(SfMouseTest, WaitMouseUpEndsOnACloseRequest) {
  press();
  main_request_close();
  const uint32_t start = win::GetTickCount();
  EXPECT_EQ(call("WaitMouseUp", {}), "i:0");
  EXPECT_LT(win::GetTickCount() - start, 300u);
  EXPECT_EQ(utl_mouse_still_down(), 1);
}

// A maximize left queued for the main loop does not hold the clock: the
// looks for the release let time pass, and the maximize stays queued.
TEST_F(SfMouseTest, WaitMouseUpWaitsBehindAMaximizeLeftQueued) {
  press();
  ASSERT_TRUE(win::PostMessage(window_, win::WM_SYSCOMMAND, win::SC_MAXIMIZE, 0));
  EXPECT_EQ(call("WaitMouseUp", {}), "i:0");
  EXPECT_EQ(utl_mouse_still_down(), 0);
  win::MSG msg;
  ASSERT_TRUE(win::PeekMessage(&msg, 0, 0, 0, win::PM_NOREMOVE | win::PM_NOYIELD));
  EXPECT_EQ(msg.message, win::WM_SYSCOMMAND);
}

// The headless backend of the script, counting the looks for host events.
class CountingBackend final : public win::host::Backend {
 public:
  CountingBackend(std::unique_ptr<win::host::Backend> inner, int* looks)
      : inner_(std::move(inner)), looks_(looks) {}
  std::string_view name() const override { return inner_->name(); }
  bool open(win::host::Screen& screen, std::string_view title) override {
    return inner_->open(screen, title);
  }
  void set_title(std::string_view title) override { inner_->set_title(title); }
  bool next_event(win::host::Event& event, uint32_t wait_ms) override {
    ++*looks_;
    return inner_->next_event(event, wait_ms);
  }
  std::optional<uint32_t> next_event_due() const override { return inner_->next_event_due(); }
  bool script_over() const override { return inner_->script_over(); }
  void present(const win::host::Screen& screen) override { inner_->present(screen); }

 private:
  std::unique_ptr<win::host::Backend> inner_;
  int* looks_;
};

class SfMouseLooksTest : public SfMouseTest {
 protected:
  std::unique_ptr<win::UserTestHost> make_host() const override {
    win::host::Screen screen;
    screen.width = 640;
    screen.height = 480;
    screen.bits_per_pixel = 8;
    win::host::ScriptError error;
    auto inner = win::host::make_headless_backend(script(), screen, &error);
    return std::make_unique<win::UserTestHost>(
        std::make_unique<CountingBackend>(std::move(inner), &looks_));
  }
  mutable int looks_ = 0;
};

// Behind a maximize left queued the wait is no busy loop: each pass looks
// for the release with looks that let time pass (a short host wait, or a
// virtual millisecond), so the host is looked at a few times a millisecond.
TEST_F(SfMouseLooksTest, WaitMouseUpLetsTimePassAtEachPassBehindAQueuedMaximize) {
  press();
  ASSERT_TRUE(win::PostMessage(window_, win::WM_SYSCOMMAND, win::SC_MAXIMIZE, 0));
  const uint32_t start = win::GetTickCount();
  looks_ = 0;
  EXPECT_EQ(call("WaitMouseUp", {}), "i:0");
  const uint32_t elapsed = win::GetTickCount() - start;
  EXPECT_GE(elapsed, 250u);
  EXPECT_LE(looks_, static_cast<int>(3 * elapsed));
}

}  // namespace
}  // namespace pgn_test
