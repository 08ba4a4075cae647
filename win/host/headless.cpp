// The headless backend: the screen in memory, input from a script on the
// virtual clock.
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "win/host/backend.h"
#include "win/host/keys.h"
#include "win/host/printable.h"
#include "win/host/quit_signal.h"
#include "win/kernel/codepage.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"

namespace win::host {
namespace {

// A name in double quotes for an error message. (Built by appending: gcc 12
// misreads "literal" + std::string at -O3 and warns.)
std::string quoted(std::string_view name) {
  std::string out = "\"";
  out += name;
  out += '"';
  return out;
}

// Due times are compared by the sign of a 32-bit difference. At 0x80000001 ms ahead, now - due_
// would be 0x7FFFFFFF, which is positive, and the step would already count as due.
constexpr uint32_t kMaxWaitMs = 0x7FFFFFFF;  // keeps due times comparable across the wrap
constexpr uint32_t kEndSessionMs = 10000;    // from the script's last close to the session's end

// Either a pause or an event: ms counts only when wait is set, event only when it is not. A
// default Event is the close.
struct Step {
  bool wait = false;
  uint32_t ms = 0;
  Event event;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line into arguments; a '#' outside quotes ends the line.
bool split_line(std::string_view line, std::vector<std::string>& out, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    if (is_blank(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    std::string arg;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') {
        // Inside quotes a backslash escapes only a quote or another backslash. Before anything
        // else it stays as text, so "shots\a.bmp" keeps its backslash.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
          ++i;
        arg += line[i++];
      }
      if (i == line.size()) {
        error = "a quoted argument has no closing quote";
        return false;
      }
      ++i;
      if (i < line.size() && !is_blank(line[i]) && line[i] != '#') {
        error = "a closing quote must be followed by a blank";
        return false;
      }
    } else {
      while (i < line.size() && !is_blank(line[i]) && line[i] != '#') arg += line[i++];
    }
    out.push_back(std::move(arg));
  }
  return true;
}

bool parse_number(const std::string& text, uint32_t max, uint32_t& out) {
  // Ten digits hold every 32-bit value and cannot overflow the 64-bit sum, so the range check can
  // wait until the end. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > max) return false;
  out = static_cast<uint32_t>(n);
  return true;
}

// Turns script lines into steps before the run begins. The queue belongs to the caller and must
// outlive the reader. down_ carries over from line to line, so lines must be read in script order.
class ScriptReader {
 public:
  ScriptReader(const Screen& screen, std::deque<Step>& steps) : screen_(screen), steps_(steps) {}

  // One line's commands go to the steps; false with a message when the line is bad.
  bool read(std::string_view line, std::string& error) {
    std::vector<std::string> args;
    if (!split_line(line, args, error)) return false;
    if (args.empty()) return true;
    std::string command = args[0];
    args.erase(args.begin());
    if (command == "wait") return wait(args, error);
    if (command == "move") return mouse(command, Event::Kind::mouse_move, 0, args, error);
    if (command == "down") return mouse(command, Event::Kind::mouse_down, 1, args, error);
    if (command == "up") return mouse(command, Event::Kind::mouse_up, 1, args, error);
    if (command == "click") return mouse(command, Event::Kind::mouse_down, 2, args, error);
    if (command == "dblclick") return mouse(command, Event::Kind::mouse_down, 4, args, error);
    if (command == "key" || command == "keydown" || command == "keyup")
      return key(command, args, error);
    if (command == "type") return type(args, error);
    if (command == "focus") return focus(args, error);
    if (command == "screenshot") return screenshot(args, error);
    if (command == "close") {
      if (!count(command, args, 0, 0, error)) return false;
      push(Event{});
      return true;
    }
    error = "unknown command \"" + command + "\"";
    return false;
  }

 private:
  static bool count(const std::string& command, const std::vector<std::string>& args, size_t lo,
                    size_t hi, std::string& error) {
    if (args.size() >= lo && args.size() <= hi) return true;
    error = command + (args.size() < lo ? " needs more arguments" : " has too many arguments");
    return false;
  }

  void push(const Event& event) {
    Step step;
    step.event = event;
    steps_.push_back(std::move(step));
  }

  bool wait(const std::vector<std::string>& args, std::string& error) {
    uint32_t ms = 0;
    if (!count("wait", args, 1, 1, error)) return false;
    if (!parse_number(args[0], kMaxWaitMs, ms)) {
      error = "wait needs milliseconds from 0 to 2147483647, not \"" + args[0] + "\"";
      return false;
    }
    // Waits in a row are one wait.
    if (!steps_.empty() && steps_.back().wait) {
      // Merging is needed because take_wait removes a single wait from the head; next_event would
      // deliver a second one as a close. The total keeps the limit of one wait: 2000000000
      // followed by 200000000 is refused.
      if (steps_.back().ms + uint64_t{ms} > kMaxWaitMs) {
        error = "waits in a row add up to more than 2147483647 ms";
        return false;
      }
      steps_.back().ms += ms;
      return true;
    }
    Step step;
    step.wait = true;
    step.ms = ms;
    steps_.push_back(std::move(step));
    return true;
  }

