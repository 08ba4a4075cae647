// Alert boxes shown on a headless screen: their texts, buttons, places and
// answers, driven by input scripts and looked at while they show.
#include "display/alert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/text/syserr.h"
#include "display/dlg.h"
#include "resources/player_resources.h"
#include "tests/support/screenshot.h"
#include "tests/support/traced.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/resource.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

const win::ResourceTable& display_test_dialogs();
const win::ResourceTable& alert_test_resources();

namespace {

using Strings = std::vector<std::string>;

// The box as it shows: its text, the visible buttons from left to right,
// the buttons in tab order from the focus, its client width and each
// visible button's rectangle in it.
struct Look {
  bool seen = false;
  std::string text;
  Strings buttons;
  Strings tab_order;
  int client_width = 0;
  std::vector<win::RECT> rects;  // of `buttons`, in the same order
  win::HICON icon = 0;           // of item 101
  std::string golden;            // compared against when set
  std::string golden_message;
};
Look* look = nullptr;
const win::host::Screen* screen_of_test = nullptr;

std::string text_of(win::HWND h) {
  char buf[512] = "";
  win::GetWindowText(h, buf, sizeof buf);
  return buf;
}

void peek_box(win::HWND, win::UINT, win::UINT id, win::DWORD) {
  win::KillTimer(0, id);
  win::HWND box = win::GetActiveWindow();
  if (!look || !box) return;
  look->seen = true;
  look->text = text_of(win::GetDlgItem(box, 100));
  win::RECT client;
  win::GetClientRect(box, &client);
  look->client_width = client.right;
  look->icon = static_cast<win::HICON>(win::SendDlgItemMessage(box, 101, win::STM_GETICON, 0, 0));
  std::vector<std::pair<win::RECT, std::string>> shown;
  for (int i = 1; i <= 3; ++i) {
    win::HWND b = win::GetDlgItem(box, i);
    if (!b || !win::IsWindowVisible(b)) continue;
    win::RECT r;
    dlg_get_item_rect(box, static_cast<int16_t>(i), &r);
    shown.emplace_back(r, text_of(b));
  }
  std::sort(shown.begin(), shown.end(),
            [](const auto& a, const auto& b) { return a.first.left < b.first.left; });
  for (const auto& [r, t] : shown) {
    look->buttons.push_back(t);
    look->rects.push_back(r);
  }
  win::HWND first = win::GetFocus();
  for (win::HWND h = first; h;) {
    look->tab_order.push_back(text_of(h));
    h = win::GetNextDlgTabItem(box, h, win::FALSE);
    if (h == first) break;
  }
  if (!look->golden.empty()) {
    // Whatever waits to be painted is painted first.
    win::UpdateWindow(box);
    for (win::HWND c = win::GetWindow(box, win::GW_CHILD); c;
         c = win::GetWindow(c, win::GW_HWNDNEXT))
      win::UpdateWindow(c);
    win::RECT frame;
    win::GetWindowRect(box, &frame);
    auto c = pgn_test::compare_screenshot(
        *screen_of_test, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
        std::string(PGN_DISPLAY_GOLDEN) + "/" + look->golden + ".png", PGN_DISPLAY_OUT);
    look->golden_message = c.ok() ? "" : c.message;
  }
}

class AlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::trace_disable("alert,window,dialog,stub");
    pgn_player_resources_register();
  }
  void TearDown() override {
    if (host_) {
      win::gdi_set_font_catalogue(nullptr);
      win::gdi_detach();
    }
    host_.reset();
    screen_of_test = nullptr;
    look = nullptr;
    dlg_reset();
    pgn_player_resources_register();
  }
  // A fresh layer playing the script, with the controls and the test font.
  void attach(std::string_view script) {
    if (host_) {
      win::gdi_set_font_catalogue(nullptr);
      win::gdi_detach();
    }
    host_.reset();
    host_ = std::make_unique<win::UserTestHost>(script);
    ASSERT_TRUE(host_->ok());
    screen_of_test = &host_->screen;
    win::gdi_attach();
    win::ctl_attach();
    win::gdi_set_font_catalogue(catalogue_.get());
  }
  // Shows the alert under the script, looking at it once it shows (after
  // 10 ms: the script waits for that first).
  int16_t show(int16_t alert, const std::vector<PfArg>& args, std::string_view script, Look* out) {
    attach("wait 20\n" + std::string(script));
    look = out;
    win::SetTimer(0, 0, 10, peek_box);
    const int16_t answer = msg_alert_args(args, alert);
    look = nullptr;
    return answer;
  }

  // The test alerts, with the alert box 229 taken from the dialog
  // `alert_box` of their table (0: no alert box at all).
  void use_test_alerts(uint16_t alert_box = 229) {
    const win::ResourceTable& t = alert_test_resources();
    entries_.clear();
    for (size_t i = 0; i < t.entry_count; ++i) {
      win::ResourceEntry e = t.entries[i];
      if (e.type_id == win::RT_DIALOG && (e.id == 229 || e.id == alert_box)) {
        if (e.id != alert_box) continue;
        e.id = 229;
      }
      entries_.push_back(e);
    }
    table_ = {entries_.data(), entries_.size(), t.strings, t.string_count};
    win::resource_set_program_table(&table_);
  }

  std::vector<win::ResourceEntry> entries_;
  win::ResourceTable table_{};
  std::unique_ptr<win::UserTestHost> host_;
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
};

}  // namespace

