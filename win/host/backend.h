// The host backends under the platform layer: a headless one that keeps the
// screen in memory and takes its input from a script, and a windowed one
// over SDL2. Everything above sees only this interface; SDL types stay in
// the SDL backend's own file.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win::host {

// The virtual Windows screen: drawing happens in its format (8-bit indexed
// with a palette by default, or true colour) and is converted to host pixels
// only when shown.
struct Screen {
  int width = 640;
  int height = 480;
  int bits_per_pixel = 8;               // 8 (palette) or 32 (true colour)
  std::vector<uint8_t> pixels;          // rows top down, width * bpp/8 bytes each
  std::array<uint32_t, 256> palette{};  // 0x00RRGGBB of each index
};

// One host input event, in the terms of the virtual Windows screen. The
// window layer turns these into Windows messages (double clicks, WM_CHAR,
// activation are its own business, not the backend's).
struct Event {
  enum class Kind {
    quit_request,  // the host window's close box, a script "close", SIGTERM/SIGHUP
    mouse_move,    // x, y
    mouse_down,    // x, y, button
    mouse_up,      // x, y, button
    key_down,      // vk, scan, repeat
    key_up,        // vk, scan
    text,          // text: composed characters in the Windows code page
    focus_in,      // the host window gained the keyboard focus
    focus_out,     // and lost it
    expose,        // the host window must be shown again
    screenshot,    // path; window: empty for the whole screen, else a window's title
    caret_blink,   // the caret's half period is over (see Backend::caret_blink)
  };
  Kind kind = Kind::quit_request;
  int x = 0, y = 0;          // screen coordinates
  int button = 0;            // 1 left, 2 right, 3 middle
  uint16_t vk = 0;           // Windows virtual-key code
  uint16_t scan = 0;         // OEM scan code (0 when unknown)
  bool repeat = false;       // auto-repeat of a key already down
  bool end_session = false;  // quit_request: SIGTERM/SIGHUP, end the session, not a close box
  // key: a key of the enhanced keyboard's extended set (bit 24 of the key
  // data): the arrows, Insert, Delete, Home, End, Page Up and Page Down beside
  // the keypad, right Ctrl and Alt, keypad Enter and keypad '/'.
  bool extended = false;
  std::string text;
  std::string path;
  std::string window;
};

// The pointer's look as the host shows it: one of the built-in shapes
// (system_id, the Windows IDC_ number), or two planes of width x height
// pixels, rows of width / 8 bytes top down, most significant bit first.
// A pixel takes the screen AND the AND bit, XOR the XOR bit: AND 1 with
// XOR 0 is transparent, AND 1 with XOR 1 inverts what lies under it.
struct CursorImage {
  uint16_t system_id = 0;  // 0: the planes
  int hot_x = 0, hot_y = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> and_plane, xor_plane;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string_view name() const = 0;
  // Opens the host side of the screen; false when the host cannot show it.
  // Titles are in the Windows code page, like every text inside the system.
  virtual bool open(Screen& screen, std::string_view title) = 0;
  // Why the last open failed, for the user; empty when it did not.
  virtual std::string open_error() const { return {}; }
  virtual void set_title(std::string_view title) = 0;
  // The next host event, waiting at most wait_ms for one (the headless
  // backend never waits); false when there is none. SIGTERM and SIGHUP
  // come out as quit_request.
  virtual bool next_event(Event& event, uint32_t wait_ms) = 0;
  // Headless: the virtual time at which the script's next event falls due
  // (at or before GetTickCount() when one is waiting), the end of the
  // session included, so a program with nothing to do can move the clock
  // straight there. Empty for backends on the host clock and when nothing
  // more will come.
  virtual std::optional<uint32_t> next_event_due() const { return std::nullopt; }
  // Headless: true once the script is over and its closing close handed
  // out, so that nothing but the end of the session can come.
  virtual bool script_over() const { return false; }
  // Shows the screen's current contents.
  virtual void present(const Screen& screen) = 0;
  // A caret_blink event every `ms` milliseconds from now on; 0 stops them.
  // Backends on the virtual clock do not blink.
  virtual void caret_blink(uint32_t /*ms*/) {}
  // The host's clipboard, for backends that share it: its text in UTF-8
  // ("" when it holds none), and a text put there for other programs. Both
  // answer false without one: the clipboard then stays inside the program.
  virtual bool clipboard_text(std::string& /*utf8*/) { return false; }
  virtual bool set_clipboard_text(const std::string& /*utf8*/) { return false; }
  // Shows the pointer with this look over the screen; null hides it.
  // Backends without a pointer of their own ignore it.
  virtual void set_cursor(const CursorImage* /*cursor*/) {}
  // The system's beep of a MessageBeep type (0xFFFF the standard one): a
  // short tone where the host has sound, nothing where it has none.
  virtual void beep(uint32_t /*type*/) {}
};