  bool coordinate(const std::string& text, const char* axis, int size, int& out,
                  std::string& error) {
    uint32_t v = 0;
    if (!parse_number(text, static_cast<uint32_t>(size - 1), v)) {
      error = std::string(axis) + " must be a screen pixel from 0 to " + std::to_string(size - 1) +
              ", not \"" + text + "\"";
      return false;
    }
    out = static_cast<int>(v);
    return true;
  }

  // presses: 0 a move, 1 one event of the kind, 2 a click, 4 a double click.
  bool mouse(const std::string& command, Event::Kind kind, int presses,
             const std::vector<std::string>& args, std::string& error) {
    if (!count(command, args, 2, presses ? 3 : 2, error)) return false;
    Event ev;
    ev.kind = kind;
    if (!coordinate(args[0], "X", screen_.width, ev.x, error)) return false;
    if (!coordinate(args[1], "Y", screen_.height, ev.y, error)) return false;
    if (presses) {
      std::string b = args.size() > 2 ? args[2] : "left";
      ev.button = b == "left" ? 1 : b == "right" ? 2 : b == "middle" ? 3 : 0;
      if (!ev.button) {
        error = "unknown button \"" + b + "\" (left, right or middle)";
        return false;
      }
    }
    if (presses <= 1) {
      push(ev);
      return true;
    }
    // Even k presses and odd k releases, so a double click becomes down, up, down, up at one spot.
    // With no waits between them, all four fall due at the same moment.
    for (int k = 0; k < presses; ++k) {
      ev.kind = k % 2 ? Event::Kind::mouse_up : Event::Kind::mouse_down;
      push(ev);
    }
    return true;
  }

  void key_event(Event::Kind kind, uint16_t vk, bool extended = false) {
    Event ev;
    ev.kind = kind;
    ev.vk = vk;
    ev.scan = scan_code_of(vk);
    ev.extended = extended;
    if (kind == Event::Kind::key_down) {
      // insert reports whether the key was new, so a second keydown A without a keyup between them
      // is a repeat.
      ev.repeat = !down_.insert(vk).second;
    } else {
      down_.erase(vk);
    }
    push(ev);
  }

  // Reads a chord such as Ctrl+Shift+S. The whole chord is parsed before anything is queued, so a
  // bad part leaves neither steps nor held keys behind.
  bool key(const std::string& command, const std::vector<std::string>& args, std::string& error) {
    if (!count(command, args, 1, 1, error)) return false;
    std::vector<NamedKey> keys;  // modifiers first, the key last
    std::string_view rest = args[0];
    for (;;) {
      size_t plus = rest.find('+');
      std::string_view part = rest.substr(0, plus);
      // A plus sign is always a separator, so Ctrl++ has an empty part and is refused; that key is
      // written Ctrl+= instead.
      auto key = part.empty() ? std::nullopt : key_from_name(part);
      if (!key) {
        error = "unknown key ";
        error += quoted(part);
        return false;
      }
      keys.push_back(*key);
      if (plus == std::string_view::npos) break;
      if (key->vk != VK_SHIFT && key->vk != VK_CONTROL && key->vk != VK_MENU) {
        error = quoted(part);
        error += " is not a modifier (Shift, Ctrl or Alt)";
        return false;
      }
      rest.remove_prefix(plus + 1);
    }
    // keydown only presses, keyup only releases, key does both. Releases run backwards so that
    // modifiers outlast the key: Ctrl+S gives Ctrl down, S down, S up, Ctrl up.
    if (command != "keyup") {
      for (const NamedKey& k : keys) key_event(Event::Kind::key_down, k.vk, k.extended);
    }
    if (command != "keydown") {
      for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        key_event(Event::Kind::key_up, it->vk, it->extended);
    }
    return true;
  }

