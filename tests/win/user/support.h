// Fixtures of the window layer's tests: a backend fed by the test with host
// events due at given virtual times, and window procedures that record the
// messages they get.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "win/host/backend.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace usertest {

using namespace win;

class FakeBackend final : public host::Backend {
 public:
  std::string_view name() const override { return "fake"; }
  bool open(host::Screen& screen, std::string_view) override {
    screen.pixels.assign(
        static_cast<size_t>(screen.width) * screen.height * (screen.bits_per_pixel / 8), 0);
    return true;
  }
  void set_title(std::string_view) override {}
  bool next_event(host::Event& event, uint32_t) override {
    if (events_.empty() || static_cast<int32_t>(GetTickCount() - events_.front().first) < 0)
      return false;
    event = events_.front().second;
    events_.pop_front();
    return true;
  }
  std::optional<uint32_t> next_event_due() const override {
    if (events_.empty()) return std::nullopt;
    return events_.front().first;
  }
  void present(const host::Screen&) override { ++presents; }
  void caret_blink(uint32_t ms) override { blink_ms = ms; }
  void set_cursor(const host::CursorImage* cursor) override {
    cursors.push_back(cursor ? std::optional<host::CursorImage>(*cursor) : std::nullopt);
  }
  bool clipboard_text(std::string& utf8) override {
    if (!host_clipboard) return false;
    utf8 = *host_clipboard;
    return true;
  }
  bool set_clipboard_text(const std::string& utf8) override {
    if (!host_clipboard || host_write_fails) return false;
    *host_clipboard = utf8;
    return true;
  }

  // Queues an event due now plus delay_ms.
  void add(host::Event ev, DWORD delay_ms = 0) {
    events_.emplace_back(GetTickCount() + delay_ms, ev);
  }
  void mouse(host::Event::Kind kind, int x, int y, int button = 1, DWORD delay_ms = 0) {
    host::Event ev;
    ev.kind = kind;
    ev.x = x;
    ev.y = y;
    ev.button = button;
    add(ev, delay_ms);
  }
  void key(host::Event::Kind kind, uint16_t vk, uint16_t scan = 0, std::string text = "") {
    host::Event ev;
    ev.kind = kind;
    ev.vk = vk;
    ev.scan = scan;
    ev.text = std::move(text);
    add(ev);
  }
  void text(std::string t) {
    host::Event ev;
    ev.kind = host::Event::Kind::text;
    ev.text = std::move(t);
    add(ev);
  }
  void simple(host::Event::Kind kind) {
    host::Event ev;
    ev.kind = kind;
    add(ev);
  }
  int presents = 0;
  uint32_t blink_ms = 0;                                  // what the layer last asked to blink at
  std::vector<std::optional<host::CursorImage>> cursors;  // each look shown, empty: hidden
  std::optional<std::string> host_clipboard;  // set: a host clipboard shared with others
  bool host_write_fails = false;              // the host refuses what is put on its clipboard

 private:
  std::deque<std::pair<DWORD, host::Event>> events_;
};

struct Rec {
  HWND hwnd;
  UINT message;
  WPARAM wp;
  LPARAM lp;
};

std::string message_name(UINT m);

// What the recording procedures saw, and what they do besides DefWindowProc.
struct Recorder {
  std::vector<Rec> log;
  std::map<HWND, std::string> names;
  // Answers instead of DefWindowProc when it returns true.
  std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> hook;
  bool record_noise = false;  // WM_NCHITTEST, WM_GETTEXT and the like

  // "name:WM_X" for each recorded message, in order.
  std::vector<std::string> seen() const;
  std::vector<std::string> seen(std::initializer_list<UINT> only) const;
  void clear() { log.clear(); }
};
Recorder& recorder();
LRESULT recording_proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp);

// A fresh layer on a fake backend, with the recording classes "Rec" (double
// clicks) and "Plain" (none) registered.
class UserTest : public ::testing::Test {
 protected:
  void SetUp() override { attach(8); }
  void TearDown() override;
  // A fresh layer on a new fake backend and a screen of that depth.
  void attach(int bits_per_pixel);
  // The screen's pixel at (x, y): the index on 8-bit screens, else 0x00RRGGBB.
  uint32_t pixel(int x, int y) const;
  HWND make(const char* name, DWORD style, int x, int y, int w, int h, HWND parent = 0,
            const char* cls = "Rec", DWORD ex_style = 0);
  // Removes and dispatches every waiting message; answers how many.
  int drain();
  // Dispatches messages until the fake backend has no more events either.
  int run();

  FakeBackend* fake = nullptr;
  std::unique_ptr<UserTestHost> host;
};

}  // namespace usertest
