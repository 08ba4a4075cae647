// Owners of drawing objects the display side makes for one call: each is
// deleted when its owner goes, in the order that lets it go.
#pragma once
#include <utility>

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

// A memory context; what it held at first is selected again before it goes,
// so the objects selected into it can be deleted after it.
class MemoryDc {
 public:
  explicit MemoryDc(win::HDC reference) : dc_(win::CreateCompatibleDC(reference)) {}
  ~MemoryDc() {
    if (bitmap_) win::SelectObject(dc_, bitmap_);
    if (brush_) win::SelectObject(dc_, brush_);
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
  win::HGDIOBJ bitmap_ = 0, brush_ = 0;
};

}  // namespace gdi_owners
