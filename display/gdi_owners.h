// Owners of drawing objects the display side makes for one call: each is
// deleted when its owner goes, in the order that lets it go.
#pragma once
#include <utility>

#include "display/screen.h"
#include "win/gdi/gdi.h"

namespace gdi_owners {

// A bitmap, brush, pen or other object of the drawing layer.
class GdiObject {
 public:
  explicit GdiObject(win::HGDIOBJ object = 0) : object_(object) {}
  ~GdiObject() {
    if (object_) win::DeleteObject(object_);
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  win::HGDIOBJ get() const { return object_; }
  explicit operator bool() const { return object_ != 0; }
  win::HGDIOBJ release() { return std::exchange(object_, 0); }
  void reset(win::HGDIOBJ object) {
    if (object_) win::DeleteObject(object_);
    object_ = object;
  }

 private:
  win::HGDIOBJ object_;
};

// The screen's context, with a palette selected and realised when one is
// given (and the old one selected again before it is released).
class ScreenDc {
 public:
  explicit ScreenDc(win::HPALETTE palette = 0) : dc_(win::GetDC(0)) {
    if (dc_ && palette) {
      old_palette_ = win::SelectPalette(dc_, palette, win::FALSE);
      win::RealizePalette(dc_);
    }
  }
  ~ScreenDc() {
    if (old_palette_) win::SelectPalette(dc_, old_palette_, win::FALSE);
    if (dc_) win::ReleaseDC(0, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  win::HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != 0; }

 private:
  win::HDC dc_;
  win::HPALETTE old_palette_ = 0;
};

// The context of a whole window, its frame included.
class WindowDc {
 public:
  explicit WindowDc(win::HWND window) : window_(window), dc_(win::GetWindowDC(window)) {}
  ~WindowDc() {
    if (dc_) win::ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  win::HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != 0; }

 private:
  win::HWND window_;
  win::HDC dc_;
};

// A window's client context as the presentation draws in it: its origin
// moved by the presentation origin and the presentation palette selected.
class PresentationDc {
 public:
  explicit PresentationDc(win::HWND window = screen_window())
      : window_(window), dc_(screen_get_dc(window)) {}
  ~PresentationDc() {
    if (dc_) screen_release_dc(window_, dc_);
  }
  PresentationDc(const PresentationDc&) = delete;
  PresentationDc& operator=(const PresentationDc&) = delete;
  win::HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != 0; }

 private:
  win::HWND window_;
  win::HDC dc_;
};

// A memory context; what it held at first (its bitmap, brush and pen) is
// selected again before it goes, so the objects selected into it can be
// deleted after it, even those selected without its help.
class MemoryDc {
 public:
  explicit MemoryDc(win::HDC reference) : dc_(win::CreateCompatibleDC(reference)) {
    if (dc_) pen_ = win::GetCurrentObject(dc_, win::OBJ_PEN);
  }
  ~MemoryDc() {
    if (bitmap_) win::SelectObject(dc_, bitmap_);
    if (brush_) win::SelectObject(dc_, brush_);
    if (pen_) win::SelectObject(dc_, pen_);
    if (dc_) win::DeleteDC(dc_);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  win::HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != 0; }
  bool select_bitmap(win::HGDIOBJ bitmap) { return select(bitmap, &bitmap_); }
  bool select_brush(win::HGDIOBJ brush) { return select(brush, &brush_); }

 private:
  bool select(win::HGDIOBJ object, win::HGDIOBJ* first) {
    if (!dc_) return false;
    win::HGDIOBJ old = win::SelectObject(dc_, object);
    if (!old) return false;
    if (!*first) *first = old;
    return true;
  }
  win::HDC dc_;
  win::HGDIOBJ bitmap_ = 0, brush_ = 0, pen_ = 0;
};

}  // namespace gdi_owners
