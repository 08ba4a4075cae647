// Stand-ins of the engine modules that the loop, the stepper and the erasing
// call before those modules are built: no button is shown, no response has a
// menu entry, no sound or video plays, no plug-in event is queued, no
// trigger watches a value and no piece was entered by a jump. Each that acts
// reports itself once on the "stub" channel; the questions answer quietly.
#include "engine/exstubs.h"

#include "core/mem/stub.h"

// Waits for the buttons: until then no Continue button is shown, so a wait
// for one is ended only by a jump or the end of the piece.
void exbutton_create(int16_t, NodeId, int16_t) { stub_note("exbutton_create"); }
void exbutton_refresh_if_flagged() { stub_note("exbutton_refresh_if_flagged"); }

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