// Each alert's text with its sub-texts and arguments in place, its buttons
// in their places (the tab order following them), and the answer of the
// keys the script presses; the end of the script answers button 1.
TEST_F(AlertTest, TextsButtonsAndAnswers) {
  struct Case {
    const char* name;
    int16_t alert;
    std::vector<PfArg> args;
    const char* script;
    const char* text;
    Strings buttons;  // left to right
    int16_t answer;
  };
  const Case cases[] = {
      {"56: Continue stands first and Enter on it answers 2",
       56,
       {int16_t{1}, "Icon 7"},
       "wait 50\nkey Return\n",
       "Unable to display \"Icon 7\" because memory is full.  If you continue other objects may "
       "also fail to appear.",
       {"Continue", "&Quit"},
       2},
      {"56: Tab goes on to Quit, button 1",
       56,
       {int16_t{1}, "Icon 7"},
       "wait 50\nkey Tab\nkey Return\n",
       nullptr,
       {"Continue", "&Quit"},
       1},
      {"56: Esc takes its second button",
       56,
       {int16_t{2}, "Icon 7"},
       "wait 50\nkey Escape\n",
       "Unable to display \"Icon 7\" because an error occured when reading the icon (probably bad "
       "data)..  If you continue other objects may also fail to appear.",
       {"Continue", "&Quit"},
       2},
      {"56 with the input over: button 1 (Quit)",
       56,
       {int16_t{3}, "X"},
       "",
       nullptr,
       {"Continue", "&Quit"},
       1},
      {"18 names the overlay device",
       18,
       {int16_t{2}},
       "",
       "Unable to communicate with the current overlay device.",
       {"&Setup Video", "&Continue Without Video"},
       1},
      {"22 says the disk is full",
       22,
       {int16_t{1}},
       "",
       "The disk is full.  You must cancel the selected operation.",
       {"Cancel"},
       1},
      {"22 with a sub-text it does not have inserts nothing",
       22,
       {int16_t{9}},
       "",
       "The  is full.  You must cancel the selected operation.",
       {"Cancel"},
       1},
      {"40: Esc does nothing, Enter chooses its one button",
       40,
       {},
       "wait 50\nkey Escape\nwait 50\nkey Return\n",
       "There is not enough memory to complete the operation.",
       {"Continue"},
       1},
      {"115: positional arguments after the sub-text",
       115,
       {int16_t{3}, "FOO.DLL", int32_t{126}},
       "wait 50\nkey Tab\nkey Return\n",
       "Unable to load a component needed by this file (FOO.DLL). [LoadLibrary reports error "
       "126.]",
       {"Continue", "&Don't Show Further Errors"},
       2},
      {"90: a sub-text inside a sub-text",
       90,
       {int16_t{1}, int16_t{3}, "Bell", "BEEP.DRV", "busy"},
       "",
       "A problem was encountered while trying to play the sound in icon \"Bell\".  The sound "
       "driver \"BEEP.DRV\" reports the following error:  \"busy\".",
       {"Continue", "&Don't Show Further Errors"},
       1},
      {"9: a dialog that cannot be made",
       9,
       {int16_t{1}},
       "",
       "The dialog box cannot be shown.  There is not enough memory to make its window.",
       {"Continue"},
       1},
      {"117: damaged button data",
       117,
       {int16_t{12}},
       "",
       "The button data in this file is damaged: the button style table has the wrong size or "
       "version.  The buttons may not appear correctly.  Please repackage.",
       {"Continue"},
       1},
      {"a missing alert shows 207 with its number",
       1234,
       {},
       "",
       "A serious error has occurred: Could not load message resource #1234.  ",
       {"Continue", "&Quit"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Look seen;
    EXPECT_EQ(show(c.alert, c.args, c.script, &seen), c.answer);
    ASSERT_TRUE(seen.seen);
    if (c.text) {
      EXPECT_EQ(seen.text, c.text);
    }
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(seen.tab_order, c.buttons) << "the focus on the first place, Tab to the next";
  }
}

// Alone, a button is centred and one pixel wider than its slot; two are
// centred at a third and two thirds of the width, or half a gap apart
// about the middle when their slots are too wide for that; three keep their
// slots; a label wider than its slot lays the row out anew with room around
// each label, widening the box when the row does not fit. The box is 375
// pixels wide; u is 8, so the gap is 24, half a gap 12 and the minimum
// width 72.
TEST_F(AlertTest, ButtonsAreLaidOutByTheirCount) {
  struct Span {
    int left, width;
    bool operator==(const Span&) const = default;
  };
  struct Case {
    const char* name;
    int16_t alert;
    std::vector<PfArg> args;
    uint16_t alert_box;  // 0: the player's
    int client_width;
    Strings buttons;  // left to right
    std::vector<Span> spans;
    Strings tab_order;  // from the focus
    const char* script;
    int16_t answer;
  };
  const Case cases[] = {
      {"one button", 40, {}, 0, 375, {"Continue"}, {{150, 75}}, {"Continue"}, "", 1},
      {"two at a third and two thirds",
       56,
       {int16_t{1}, "x"},
       0,
       375,
       {"Continue", "&Quit"},
       {{88, 74}, {213, 74}},
       {"Continue", "&Quit"},
       "",
       1},
      {"two crowded labels laid out anew",
       90,
       {int16_t{2}},
       0,
       375,
       {"Continue", "&Don't Show Further Errors"},
       {{40, 74}, {126, 184}},
       {"Continue", "&Don't Show Further Errors"},
       "",
       1},
      {"two slots too wide: half a gap apart about the middle",
       253,
       {},
       1229,
       375,
       {"OK", "Cancel"},
       {{41, 140}, {193, 140}},
       {"OK", "Cancel"},
       "",
       1},
      {"three buttons in their places' slots",
       401,
       {},
       229,
       375,
       {"Retry", "Skip", "Stop"},
       {{51, 74}, {151, 74}, {250, 74}},
       {"Retry", "Skip", "Stop"},
       "wait 50\nkey Return\n",
       2},
      {"two long labels widen the box",
       402,
       {},
       229,
       595,
       {"&Save Every Change to the Document Now", "&Throw Every Change Away and Close It"},
       {{12, 272}, {296, 263}},
       {"&Save Every Change to the Document Now", "&Throw Every Change Away and Close It"},
       "",
       1},
      {"no first button: the focus on the second button's place",
       403,
       {},
       229,
       375,
       {"Next", "Back"},
       {{88, 74}, {213, 74}},
       {"Back", "Next"},
       "wait 50\nkey Return\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.alert_box) use_test_alerts(c.alert_box);
    Look seen;
    EXPECT_EQ(show(c.alert, c.args, c.script, &seen), c.answer);
    pgn_player_resources_register();
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.client_width, c.client_width);
    EXPECT_EQ(seen.buttons, c.buttons);
    std::vector<Span> spans;
    for (const win::RECT& r : seen.rects) spans.push_back({r.left, r.right - r.left});
    EXPECT_TRUE(spans == c.spans);
    EXPECT_EQ(seen.tab_order, c.tab_order);
  }
}

// The trace lines stay as they were, the button a number now; the box's
// text is what the run reports last.
TEST_F(AlertTest, TracesTheBoxAndItsButtonAndKeepsItsText) {
  attach("");
  const std::string lines =
      pgn_test::traced("alert", [] { EXPECT_EQ(msg_alert(22, int16_t{2}), 1); });
  EXPECT_EQ(lines,
            "alert: box \"Pedagon\": The computer memory is full.  You must cancel the selected "
            "operation.\nalert: button 1\n");
  EXPECT_EQ(win::user_last_message_box(),
            "The computer memory is full.  You must cancel the selected operation.");
  // A close while input can still come (the window's close box) is Esc:
  // it takes the second button, and does nothing in a box without one.
  attach("wait 50\nclose\nwait 50\n");
  EXPECT_EQ(pgn_test::traced("alert", [] { EXPECT_EQ(msg_alert(253), 2); }),
            "alert: box \"Pedagon\": You have just resized an object set to be displayed as-is. "
            "Do you want to change it to a scaled object?\nalert: button 2\n");
  use_test_alerts();
  attach("wait 50\nclose\nwait 50\nkey Tab\nkey Return\n");
  EXPECT_EQ(pgn_test::traced("alert", [] { EXPECT_EQ(msg_alert(404), 3); }),
            "alert: box \"Pedagon\": No second button.\nalert: button 3\n");
  // The close that ends the script takes the first button.
  attach("wait 50\n");
  EXPECT_EQ(pgn_test::traced("alert", [] { EXPECT_EQ(msg_alert(253), 1); }),
            "alert: box \"Pedagon\": You have just resized an object set to be displayed as-is. "
            "Do you want to change it to a scaled object?\nalert: button 1\n");
}

// The expanded text stops at 298 characters, before the formatting; a "%"
// that the cut leaves last stays a plain "%".
TEST_F(AlertTest, AnExpandedTextIsCutAt298Characters) {
  win::resource_set_program_table(&display_test_dialogs());
  Look seen;
  show(300, {int16_t{1}, int16_t{1}, int16_t{1}, int16_t{1}}, "", &seen);
  const std::string sub = std::string(99, 'a') + "%";
  EXPECT_EQ(seen.text, (sub + sub + sub).substr(0, 298));
  use_test_alerts();
  Look cut;
  show(410, {int16_t{1}, int16_t{1}, int16_t{2}}, "", &cut);
  EXPECT_EQ(cut.text, std::string(297, 'a') + "%");
}

// Each icon kind shows its icon and beeps its sound; other kinds show no
// icon and beep the default sound.
TEST_F(AlertTest, TheIconKindPicksTheIconAndTheBeep) {
  struct Case {
    int16_t alert;
    win::LPCSTR icon;  // null: none
    win::UINT beep;
  };
  const Case cases[] = {
      {420, win::IDI_ASTERISK, win::MB_ICONASTERISK},
      {421, win::IDI_EXCLAMATION, win::MB_ICONEXCLAMATION},
      {422, win::IDI_HAND, win::MB_ICONHAND},
      {423, win::IDI_QUESTION, win::MB_ICONQUESTION},
      {424, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alert);
    use_test_alerts();
    Look seen;
    EXPECT_EQ(show(c.alert, {}, "", &seen), 1);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.icon, c.icon ? win::LoadIcon(0, c.icon) : 0);
    EXPECT_EQ(win::user_beep_log(), std::vector<win::UINT>{c.beep});
  }
}

// Quit in alert 207 is an internal error of the module "message"; so is a
// missing alert 207.
TEST_F(AlertTest, QuitInTheMissingAlertsBoxAndAMissing207AreInternalErrors) {
  attach("wait 50\nkey Tab\nkey Return\n");
  try {
    msg_alert(1234);
    ADD_FAILURE() << "no internal error";
  } catch (const InternalError& e) {
    EXPECT_EQ(std::string(e.message).rfind("message, ", 0), 0u) << e.message;
  }
  const win::ResourceTable none = {nullptr, 0, nullptr, 0};
  win::resource_set_program_table(&none);
  attach("");
  EXPECT_THROW(msg_alert(40), InternalError);
  EXPECT_EQ(win::user_beep_log(), std::vector<win::UINT>{}) << "no alert was found";
  // Without the alert box, alert 40 counts as missing: 207 is shown in its
  // place, and as it cannot show either, that is an internal error too.
  use_test_alerts(0);
  attach("");
  try {
    msg_alert(40);
    ADD_FAILURE() << "no internal error";
  } catch (const InternalError& e) {
    EXPECT_EQ(std::string(e.message).rfind("message, 2", 0), 0u) << e.message;
  }
  EXPECT_EQ(win::user_beep_log(), (std::vector<win::UINT>{win::MB_ICONHAND, win::MB_ICONHAND}))
      << "the beeps of 40 and of 207, both hands";
}

// The boxes of alerts 15, 56 and 90 as they look: icon, text and buttons.
TEST_F(AlertTest, TheBoxesLookAsTheyShould) {
  struct Case {
    const char* golden;
    int16_t alert;
    std::vector<PfArg> args;
  };
  const Case cases[] = {
      {"alert_15", 15, {int16_t{1}, "SAMPLE.Q4R", "missing record"}},
      {"alert_56", 56, {int16_t{1}, "Title Page"}},
      {"alert_90", 90, {int16_t{1}, int16_t{2}, "Bell", "busy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    Look seen;
    seen.golden = c.golden;
    show(c.alert, c.args, "", &seen);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.golden_message, "");
  }
}
