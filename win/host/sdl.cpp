// The windowed backend. Only this file sees SDL.
#include "win/host/backend.h"

#ifdef PGN_HAVE_SDL
#include <SDL.h>

#include <cstdlib>

namespace win::host {
namespace {

class SdlBackend final : public Backend {
 public:
  ~SdlBackend() override {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }
  std::string_view name() const override { return "sdl"; }

  bool open(Screen& screen, std::string_view title) override {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    std::string t(title);
    window_ = SDL_CreateWindow(t.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               screen.width, screen.height, SDL_WINDOW_RESIZABLE);
    if (!window_) return false;
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) return false;
    // The screen keeps its own size; the window shows it scaled to fit.
    SDL_RenderSetLogicalSize(renderer_, screen.width, screen.height);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 screen.width, screen.height);
    if (!texture_) return false;
    size_t bytes = static_cast<size_t>(screen.width) * screen.height * (screen.bits_per_pixel / 8);
    screen.pixels.assign(bytes, 0);
    present(screen);
    return true;
  }

  void set_title(std::string_view title) override {
    std::string t(title);
    SDL_SetWindowTitle(window_, t.c_str());
  }

  bool next_event(Event& event, uint32_t wait_ms) override {
    SDL_Event e;
    int got = wait_ms ? SDL_WaitEventTimeout(&e, static_cast<int>(wait_ms)) : SDL_PollEvent(&e);
    while (got) {
      if (e.type == SDL_QUIT ||
          (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        event.kind = Event::Kind::quit_request;
        return true;
      }
      got = SDL_PollEvent(&e);
    }
    return false;
  }

  void present(const Screen& screen) override {
    void* dst = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &dst, &pitch) != 0) return;
    for (int y = 0; y < screen.height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst) + y * pitch);
      for (int x = 0; x < screen.width; ++x) {
        if (screen.bits_per_pixel == 8) {
          row[x] = 0xFF000000u | screen.palette[screen.pixels[y * screen.width + x]];
        } else {
          const uint8_t* p = &screen.pixels[(static_cast<size_t>(y) * screen.width + x) * 4];
          row[x] = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
        }
      }
    }
    SDL_UnlockTexture(texture_);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

}  // namespace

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
