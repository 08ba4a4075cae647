// The windowed backend. Only this file sees SDL.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "win/host/backend.h"
#include "win/host/keys.h"
#include "win/host/quit_signal.h"
#include "win/host/sdl_map.h"
#include "win/kernel/codepage.h"

namespace win::host {

FitRect fit_screen(int window_w, int window_h, int screen_w, int screen_h) {
  FitRect r;
  if (window_w <= 0 || window_h <= 0 || screen_w <= 0 || screen_h <= 0) return r;
  int64_t ww = window_w, wh = window_h, sw = screen_w, sh = screen_h;
  if (ww * sh <= wh * sw) {  // the width decides
    r.w = window_w;
    r.h = static_cast<int>(sh * ww / sw);
  } else {
    r.h = window_h;
    r.w = static_cast<int>(sw * wh / sh);
  }
  r.w = std::max(r.w, 1);
  r.h = std::max(r.h, 1);
  r.x = (window_w - r.w) / 2;
  r.y = (window_h - r.h) / 2;
  return r;
}

void window_to_screen(const FitRect& fit, int screen_w, int screen_h, int wx, int wy, int& sx,
                      int& sy) {
  auto axis = [](int v, int origin, int extent, int size) {
    if (extent <= 0 || size <= 0) return 0;
    int64_t d = int64_t{v} - origin;
    if (d < 0) return 0;
    int64_t s = d * size / extent;
    return static_cast<int>(std::min<int64_t>(s, size - 1));
  };
  sx = axis(wx, fit.x, fit.w, screen_w);
  sy = axis(wy, fit.y, fit.h, screen_h);
}

void cursor_planes_for_sdl(const CursorImage& cursor, std::vector<uint8_t>& data,
                           std::vector<uint8_t>& mask) {
  size_t n = std::min(cursor.and_plane.size(), cursor.xor_plane.size());
  data.resize(n);
  mask.resize(n);
  for (size_t i = 0; i < n; ++i) {
    uint8_t a = cursor.and_plane[i], x = cursor.xor_plane[i];
    data[i] = static_cast<uint8_t>(~(a ^ x));  // black, and the inverting pixels
    mask[i] = static_cast<uint8_t>(~a | x);    // everything but the transparent ones
  }
}

}  // namespace win::host

#ifdef PGN_HAVE_SDL
#include <SDL.h>

