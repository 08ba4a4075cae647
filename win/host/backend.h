// The host backends under the platform layer: a headless one that keeps the
// screen in memory and takes its input from a script, and a windowed one
// over SDL2. Everything above sees only this interface; SDL types stay in
// the SDL backend's own file.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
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
  int bits_per_pixel = 8;                 // 8 (palette) or 32 (true colour)
  std::vector<uint8_t> pixels;            // rows top down, width * bpp/8 bytes each
  std::array<uint32_t, 256> palette{};    // 0x00RRGGBB of each index
};

struct Event {
  enum class Kind {
    quit_request,  // the host window's close button, a script "close", SIGTERM/SIGHUP
  };
  Kind kind = Kind::quit_request;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string_view name() const = 0;
  // Opens the host side of the screen; false when the host cannot show it.
  virtual bool open(Screen& screen, std::string_view title) = 0;
  virtual void set_title(std::string_view title) = 0;
  // The next host event, waiting at most wait_ms for one (the headless
  // backend never waits); false when there is none.
  virtual bool next_event(Event& event, uint32_t wait_ms) = 0;
  // Shows the screen's current contents.
  virtual void present(const Screen& screen) = 0;
};

// Input script of the headless backend: one command a line, '#' comments.
//   wait MS     let MS virtual milliseconds pass
//   close       ask the program to close, as the window's close box does
// An empty script closes at once; the end of a script closes too.
struct ScriptError {
  int line = 0;
  std::string message;
};
std::unique_ptr<Backend> make_headless_backend(std::string_view script, ScriptError* error);

// Null when the program was built without SDL2 or no display can be opened.
std::unique_ptr<Backend> make_sdl_backend();
bool sdl_available();

}  // namespace win::host
