// What the benchmarks over the presentation share: their one piece open as
// world 1 on an 8-bit test screen with the drawing modules started, a
// session begun with a visible window of the screen's size as its
// presentation, and a memory context of the same size that the reference
// side draws into. All of it is taken down again in the order it went up.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/stored_files.h"
#include "core/frame/open.h"
#include "core/store/rm_file.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "display/bmcache.h"
#include "display/color.h"
#include "display/dobj.h"
#include "display/dom.h"
#include "display/pig_draw.h"
#include "display/screen.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/services.h"
#include "resources/player_resources.h"
#include "tools/piecekit/piecekit.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace bench {

class PresentedPiece {
 public:
  PresentedPiece(const PresentedPiece&) = delete;
  PresentedPiece& operator=(const PresentedPiece&) = delete;

 protected:
  // A screen of width x height; `name` names the drive's folder.
  PresentedPiece(const std::string& name, int16_t width, int16_t height)
      : host_(std::make_unique<win::UserTestHost>("", width, height, 8)),
        files_(name),
        width_(width),
        height_(height) {
    pgn_player_resources_register();
    strl_init(0, 7);
  }
  ~PresentedPiece() {
    if (memory_) {
      win::SelectObject(memory_, before_);
      win::DeleteObject(bitmap_);
      win::DeleteDC(memory_);
    }
    if (session_) ex_records_end();
    if (window_) {
      ex_input_state.pres_window = 0;
      dobj_broadcast(dobj_presentation_list(), 0, DOM_DESTROY, nullptr);
      dobj_reset();
      exobj_reset();
      screen_reset();
      win::DestroyWindow(window_);
    }
    if (drawing_) {
      // The piece's pictures go before the caches that hold them.
      open_current_piece = PieceFile{};
      nd_world_close(1);
      rm_close_all();
      pig_term();
      bmcache_term();
      color_term();
      win::gdi_detach();
    }
  }

  // The piece written as C:\FILE and opened, the presentation a window of
  // the class `window_class`: throws when the piece does not open or no
  // session begins.
  void present(const std::string& file, const pk::Piece& piece, const char* window_class) {
    win::gdi_attach();
    color_init();
    bmcache_init(BMCACHE_START_CAPACITY);
    pig_init();
    drawing_ = true;
    if (!Worlds::open_piece(files_, file, pk::write_piece(piece)))
      throw std::runtime_error("the benchmark's piece does not open");
    win::WNDCLASS wc{};
    wc.lpfnWndProc = win::DefWindowProc;
    wc.lpszClassName = window_class;
    win::RegisterClass(&wc);
    window_ = win::CreateWindow(window_class, "B", win::WS_POPUP | win::WS_VISIBLE, 0, 0, width_,
                                height_, 0, 0, 0, nullptr);
    screen_reset();
    screen_set_window(window_);
    if (ex_records_begin(nullptr) != 0) throw std::runtime_error("no session");
    session_ = true;
    ex_input_state.pres_window = window_;
    memory_ = win::CreateCompatibleDC(0);
    win::HDC screen = win::GetDC(0);
    bitmap_ = win::CreateCompatibleBitmap(screen, width_, height_);
    win::ReleaseDC(0, screen);
    before_ = static_cast<win::HBITMAP>(win::SelectObject(memory_, bitmap_));
  }

  // The memory context of the screen's size.
  win::HDC memory() const { return memory_; }

 private:
  std::unique_ptr<win::UserTestHost> host_;
  StoredFiles files_;
  Worlds worlds_;
  int16_t width_, height_;
  bool drawing_ = false, session_ = false;
  win::HWND window_ = 0;
  win::HDC memory_ = 0;
  win::HBITMAP bitmap_ = 0, before_ = 0;
};

}  // namespace bench
