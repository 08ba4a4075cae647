#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "win/host/backend.h"
#include "win/host/sdl_map.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

#ifdef PGN_HAVE_SDL
#include <SDL.h>
#endif

extern char** environ;

namespace {

using win::host::Event;
using win::host::FitRect;

TEST(SdlMapping, ScreenFitsTheWindowKeepingItsProportions) {
  struct Case {
    int ww, wh, sw, sh;
    FitRect fit;
  } cases[] = {
      {640, 480, 640, 480, {0, 0, 640, 480}},    {1280, 960, 640, 480, {0, 0, 1280, 960}},
      {640, 500, 320, 200, {0, 50, 640, 400}},    // bars above and below
      {1000, 400, 320, 200, {180, 0, 640, 400}},  // bars left and right
      {333, 250, 640, 480, {0, 0, 333, 249}},    {0, 0, 640, 480, {0, 0, 0, 0}},  // minimised
  };
  for (const Case& c : cases) {
    FitRect f = win::host::fit_screen(c.ww, c.wh, c.sw, c.sh);
    EXPECT_EQ((std::array{f.x, f.y, f.w, f.h}), (std::array{c.fit.x, c.fit.y, c.fit.w, c.fit.h}))
        << c.ww << "x" << c.wh;
  }
  FitRect f{0, 50, 640, 400};  // 320x200 shown twice as large
  struct Point {
    int wx, wy, sx, sy;
  } points[] = {
      {0, 50, 0, 0},        {1, 51, 0, 0},      {2, 52, 1, 1},
      {639, 449, 319, 199}, {101, 151, 50, 50}, {639, 10, 319, 0},  // on the bar above
      {-5, 600, 0, 199},                                            // outside, below
  };
  for (const Point& p : points) {
    int sx = -1, sy = -1;
    win::host::window_to_screen(f, 320, 200, p.wx, p.wy, sx, sy);
    EXPECT_EQ(sx, p.sx) << p.wx << "," << p.wy;
    EXPECT_EQ(sy, p.sy) << p.wx << "," << p.wy;
  }
}

// SDL's planes for each of the four Windows pixel kinds, and whole bytes.
TEST(SdlMapping, CursorPlanesShowInvertingPixelsBlack) {
  win::host::CursorImage c;
  c.width = 8;
  c.height = 2;
  // Pixels left to right: black (AND 0 XOR 0), white (0 1), transparent
  // (1 0), inverting (1 1), then the same again; the second row all clear.
  c.and_plane = {0b00110011, 0xFF};
  c.xor_plane = {0b01010101, 0x00};
  std::vector<uint8_t> data, mask;
  win::host::cursor_planes_for_sdl(c, data, mask);
  EXPECT_EQ(data, (std::vector<uint8_t>{0b10011001, 0x00}));
  EXPECT_EQ(mask, (std::vector<uint8_t>{0b11011101, 0x00}));
}

#ifdef PGN_HAVE_SDL

TEST(SdlMapping, HostKeysBecomeWindowsKeys) {
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    uint16_t mod;
    uint16_t vk, scan;
  } cases[] = {
      {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 0x0D, 0x1C},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, 0x0D, 0x1C},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 0x1B, 0x01},
      {SDL_SCANCODE_TAB, SDLK_TAB, 0, 0x09, 0x0F},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 0x08, 0x0E},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, 0, 0x20, 0x39},
      {SDL_SCANCODE_F1, SDLK_F1, 0, 0x70, 0x3B},
      {SDL_SCANCODE_F10, SDLK_F10, 0, 0x79, 0x44},
      {SDL_SCANCODE_F12, SDLK_F12, 0, 0x7B, 0x58},
      {SDL_SCANCODE_F16, SDLK_F16, 0, 0x7F, 0x00},
      {SDL_SCANCODE_A, SDLK_a, 0, 0x41, 0x1E},
      {SDL_SCANCODE_A, SDLK_q, 0, 0x51, 0x1E},  // a French keyboard: the letter follows the layout
      {SDL_SCANCODE_0, SDLK_0, 0, 0x30, 0x0B},
      {SDL_SCANCODE_9, SDLK_9, 0, 0x39, 0x0A},
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0, 0xBA, 0x27},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, 0, 0x25, 0x4B},
      {SDL_SCANCODE_DELETE, SDLK_DELETE, 0, 0x2E, 0x53},
      {SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM, 0x67, 0x47},
      {SDL_SCANCODE_KP_7, SDLK_KP_7, 0, 0x24, 0x47},  // Num Lock off: Home
      {SDL_SCANCODE_KP_5, SDLK_KP_5, 0, 0x0C, 0x4C},
      {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, 0x6E, 0x53},
      {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 0, 0x6F, 0x35},
      {SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, 0, 0x90, 0x45},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, 0x10, 0x2A},
      {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0, 0x10, 0x36},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0, 0x11, 0x1D},
      {SDL_SCANCODE_LALT, SDLK_LALT, 0, 0x12, 0x38},
      {SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, 0, 0x14, 0x3A},
      {SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0, 0x13, 0x45},
      {SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL, 0x03, 0x46},  // Ctrl+Break
      {SDL_SCANCODE_LGUI, SDLK_LGUI, 0, 0, 0},                   // no Windows 3.1 key
  };
  for (const Case& c : cases) {
    auto key = win::host::sdl_key_to_windows(c.scancode, c.keycode, c.mod);
    EXPECT_EQ(key.vk, c.vk) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(key.scan, c.scan) << SDL_GetScancodeName(c.scancode);
  }
}

