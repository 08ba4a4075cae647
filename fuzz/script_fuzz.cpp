// Input scripts of the headless player are written by people and by other
// programs, so any text may be handed over as one. The first two bytes give
// the screen's size; the rest is the script. A bad script is refused with a
// line inside it and a message; a good one hands out every event it holds
// on the virtual clock, each inside the screen and well formed, and then
// closes and ends the session, so the run always ends.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "win/host/backend.h"
#include "win/kernel/config.h"
#include "win/kernel/time.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

using win::host::Event;

void check_event(const Event& e, const win::host::Screen& screen) {
  switch (e.kind) {
    case Event::Kind::mouse_move:
    case Event::Kind::mouse_down:
    case Event::Kind::mouse_up:
      check(e.x >= 0 && e.x < screen.width && e.y >= 0 && e.y < screen.height);
      check(e.kind == Event::Kind::mouse_move ? e.button == 0 : e.button >= 1 && e.button <= 3);
      break;
    case Event::Kind::key_down:
    case Event::Kind::key_up:
      check(e.vk >= 1 && e.vk <= 254);
      check(!e.repeat || e.kind == Event::Kind::key_down);
      break;
    case Event::Kind::text: {
      check(e.text.size() == 1);
      const auto c = static_cast<uint8_t>(e.text[0]);
      check(c >= 0x20 && c != 0x7F);
      break;
    }
    case Event::Kind::screenshot:
      check(!e.path.empty());
      break;
    case Event::Kind::quit_request:
    case Event::Kind::focus_in:
    case Event::Kind::focus_out:
      break;
    case Event::Kind::expose:
    case Event::Kind::caret_blink:
      check(false);  // the script has no such command
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  win::host_config().virtual_clock = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  win::host::Screen screen;
  screen.width = 1 + data[0];
  screen.height = 1 + data[1];
  const std::string_view script(reinterpret_cast<const char*>(data + 2), size - 2);
  size_t lines = 0;
  for (char c : script) lines += c == '\n';
  if (!script.empty() && script.back() != '\n') ++lines;

  win::clock_virtual_set(0xFFFF0000u);  // near the wrap, where due times must still compare
  win::host::ScriptError error;
  auto backend = win::host::make_headless_backend(script, screen, &error);
  if (!backend) {
    check(error.line >= 1 && static_cast<size_t>(error.line) <= lines);
    check(!error.message.empty());
    return 0;
  }
  check(backend->open(screen, "fuzz"));
  // Each script byte makes a few events at most (a typed character five,
  // a key with modifiers two a name); then the close and the session's end.
  const size_t limit = 8 * script.size() + 8;
  size_t events = 0;
  bool closed = false, ended = false;
  for (;;) {
    Event e;
    if (backend->next_event(e, 0)) {
      check(++events <= limit);
      check(!ended);
      check_event(e, screen);
      if (e.kind == Event::Kind::quit_request) {
        if (e.end_session) ended = true;
      }
      closed = closed || e.kind == Event::Kind::quit_request;
      continue;
    }
    const auto due = backend->next_event_due();
    if (!due) break;
    // The clock only moves forward, to the next due time.
    const uint32_t now = win::GetTickCount();
    check(static_cast<int32_t>(*due - now) >= 0);
    win::clock_virtual_set(*due);
  }
  check(closed && ended);
  return 0;
}
