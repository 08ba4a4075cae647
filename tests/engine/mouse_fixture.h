// A stepper fixture for the mouse: a presentation whose engine objects
// are probes of the mark class that note what they hear, the mouse's
// messages sent through the presentation's procedure, and a piece in which
// icon 7 shows a picture and the Wait icon 8 after it waits for a click
// (subclasses build other pieces).
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "display/dobj.h"
#include "display/dom.h"
#include "engine/ex.h"
#include "engine/exclick.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/services.h"
#include "tests/engine/presentation_fixture.h"
#include "tests/engine/stepper_fixture.h"
#include "win/user/user.h"

namespace pgn_test {

// What a probe object heard: the code, the point and the argument word.
struct Heard {
  int16_t code;
  int16_t x, y;
  int16_t argument;
  bool operator==(const Heard&) const = default;
};

// What a probe notes: the buttons' presses and releases and a drag's end,
// or also the tracking (moves, entering, leaving, staying within) and the
// highlight; what it does not note goes to the default procedure.
enum class ProbeNotes { buttons, all };

class MouseFixture : public StepperFixture {
 protected:
  static constexpr int16_t kProbeClass = EXOBJ_CLASS_MARK;

  // The presentation in a window of the class, with no press left over,
  // the probes' class, and the piece built, open and in a session.
  void open_presentation(const char* class_name, ProbeNotes notes) {
    window_ = presentation_.open(class_name);
    ASSERT_NE(window_, 0u);
    engine_objects_start(window_, ScreenWindow::later, ObjectKeeper::windowing);
    exclick_init();
    exobj_register_class(kProbeClass, probe_proc, "probe");
    notes_ = notes;
    heard.clear();
    taken.clear();
    piece_ = piece_of(20);
    build(piece_);
    open(piece_);
    ex_input_state.pres_window = window_;
    ASSERT_EQ(ex_records_begin(nullptr), 0);
  }
  void close_presentation() {
    exclick_init();
    ex_records_end();
    ex_input_state.pres_window = 0;
    exobj_register_class(kProbeClass, dobj_default_proc, "default");
    engine_objects_clear(ObjectKeeper::windowing);
    presentation_.close();
  }

  // Icon 7 shows a picture; the Wait icon 8 after it waits for a click.
  virtual void build(pk::Piece& p) {
    pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, 7);
    pk::add_icon(p, 7, ND_DISPLAY, pk::kRootNode, 8, 0, "Picture");
    pk::add_icon(p, 8, ND_WAIT, pk::kRootNode, 0, 0, "Pause").common[0] = pk::kWaitClick;
  }
  // A probe on icon 7 at the bounds.
  static int32_t probe(win::RECT bounds, uint16_t flags = 0) {
    DisplayObject record{};
    record.length = static_cast<int16_t>(sizeof record);
    record.flags = static_cast<uint16_t>(DOBJ_VISIBLE | flags);
    record.bounds = bounds;
    return exobj_create(&record, probe_proc, EXOBJ_KIND_CONTENT, id(7), 0, 0);
  }
  // A mouse message through the presentation's procedure.
  void mouse(win::UINT message, int x, int y) {
    win::LRESULT result = 0;
    ex_pres_wndproc(window_, message, 0,
                    win::MAKELPARAM(static_cast<uint16_t>(x), static_cast<uint16_t>(y)), &result);
  }
  static std::vector<int16_t> codes() {
    std::vector<int16_t> out;
    for (const Heard& h : heard) out.push_back(h.code);
    return out;
  }

  static int32_t probe_proc(DisplayObject* object, int16_t code, DomMessage* m) {
    switch (code) {
      case DOM_HIT_TEST:
        return m && win::PtInRect(&object->bounds, m->point) ? 1 : 0;
      case DOM_MOUSE_TRACK:
      case DOM_MOUSE_ENTER:
      case DOM_MOUSE_LEAVE:
      case DOM_MOUSE_WITHIN:
      case DOM_HILITE:
        if (notes_ != ProbeNotes::all) return dobj_default_proc(object, code, m);
        [[fallthrough]];
      case DOM_MOUSE_DOWN:
      case DOM_MOUSE_UP:
      case DOM_DRAG_END:
      case DOM_RBUTTON_DOWN:
      case DOM_RBUTTON_UP:
      case DOM_MBUTTON_DOWN:
      case DOM_MBUTTON_UP:
        heard.push_back({code, m ? m->point.x : int16_t{-1}, m ? m->point.y : int16_t{-1},
                         m ? m->argument : int16_t{-1}});
        for (int16_t t : taken)
          if (t == code) return 1;
        return 0;
      default:
        return dobj_default_proc(object, code, m);
    }
  }

  static inline std::vector<Heard> heard;
  static inline std::vector<int16_t> taken;  // the codes a probe answers 1 to (takes)
  static inline ProbeNotes notes_ = ProbeNotes::all;

  TestPresentation presentation_;
  win::HWND window_ = 0;
  pk::Piece piece_;
};

}  // namespace pgn_test