  bool type(const std::vector<std::string>& args, std::string& error) {
    if (!count("type", args, 1, 1, error)) return false;
    const std::string& text = args[0];
    std::vector<uint8_t> chars;
    for (size_t i = 0; i < text.size();) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character, so len grows to take them in: é is
      // the two bytes C3 A9 and must convert to a single byte.
      size_t len = 1;
      while (i + len < text.size() && (static_cast<uint8_t>(text[i + len]) & 0xC0) == 0x80) ++len;
      std::string one(text, i, len), cp;
      bool exact = utf8_to_cp1252(one, cp) && cp.size() == 1;
      if (!exact) {
        error = "\"" + one + "\" cannot be typed: it is not a character of code page 1252";
        return false;
      }
      uint8_t c = static_cast<uint8_t>(cp[0]);
      // Below 0x20, DEL, and the C1 controls that 1252's five holes carry.
      if (c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) {
        error = "type takes no control characters (use key for Enter, Tab and the like)";
        return false;
      }
      chars.push_back(c);
      i += len;
    }
    for (uint8_t c : chars) {
      Event text_ev;
      text_ev.kind = Event::Kind::text;
      text_ev.text = std::string(1, static_cast<char>(c));
      auto key = key_for_char(c);
      if (!key) {
        // A character that has no key, such as é, arrives as text alone, without key events.
        push(text_ev);
        continue;
      }
      // Shift is pressed only if the script does not already hold it; otherwise the release below
      // would end a hold begun by keydown Shift. Typing A unheld gives Shift down, A down, the
      // text, A up, Shift up.
      bool press_shift = key->shift && !down_.count(VK_SHIFT);
      if (press_shift) key_event(Event::Kind::key_down, VK_SHIFT);
      key_event(Event::Kind::key_down, key->vk);
      push(text_ev);
      key_event(Event::Kind::key_up, key->vk);
      if (press_shift) key_event(Event::Kind::key_up, VK_SHIFT);
    }
    return true;
  }

  bool focus(const std::vector<std::string>& args, std::string& error) {
    if (!count("focus", args, 1, 1, error)) return false;
    Event ev;
    if (args[0] == "in") {
      ev.kind = Event::Kind::focus_in;
    } else if (args[0] == "out") {
      ev.kind = Event::Kind::focus_out;
    } else {
      error = "focus takes in or out, not \"" + args[0] + "\"";
      return false;
    }
    push(ev);
    return true;
  }

  bool screenshot(const std::vector<std::string>& args, std::string& error) {
    if (!count("screenshot", args, 1, 2, error)) return false;
    Event ev;
    ev.kind = Event::Kind::screenshot;
    ev.path = args[0];
    if (ev.path.empty()) {
      error = "screenshot needs a file name";
      return false;
    }
    if (args.size() > 1 && !utf8_to_cp1252(args[1], ev.window)) {
      error = "the window title \"" + args[1] + "\" does not fit code page 1252";
      return false;
    }
    push(ev);
    return true;
  }

  const Screen& screen_;
  std::deque<Step>& steps_;
  std::set<uint16_t> down_;  // keys held, so a second press is a repeat
};

// Plays the steps against the virtual clock. due_ is the one deadline in force: first the head
// step's, then the final close's, then the session end's. started_, closed_ and session_ended_ are
// set in that order and never cleared.
class HeadlessBackend final : public Backend {
 public:
  explicit HeadlessBackend(std::deque<Step> steps) : steps_(std::move(steps)) {}
  std::string_view name() const override { return "headless"; }

  bool open(Screen& screen, std::string_view) override {
    size_t bytes = static_cast<size_t>(screen.width) * screen.height * (screen.bits_per_pixel / 8);
    screen.pixels.assign(bytes, 0);
    quit_signals_install();
    // The script's time starts at the first open or next_event, whichever comes first. Opening
    // again clears the pixels but does not restart it.
    if (!started_) start();
    return true;
  }

  void set_title(std::string_view) override {}

  // Does not wait itself: the second argument is ignored, and false means that nothing is due.
  // next_event_due tells when to ask again.
  bool next_event(Event& event, uint32_t) override {
    if (quit_signal_take()) {
      // SIGTERM and SIGHUP end the session; they are not the close box.
      event = Event{};
      event.end_session = true;
      return true;
    }
    if (!started_) start();
    uint32_t now = clock_now_uncounted();
    if (closed_) {
      // A program that ignored the close has its session ended.
      if (session_ended_ || static_cast<int32_t>(now - due_) < 0) return false;
      // Makes the end of the session a single delivery; after it only signals still produce
      // events. If the close was taken at 5000, this comes from 15000 on.
      session_ended_ = true;
      event = Event{};
      event.end_session = true;
      return true;
    }
    // Reading the difference as signed keeps this right when the 32-bit clock wraps: now 5 and
    // due_ 0xFFFFFFFB differ by 10, so the step is due.
    if (static_cast<int32_t>(now - due_) < 0) return false;
    // A script that ends in its own close gets this one as well. A trailing wait delays it,
    // because take_wait has already moved due_.
    if (steps_.empty()) {
      // The script is over: close, so a headless run always ends.
      closed_ = true;
      due_ = now + kEndSessionMs;
      event = Event{};
      return true;
    }
    event = steps_.front().event;
    steps_.pop_front();
    // A wait counts from when the step was actually taken: due at 1100 but fetched at 1120, with
    // wait 50 behind it, puts the next at 1170. Without a wait due_ stays put, and the next step
    // is due at once.
    take_wait(now);
    return true;
  }