namespace win::host {
namespace {

// Waits are cut into slices of this length, so that a SIGTERM or SIGHUP,
// which only sets a flag, is seen soon even during a long wait.
constexpr uint32_t kSignalSliceMs = 100;

// The host's shape for a built-in Windows cursor (its IDC_ number).
SDL_SystemCursor system_cursor(uint16_t id) {
  switch (id) {
    case 32513:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case 32514:
      return SDL_SYSTEM_CURSOR_WAIT;
    case 32515:
      return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 32640:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case 32642:
      return SDL_SYSTEM_CURSOR_SIZENWSE;
    case 32643:
      return SDL_SYSTEM_CURSOR_SIZENESW;
    case 32644:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case 32645:
      return SDL_SYSTEM_CURSOR_SIZENS;
    default:  // the arrow, and the up arrow and icon shapes the host lacks
      return SDL_SYSTEM_CURSOR_ARROW;
  }
}

// The Windows key at the place of an SDL scancode on a US keyboard.
uint16_t us_vk_at(SDL_Scancode sc, uint16_t mod) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
  if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F16) return VK_F1 + 12 + (sc - SDL_SCANCODE_F13);
  if ((sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_0) || sc == SDL_SCANCODE_KP_PERIOD) {
    // KP_1..KP_9, KP_0, KP_PERIOD follow each other.
    static constexpr uint16_t kDigits[11] = {VK_NUMPAD0 + 1, VK_NUMPAD0 + 2, VK_NUMPAD0 + 3,
                                             VK_NUMPAD0 + 4, VK_NUMPAD0 + 5, VK_NUMPAD0 + 6,
                                             VK_NUMPAD0 + 7, VK_NUMPAD0 + 8, VK_NUMPAD0 + 9,
                                             VK_NUMPAD0,     VK_DECIMAL};
    static constexpr uint16_t kMoves[11] = {VK_END,   VK_DOWN,   VK_NEXT,  VK_LEFT,
                                            VK_CLEAR, VK_RIGHT,  VK_HOME,  VK_UP,
                                            VK_PRIOR, VK_INSERT, VK_DELETE};
    return ((mod & KMOD_NUM) ? kDigits : kMoves)[sc - SDL_SCANCODE_KP_1];
  }
  switch (sc) {
    case SDL_SCANCODE_0:
      return '0';
    case SDL_SCANCODE_RETURN:
      return VK_RETURN;
    case SDL_SCANCODE_KP_ENTER:
      return VK_RETURN;
    case SDL_SCANCODE_ESCAPE:
      return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE:
      return VK_BACK;
    case SDL_SCANCODE_TAB:
      return VK_TAB;
    case SDL_SCANCODE_SPACE:
      return VK_SPACE;
    case SDL_SCANCODE_MINUS:
      return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS:
      return VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET:
      return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET:
      return VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH:
      return VK_OEM_5;
    case SDL_SCANCODE_NONUSHASH:
      return VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON:
      return VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE:
      return VK_OEM_7;
    case SDL_SCANCODE_GRAVE:
      return VK_OEM_3;
    case SDL_SCANCODE_COMMA:
      return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD:
      return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH:
      return VK_OEM_2;
    case SDL_SCANCODE_NONUSBACKSLASH:
      return VK_OEM_102;
    case SDL_SCANCODE_CAPSLOCK:
      return VK_CAPITAL;
    case SDL_SCANCODE_PRINTSCREEN:
      return VK_SNAPSHOT;
    case SDL_SCANCODE_SCROLLLOCK:
      return VK_SCROLL;
    // Ctrl+Pause is Break on a PC keyboard.
    case SDL_SCANCODE_PAUSE:
      return (mod & KMOD_CTRL) ? VK_CANCEL : VK_PAUSE;
    case SDL_SCANCODE_INSERT:
      return VK_INSERT;
    case SDL_SCANCODE_HOME:
      return VK_HOME;
    case SDL_SCANCODE_PAGEUP:
      return VK_PRIOR;
    case SDL_SCANCODE_DELETE:
      return VK_DELETE;
    case SDL_SCANCODE_END:
      return VK_END;
    case SDL_SCANCODE_PAGEDOWN:
      return VK_NEXT;
    case SDL_SCANCODE_RIGHT:
      return VK_RIGHT;
    case SDL_SCANCODE_LEFT:
      return VK_LEFT;
    case SDL_SCANCODE_DOWN:
      return VK_DOWN;
    case SDL_SCANCODE_UP:
      return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR:
      return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE:
      return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY:
      return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS:
      return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS:
      return VK_ADD;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
      return VK_CONTROL;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
      return VK_SHIFT;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
      return VK_MENU;
    default:
      return 0;
  }
}

// Composed text to code page 1252, one character at a time; characters the
// code page cannot hold are left out.
std::string text_to_cp1252(const char* utf8) {
  std::string out, one, cp;
  for (size_t i = 0, n = std::strlen(utf8); i < n;) {
    size_t len = 1;
    while (i + len < n && (static_cast<uint8_t>(utf8[i + len]) & 0xC0) == 0x80) ++len;
    one.assign(utf8 + i, len);
    if (utf8_to_cp1252(one, cp) && cp.size() == 1) out += cp;
    i += len;
  }
  return out;
}

int windows_button(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_RIGHT:
      return 2;
    case SDL_BUTTON_MIDDLE:
      return 3;
    default:
      return 0;
  }
}

