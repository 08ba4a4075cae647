// Stand-ins of the engine modules that the loop, the stepper, the erasing and
// the judging of clicks and keys call before those modules are built: no
// button is shown, no response has a menu entry, no sound or video plays, no
// plug-in event is queued, no trigger watches a value and no piece was
// entered by a jump. Each that acts reports itself once on the "stub"
// channel, but for a pressed response's highlight, drawn here in full until
// the buttons draw it; the questions answer quietly.
#include "engine/exstubs.h"

#include <vector>

#include "core/mem/stub.h"
#include "core/world/nd.h"
#include "display/dobj.h"
#include "engine/exanswer.h"
#include "engine/exclick.h"
#include "engine/exobj.h"
#include "win/gdi/gdi.h"
#include "win/kernel/time.h"
#include "win/user/user.h"

// Waits for the buttons: until then no Continue button is shown, so a wait
// for one is ended only by a jump or the end of the piece.
void exbutton_create(int16_t, NodeId, int16_t) { stub_note("exbutton_create"); }
void exbutton_refresh_if_flagged() { stub_note("exbutton_refresh_if_flagged"); }

// Until the buttons are built, the highlight is the pressed response's
// own: a hot object's listed objects, else its area.
void exbutton_highlight(NodeId response) {
  const win::HWND window = ex_input_state.pres_window;
  if (!response || !window) return;
  win::HDC dc = win::GetDC(window);
  if (!dc) return;
  if (nd_class(nd_id_world(response), nd_id_node(response)) == RESP_HOT_OBJECT) {
    const int16_t count = exanswer_object_list(response, EXANSWER_ITEM_HOT_OBJECTS, nullptr, 0);
    std::vector<ResponseObject> list(static_cast<size_t>(count > 0 ? count : 0));
    exanswer_object_list(response, EXANSWER_ITEM_HOT_OBJECTS, list.data(), count);
    for (const ResponseObject& entry : list) {
      if (nd_id_node(entry.node) <= 0) continue;
      const ExobjLocked object{entry.kind, entry.node};
      if (!object) continue;
      DomMessage m{};
      m.dc = dc;
      dobj_send(object.get(), DOM_HILITE, &m);
    }
  } else {
    win::RECT r{};
    if (exanswer_get_response_rect(response, &r)) {
      const win::RECT shrunk{static_cast<int16_t>(r.left + 1), static_cast<int16_t>(r.top + 1),
                             static_cast<int16_t>(r.right - 1), static_cast<int16_t>(r.bottom - 1)};
      if (shrunk.right > shrunk.left && shrunk.bottom > shrunk.top) win::InvertRect(dc, &shrunk);
    }
  }
  win::ReleaseDC(window, dc);
}

void exbutton_flash_highlight(NodeId response) {
  exbutton_highlight(response);
  exclick_wait_since(win::GetTickCount(), EXCLICK_HILITE_MS);
  exbutton_highlight(response);
}

// Waits for the jumps: until then a repeating Decision's click-or-key
// one-shot is never armed, so none fires.
int16_t exkernel_fire_click_or_key() {
  stub_note("exkernel_fire_click_or_key");
  return 0;
}

// Waits for the pull-down menus: until then no response has an entry.
void exmenu_remove_response(NodeId) { stub_note("exmenu_remove_response"); }

// Waits for the sound icons: until then no sound of an icon plays.
NodeId exsound_playing_node() { return 0; }

// Waits for the video: until then none plays.
NodeId videos_current_icon() { return 0; }
void videos_stop() { stub_note("videos_stop"); }

// Waits for the plug-in events.
void eevt_deliver_next() { stub_note("eevt_deliver_next"); }

// Waits for the dependency triggers: until then nothing is pending.
int16_t extrig_has_pending() { return 0; }
void extrig_process_pending() { stub_note("extrig_process_pending"); }