  // Before the start this works out the time that start would set, without changing any state. No
  // value means the script has nothing more to deliver.
  std::optional<uint32_t> next_event_due() const override {
    if (session_ended_) return std::nullopt;
    if (!started_) {
      uint32_t now = clock_now_uncounted();
      return !steps_.empty() && steps_.front().wait ? now + steps_.front().ms : now;
    }
    return due_;
  }

  bool script_over() const override { return closed_; }

  void present(const Screen&) override {}

  // No sound here: the beep shows as a line, its type as the 16-bit value
  // it is (-1 the standard beep).
  void beep(uint32_t type) override {
    if (trace_on("window")) trace("window", "beep " + std::to_string(static_cast<int16_t>(type)));
  }

 private:
  void start() {
    started_ = true;
    due_ = clock_now_uncounted();
    take_wait(due_);
  }
  // A wait at the head counts from now: the moment the step before it was taken.
  void take_wait(uint32_t now) {
    // With an event at the head due_ stays as it was. Afterwards the head is never a wait, which
    // next_event relies on when it takes the front event.
    if (steps_.empty() || !steps_.front().wait) return;
    due_ = now + steps_.front().ms;
    steps_.pop_front();
  }

  std::deque<Step> steps_;  // waits in a row are merged, so no two follow each other
  uint32_t due_ = 0;        // virtual time at which the head step (or the end) falls due
  bool started_ = false;
  bool closed_ = false;         // the script is over and its last close handed out
  bool session_ended_ = false;  // and the end of the session after it
};

}  // namespace

// Reads the whole script before anything runs, so one bad line gives null and no backend. Its
// number counts from 1 and includes blank lines. Coordinates are checked against the screen's size
// at this call, so that must already be set.
std::unique_ptr<Backend> make_headless_backend(std::string_view script, const Screen& screen,
                                               ScriptError* error) {
  std::deque<Step> steps;
  ScriptReader reader(screen, steps);
  int line_no = 0;
  while (!script.empty()) {
    ++line_no;
    size_t nl = script.find('\n');
    std::string_view line = script.substr(0, nl);
    script.remove_prefix(nl == std::string_view::npos ? script.size() : nl + 1);
    std::string message;
    if (!reader.read(line, message)) {
      if (error) *error = ScriptError{line_no, printable(message)};
      return nullptr;
    }
  }
  return std::make_unique<HeadlessBackend>(std::move(steps));
}

// A bad line's echo cannot drive the terminal that shows it.
std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<uint8_t>(text[i]);
    // The lead byte gives the length. C0 and C1 could only start overlong forms and F5 upward lies
    // beyond Unicode, so they get 0, as do stray continuation bytes.
    size_t len = byte < 0x80                    ? 1
                 : byte >= 0xC2 && byte <= 0xDF ? 2
                 : byte >= 0xE0 && byte <= 0xEF ? 3
                 : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                : 0;
    bool shown = len > 0 && i + len <= text.size();
    for (size_t k = 1; shown && k < len; ++k)
      shown = (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80;
    // The shortest form only, no surrogates, nothing past U+10FFFF.
    if (shown && len == 3) {
      auto next = static_cast<uint8_t>(text[i + 1]);
      // E0 followed by less than A0 is an overlong form, such as E0 80 80 for U+0000; ED followed
      // by A0 or more encodes a surrogate.
      shown = !(byte == 0xE0 && next < 0xA0) && !(byte == 0xED && next >= 0xA0);
    }
    if (shown && len == 4) {
      auto next = static_cast<uint8_t>(text[i + 1]);
      shown = !(byte == 0xF0 && next < 0x90) && !(byte == 0xF4 && next >= 0x90);
    }
    if (shown && len == 1) shown = byte >= 0x20 && byte != 0x7F;
    if (shown && len == 2) shown = !(byte == 0xC2 && static_cast<uint8_t>(text[i + 1]) < 0xA0);
    if (shown) {
      out.append(text.substr(i, len));
      i += len;
      continue;
    }
    // Only one byte is escaped before the scan goes on, so valid text right after a bad byte is
    // still shown. ESC comes out as \x1B.
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
    ++i;
  }
  return out;
}

}  // namespace win::host