class SdlBackend final : public Backend {
 public:
  ~SdlBackend() override {
    if (cursor_) SDL_FreeCursor(cursor_);
    if (audio_) SDL_CloseAudioDevice(audio_);
    if (audio_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    close_window();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }
  std::string_view name() const override { return "sdl"; }

  bool open(Screen& screen, std::string_view title) override {
    // SIGTERM and SIGHUP are ours, and the close box alone asks to close.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    error_.clear();
    // A display server that is still letting go of an earlier connection can
    // refuse the first attempts; a few more, then the reason is reported.
    bool video = false;
    for (int attempt = 0; attempt < 5 && !texture_; ++attempt) {
      if (attempt) SDL_Delay(100);
      if (!video && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error_ = std::string("video: ") + SDL_GetError();
        continue;
      }
      video = true;
      if (!make_window(screen, title)) close_window();
    }
    if (!video) return false;
    quit_signals_install();
    screen_w_ = screen.width;
    screen_h_ = screen.height;
    if (!texture_) return false;
    size_t bytes = static_cast<size_t>(screen.width) * screen.height * (screen.bits_per_pixel / 8);
    screen.pixels.assign(bytes, 0);
    SDL_StartTextInput();
    present(screen);
    return true;
  }

  std::string open_error() const override { return error_; }

  void set_title(std::string_view title) override {
    SDL_SetWindowTitle(window_, cp1252_to_utf8(title).c_str());
  }

  bool next_event(Event& event, uint32_t wait_ms) override {
    SDL_Event e;
    const uint32_t start = SDL_GetTicks();
    for (;;) {
      if (quit_signal_take()) {
        // SIGTERM and SIGHUP end the session; they are not the close box.
        event = Event{};
        event.end_session = true;
        return true;
      }
      const uint32_t now = SDL_GetTicks();
      if (blink_ms_ && static_cast<int32_t>(now - blink_due_) >= 0) {
        blink_due_ = now + blink_ms_;
        event = Event{};
        event.kind = Event::Kind::caret_blink;
        return true;
      }
      uint32_t waited = now - start;
      uint32_t left = waited >= wait_ms ? 0 : wait_ms - waited;
      uint32_t slice = std::min(left, kSignalSliceMs);
      if (blink_ms_) slice = std::min(slice, blink_due_ - now);  // the blink is not due yet
      // A wait of 0 only looks; SDL reads the X connection in both cases.
      if (SDL_WaitEventTimeout(&e, static_cast<int>(slice))) {
        if (translate(e, event)) return true;
      } else if (left == 0) {
        return false;
      }
    }
  }

  void present(const Screen& screen) override {
    void* dst = nullptr;
    int pitch = 0;
    if (screen.width != screen_w_ || screen.height != screen_h_) return;
    if (SDL_LockTexture(texture_, nullptr, &dst, &pitch) != 0) return;
    for (int y = 0; y < screen.height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst) + y * pitch);
      if (screen.bits_per_pixel == 8) {
        const uint8_t* src = &screen.pixels[static_cast<size_t>(y) * screen.width];
        for (int x = 0; x < screen.width; ++x) row[x] = screen.palette[src[x]];
      } else {
        // 0x00RRGGBB words, as the texture holds them.
        std::memcpy(row, &screen.pixels[static_cast<size_t>(y) * screen.width * 4],
                    static_cast<size_t>(screen.width) * 4);
      }
    }
    SDL_UnlockTexture(texture_);
    show();
  }

  void caret_blink(uint32_t ms) override {
    blink_ms_ = ms;
    blink_due_ = SDL_GetTicks() + ms;
  }

  bool clipboard_text(std::string& utf8) override {
    utf8.clear();
    if (char* text = SDL_HasClipboardText() ? SDL_GetClipboardText() : nullptr) {
      utf8 = text;
      SDL_free(text);
    }
    return true;
  }

  bool set_clipboard_text(const std::string& utf8) override {
    return SDL_SetClipboardText(utf8.c_str()) == 0;
  }

  void set_cursor(const CursorImage* cursor) override {
    if (!cursor) {
      SDL_ShowCursor(SDL_DISABLE);
      return;
    }
    SDL_Cursor* made = nullptr;
    if (cursor->system_id) {
      made = SDL_CreateSystemCursor(system_cursor(cursor->system_id));
    } else {
      std::vector<uint8_t> data, mask;
      cursor_planes_for_sdl(*cursor, data, mask);
      made = SDL_CreateCursor(data.data(), mask.data(), cursor->width, cursor->height,
                              cursor->hot_x, cursor->hot_y);
    }
    if (!made) return;  // the host keeps the pointer it shows
    SDL_SetCursor(made);
    SDL_ShowCursor(SDL_ENABLE);
    if (cursor_) SDL_FreeCursor(cursor_);
    cursor_ = made;
  }

  // Every beep sounds the same short tone. The sound device is opened at the
  // first beep; a host without one stays silent. A tone still sounding is
  // not lengthened by more beeps.
  void beep(uint32_t) override {
    if (!audio_tried_) open_audio();
    if (!audio_ || SDL_GetQueuedAudioSize(audio_) > 0) return;
    constexpr int kRate = 22050, kPitch = 880, kLoud = 6000;
    std::vector<int16_t> tone(kRate / 10);  // 100 ms
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<int16_t>((i * 2 * kPitch / kRate) % 2 ? kLoud : -kLoud);
    SDL_QueueAudio(audio_, tone.data(), static_cast<uint32_t>(tone.size() * sizeof tone[0]));
    SDL_PauseAudioDevice(audio_, 0);
  }

 private:
  // The window, its renderer (accelerated when the host has one, else the
  // software one) and the screen's texture; false with the reason kept.
  bool make_window(const Screen& screen, std::string_view title) {
    window_ =
        SDL_CreateWindow(cp1252_to_utf8(title).c_str(), SDL_WINDOWPOS_CENTERED,
                         SDL_WINDOWPOS_CENTERED, screen.width, screen.height, SDL_WINDOW_RESIZABLE);
    if (!window_) return failed("window");
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return failed("renderer");
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 screen.width, screen.height);
    if (!texture_) return failed("texture");
    return true;
  }
  bool failed(const char* what) {
    error_ = std::string(what) + ": " + SDL_GetError();
    return false;
  }
  void open_audio() {
    audio_tried_ = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    audio_started_ = true;
    SDL_AudioSpec want{};
    want.freq = 22050;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  }
  void close_window() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
  }

  std::string error_;
  // The last presented picture, fitted into the window as it is now.
  void show() {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    FitRect fit = fit_screen(ow, oh, screen_w_, screen_h_);
    SDL_Rect dst{fit.x, fit.y, fit.w, fit.h};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
  }

  void to_screen(int wx, int wy, Event& event) const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    window_to_screen(fit_screen(ww, wh, screen_w_, screen_h_), screen_w_, screen_h_, wx, wy,
                     event.x, event.y);
  }

  // The Event for an SDL event; false for those the program does not see.
  bool translate(const SDL_Event& e, Event& event) {
    event = Event{};
    switch (e.type) {
      case SDL_QUIT:
        event.kind = Event::Kind::quit_request;
        return true;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            event.kind = Event::Kind::quit_request;
            return true;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            event.kind = Event::Kind::focus_in;
            return true;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            event.kind = Event::Kind::focus_out;
            return true;
          case SDL_WINDOWEVENT_EXPOSED:
            show();
            event.kind = Event::Kind::expose;
            return true;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            show();  // the screen is fitted again; its contents are unchanged
            return false;
          default:
            return false;
        }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        WindowsKey key = sdl_key_to_windows(e.key.keysym.scancode, e.key.keysym.sym,
                                            static_cast<uint16_t>(e.key.keysym.mod));
        if (!key.vk) return false;
        event.kind = e.type == SDL_KEYDOWN ? Event::Kind::key_down : Event::Kind::key_up;
        event.vk = key.vk;
        event.scan = key.scan;
        event.extended = key.extended;
        event.repeat = e.type == SDL_KEYDOWN && e.key.repeat != 0;
        return true;
      }
      case SDL_TEXTINPUT:
        event.text = text_to_cp1252(e.text.text);
        if (event.text.empty()) return false;
        event.kind = Event::Kind::text;
        return true;
      case SDL_MOUSEMOTION:
        event.kind = Event::Kind::mouse_move;
        to_screen(e.motion.x, e.motion.y, event);
        return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        event.button = windows_button(e.button.button);
        if (!event.button) return false;
        event.kind =
            e.type == SDL_MOUSEBUTTONDOWN ? Event::Kind::mouse_down : Event::Kind::mouse_up;
        to_screen(e.button.x, e.button.y, event);
        return true;
      default:
        return false;
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Cursor* cursor_ = nullptr;  // the one shown, made by set_cursor
  bool audio_tried_ = false;      // the sound device was asked for (at the first beep)
  bool audio_started_ = false;    // and SDL's audio started: quit only then
  SDL_AudioDeviceID audio_ = 0;   // 0: none, the beeps are silent
  int screen_w_ = 0, screen_h_ = 0;
  uint32_t blink_ms_ = 0, blink_due_ = 0;  // the caret's blink: its half period, the next
};

}  // namespace

WindowsKey sdl_key_to_windows(int scancode, int keycode, uint16_t mod) {
  auto sc = static_cast<SDL_Scancode>(scancode);
  WindowsKey key;
  key.vk = us_vk_at(sc, mod);
  if (!key.vk) return key;
  // The scan code is the key's place; right Shift has its own.
  key.scan = sc == SDL_SCANCODE_RSHIFT ? 0x36 : scan_code_of(key.vk);
  switch (sc) {
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_KP_DIVIDE:
      key.extended = true;
      break;
    default:
      break;
  }
  if (keycode >= 'a' && keycode <= 'z') key.vk = static_cast<uint16_t>(keycode - 'a' + 'A');
  return key;
}

bool sdl_available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

std::unique_ptr<Backend> make_sdl_backend() { return std::make_unique<SdlBackend>(); }

}  // namespace win::host

#else

namespace win::host {
bool sdl_available() { return false; }
std::unique_ptr<Backend> make_sdl_backend() { return nullptr; }
}  // namespace win::host

#endif