TEST(SdlMapping, ExtendedKeysAreMarked) {
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    uint16_t mod;
    bool extended;
  } cases[] = {
      {SDL_SCANCODE_LEFT, SDLK_LEFT, 0, true},
      {SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, true},
      {SDL_SCANCODE_UP, SDLK_UP, 0, true},
      {SDL_SCANCODE_DOWN, SDLK_DOWN, 0, true},
      {SDL_SCANCODE_INSERT, SDLK_INSERT, 0, true},
      {SDL_SCANCODE_DELETE, SDLK_DELETE, 0, true},
      {SDL_SCANCODE_HOME, SDLK_HOME, 0, true},
      {SDL_SCANCODE_END, SDLK_END, 0, true},
      {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, true},
      {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, true},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0, true},
      {SDL_SCANCODE_RALT, SDLK_RALT, 0, true},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, true},
      {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 0, true},
      // The same keys' twins on the main block and the keypad are not.
      {SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0, false},
      {SDL_SCANCODE_LALT, SDLK_LALT, 0, false},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, false},
      {SDL_SCANCODE_SLASH, SDLK_SLASH, 0, false},
      {SDL_SCANCODE_KP_4, SDLK_KP_4, 0, false},  // Num Lock off: Left
      {SDL_SCANCODE_KP_0, SDLK_KP_0, 0, false},  // Insert
      {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0, false},
      {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, 0, false},
      {SDL_SCANCODE_A, SDLK_a, 0, false},
  };
  for (const Case& c : cases) {
    auto key = win::host::sdl_key_to_windows(c.scancode, c.keycode, c.mod);
    EXPECT_EQ(key.extended, c.extended) << SDL_GetScancodeName(c.scancode);
  }
}

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string file = dirs.substr(at, end - at) + "/" + program;
    if (::access(file.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// An Xvfb server of our own when there is no display; it names the display
// it took on a pipe once it is ready, so there is no waiting for a guess.
class XServer {
 public:
  ~XServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Empty on success, else why no server could be had.
  std::string start() {
    if (!on_path("Xvfb")) return "no DISPLAY and no Xvfb to start one";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe for Xvfb";
    int child_fd = ::fcntl(fds[1], F_DUPFD, 10);  // without O_CLOEXEC, so Xvfb keeps it
    ::close(fds[1]);
    std::string fd_text = std::to_string(child_fd);
    const char* argv[] = {"Xvfb",        "-displayfd", fd_text.c_str(), "-screen", "0",
                          "1024x768x24", "-nolisten",  "tcp",           nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(child_fd);
    if (rc != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return "Xvfb could not be started";
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&p, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty() || c != '\n') return "Xvfb did not report a display";
    display_ = ":" + number;
    return {};
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

SDL_Window* window_titled(const char* title) {
  for (Uint32 id = 1; id < 64; ++id) {
    SDL_Window* w = SDL_GetWindowFromID(id);
    if (w && std::string(SDL_GetWindowTitle(w)) == title) return w;
  }
  return nullptr;
}

// The colour 0x00RRGGBB the window shows at x, y (software rendering draws
// into the window's surface).
uint32_t shown(SDL_Window* window, int x, int y) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface || surface->format->BytesPerPixel != 4 || x >= surface->w || y >= surface->h)
    return 0xFFFFFFFF;
  auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
  uint32_t pixel;
  std::memcpy(&pixel, row + x * 4, 4);
  uint8_t r, g, b;
  SDL_GetRGB(pixel, surface->format, &r, &g, &b);
  return uint32_t{r} << 16 | uint32_t{g} << 8 | b;
}

// The next event the program would see, skipping what the X server itself
// sends when the window appears and the pointer meets it (exposure, focus,
// motion), unless a motion to `move` is what the test looks for.
std::string next_of_interest(win::host::Backend& backend, const std::string& move = "") {
  Event ev;
  for (int k = 0; k < 50; ++k) {
    if (!backend.next_event(ev, 5000)) return "nothing";
    switch (ev.kind) {
      case Event::Kind::expose:
      case Event::Kind::focus_in:
      case Event::Kind::focus_out:
        continue;
      case Event::Kind::quit_request:
        return "quit";
      case Event::Kind::mouse_move: {
        std::string seen = "move " + std::to_string(ev.x) + " " + std::to_string(ev.y);
        if (seen == move) return seen;
        continue;
      }
      case Event::Kind::mouse_down:
      case Event::Kind::mouse_up:
        return std::string(ev.kind == Event::Kind::mouse_down ? "down " : "up ") +
               std::to_string(ev.x) + " " + std::to_string(ev.y) + " b" + std::to_string(ev.button);
      case Event::Kind::key_down:
      case Event::Kind::key_up:
        return std::string(ev.kind == Event::Kind::key_down ? "kd " : "ku ") +
               std::to_string(ev.vk) + " " + std::to_string(ev.scan) + (ev.repeat ? " r" : "");
      case Event::Kind::text: {
        std::string out = "text";
        for (unsigned char ch : ev.text) out += " " + std::to_string(ch);
        return out;
      }
      default:
        return "other";
    }
  }
  return "only window events";
}

// A display for the windowed tests: the host's, else an Xvfb server of our
// own that lives as long as the program. Empty on success, else why none.
std::string use_x_display() {
  static XServer server;
  static std::string why;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      why = server.start();
      if (why.empty()) {
        ::setenv("DISPLAY", server.display().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
      }
    }
    // Software rendering to a plain X11 surface keeps the tests off the
    // host's OpenGL driver, whose unloading at exit leaves allocations
    // behind that LeakSanitizer can no longer place.
    ::setenv("SDL_RENDER_DRIVER", "software", 0);
    ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
  }
  return why;
}

TEST(SdlBackend, EventsPushedThroughSdlComeOutAsWindowsEvents) {
  const std::string why = use_x_display();
  if (!why.empty()) GTEST_SKIP() << why;
  auto backend = win::host::make_sdl_backend();
  ASSERT_TRUE(backend);
  win::host::Screen screen;
  screen.width = 320;
  screen.height = 200;
  if (!backend->open(screen, "Pedagon test"))
    GTEST_SKIP() << "no window on DISPLAY=" << std::getenv("DISPLAY") << ": " << SDL_GetError();
  EXPECT_EQ(backend->name(), "sdl");
  EXPECT_EQ(screen.pixels.size(), 320u * 200u);
  backend->present(screen);

  // Twice as large, with bars of 50 pixels above and below.
  SDL_Window* window = window_titled("Pedagon test");
  ASSERT_NE(window, nullptr);
  SDL_SetWindowSize(window, 640, 500);
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window, &ww, &wh);
  ASSERT_EQ(ww, 640);
  ASSERT_EQ(wh, 500);

  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_F10;
  e.key.keysym.sym = SDLK_F10;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EXPECT_EQ(next_of_interest(*backend), "kd 121 68");  // VK_F10, scan 0x44

  e.key.repeat = 1;
  e.key.keysym.scancode = SDL_SCANCODE_A;
  e.key.keysym.sym = SDLK_a;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EXPECT_EQ(next_of_interest(*backend), "kd 65 30 r");

  e = SDL_Event{};
  e.type = SDL_KEYUP;
  e.key.keysym.scancode = SDL_SCANCODE_KP_8;
  e.key.keysym.sym = SDLK_KP_8;
  e.key.keysym.mod = KMOD_NUM;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EXPECT_EQ(next_of_interest(*backend), "ku 104 72");  // VK_NUMPAD8, scan 0x48

  e = SDL_Event{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.state = SDL_PRESSED;
  e.button.x = 101;
  e.button.y = 151;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EXPECT_EQ(next_of_interest(*backend), "down 50 50 b2");

  e = SDL_Event{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 639;
  e.motion.y = 10;  // on the bar above the screen
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EXPECT_EQ(next_of_interest(*backend, "move 319 0"), "move 319 0");

  e = SDL_Event{};
  e.type = SDL_TEXTINPUT;
  std::strcpy(e.text.text,
              "\xC3\xA9\xE4\xB8\xAD"
              "a");  // é, a character 1252 lacks, a
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EXPECT_EQ(next_of_interest(*backend), "text 233 97");

  e = SDL_Event{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(window);
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EXPECT_EQ(next_of_interest(*backend), "quit");

  // A terminate signal that arrives during a long wait ends it, though it
  // brings no SDL event.
  sigevent sev{};
  sev.sigev_notify = SIGEV_SIGNAL;
  sev.sigev_signo = SIGTERM;
  timer_t timer;
  ASSERT_EQ(::timer_create(CLOCK_MONOTONIC, &sev, &timer), 0);
  itimerspec in_a_while{};
  in_a_while.it_value.tv_nsec = 50 * 1000 * 1000;
  ASSERT_EQ(::timer_settime(timer, 0, &in_a_while, nullptr), 0);
  Event ev;
  bool got = backend->next_event(ev, 60000);
  ::timer_delete(timer);
  ASSERT_TRUE(got);
  EXPECT_EQ(ev.kind, Event::Kind::quit_request);

  // What is shown: the palette's colours, twice as large, between black bars.
  screen.palette[0] = 0x010203;
  screen.palette[1] = 0x123456;
  screen.palette[2] = 0xABCDEF;
  screen.pixels[0] = 1;
  screen.pixels[320 * 200 - 1] = 2;
  backend->present(screen);
  EXPECT_EQ(shown(window, 0, 50), 0x123456u);
  EXPECT_EQ(shown(window, 1, 51), 0x123456u);
  EXPECT_EQ(shown(window, 2, 50), 0x010203u);
  EXPECT_EQ(shown(window, 639, 449), 0xABCDEFu);
  EXPECT_EQ(shown(window, 638, 448), 0xABCDEFu);
  EXPECT_EQ(shown(window, 0, 49), 0x000000u);
  EXPECT_EQ(shown(window, 639, 450), 0x000000u);
  backend.reset();

  // A true-colour screen, 0x00RRGGBB words, shown as it is.
  backend = win::host::make_sdl_backend();
  win::host::Screen rgb;
  rgb.width = 320;
  rgb.height = 200;
  rgb.bits_per_pixel = 32;
  ASSERT_TRUE(backend->open(rgb, "Pedagon test")) << backend->open_error();
  const uint8_t first[4] = {0x56, 0x34, 0x12, 0x00};
  std::memcpy(rgb.pixels.data(), first, 4);
  backend->present(rgb);
  window = window_titled("Pedagon test");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(shown(window, 0, 0), 0x123456u);
  EXPECT_EQ(shown(window, 1, 0), 0x000000u);
}

// The window layer's SetCursor reaches the host: a cursor made from planes,
// a system cursor and none each change what the host shows.
TEST(SdlBackend, SetCursorChangesTheHostCursor) {
  const std::string why = use_x_display();
  if (!why.empty()) GTEST_SKIP() << why;
  win::UserTestHost host(win::host::make_sdl_backend(), 320, 200);
  ASSERT_TRUE(host.ok());
  if (!window_titled("test")) GTEST_SKIP() << "no window on DISPLAY=" << std::getenv("DISPLAY");
  // A black frame around a white cross, a 16 x 16 cursor.
  std::array<uint8_t, 32> and_plane{}, xor_plane{};
  for (int row = 1; row < 15; ++row) {
    and_plane[row * 2] = 0x7F;
    and_plane[row * 2 + 1] = 0x7E;
    xor_plane[row * 2 + 1] = 0x80;
  }
  and_plane[16] = and_plane[17] = 0;
  xor_plane[16] = 0x7F;
  xor_plane[17] = 0xFE;
  const win::HCURSOR made = win::CreateCursor(0, 8, 8, 16, 16, and_plane.data(), xor_plane.data());
  ASSERT_NE(made, 0u);
  SDL_Cursor* before = SDL_GetCursor();
  win::SetCursor(made);
  SDL_Cursor* planes = SDL_GetCursor();
  EXPECT_NE(planes, before);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  win::SetCursor(win::LoadCursor(0, win::IDC_IBEAM));
  SDL_Cursor* ibeam = SDL_GetCursor();
  EXPECT_NE(ibeam, planes);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  win::SetCursor(0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  win::SetCursor(made);
  EXPECT_NE(SDL_GetCursor(), ibeam);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  win::SetCursor(win::LoadCursor(0, win::IDC_ARROW));
  EXPECT_TRUE(win::DestroyCursor(made));
}

#else

TEST(SdlBackend, EventsPushedThroughSdlComeOutAsWindowsEvents) {
  GTEST_SKIP() << "the player was built without SDL2";
}

#endif

}  // namespace