// Input script of the headless backend: one command a line; '#' outside
// quotes starts a comment; arguments are separated by blanks, and one that
// holds blanks or '#' is written in double quotes (\" and \\ inside).
//
//   wait MS              let MS virtual milliseconds pass (0 to 2147483647):
//                        the commands after it fall due MS after the one
//                        before it was taken, or after open()
//   move X Y             the pointer moves to X, Y
//   click X Y [BUTTON]   a press and a release there; BUTTON is left (the
//                        default), right or middle
//   down X Y [BUTTON]    a press
//   up X Y [BUTTON]      a release
//   dblclick X Y [BUTTON]  two clicks at the same moment
//   key NAME             a key pressed and released; NAME as keys.h reads it
//                        ("Enter", "Esc", "F1", "A", "0x0D"), with modifiers
//                        in front: "Ctrl+S", "Ctrl+Shift+F3" press Ctrl (and
//                        Shift), then S, and release them in reverse order
//                        (the arrows, Ins, Del, Home, End, PgUp, PgDn,
//                        RCtrl, RAlt, NumEnter and Divide come as extended
//                        keys; a VK number, as the keypad's twin)
//   keydown NAME         only the presses (a key already down repeats)
//   keyup NAME           only the releases
//   type "TEXT"          each character as key press, text, key release (Shift
//                        around shifted characters of a US keyboard; a
//                        character no key types comes as text alone); TEXT is
//                        UTF-8 and must fit code page 1252, without controls
//   focus in|out         the host window gains or loses the keyboard focus
//   screenshot FILE [TITLE]  a screenshot event: the whole screen, or the
//                        window with that title (UTF-8 in the script, code
//                        page 1252 in the event); FILE is a host path
//   close                ask the program to close, as the window's close box does
//
// X and Y are screen pixels, checked against the screen's size. Key presses
// carry no text: Enter, Tab, Backspace and Esc come as keys alone, as from
// the SDL backend, and the window layer makes their characters. At the end
// of the script the program is asked to close (again, if the script closed
// already); an empty script closes at once. When the program still runs 10
// virtual seconds after that close, the session is ended: a quit_request
// with end_session, which the window layer turns into WM_QUERYENDSESSION,
// WM_ENDSESSION(TRUE) and WM_QUIT. So a headless run always ends, unless a
// window refuses the end of the session.
//
// The headless backend never moves the clock: next_event() hands out the
// events whose time has come, and next_event_due() says when the next one
// falls due, so the window layer can move the virtual clock there: a
// program waiting in GetMessage with no timer due sooner goes straight to
// the next event of the script, or to the end of the session.
struct ScriptError {
  int line = 0;
  std::string message;
};
// Null, with the error's line and text, when a line is bad.
std::unique_ptr<Backend> make_headless_backend(std::string_view script, const Screen& screen,
                                               ScriptError* error);

// Null when the program was built without SDL2 or no display can be opened.
std::unique_ptr<Backend> make_sdl_backend();
bool sdl_available();

}  // namespace win::host
