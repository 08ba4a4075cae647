// What the loop, the stepper, the erasing and the judging of clicks and keys
// call of engine modules still to come: buttons and their highlight, plug-in
// events, dependency triggers, the pull-down menus' entries, the sound, the
// video and the jumps' click-or-key one-shot. Each stand-in
// (engine/exstubs.cpp) does the least the flowline needs and reports itself
// once on the "stub" channel.
#pragma once
#include <cstdint>

#include "engine/services.h"

// A button object of the kind (1 a response, 4 a Continue button).
void exbutton_create(int16_t kind, NodeId icon, int16_t active);
// The next queued plug-in event.
void eevt_deliver_next();
// The dependency triggers: 1 when changes wait; let them re-evaluate.
int16_t extrig_has_pending();
void extrig_process_pending();
// The buttons' refresh flag and pass.
void exbutton_refresh_if_flagged();
// The highlight of a hot spot or hot object (inverted while pressed): a hot
// object's listed objects are sent DOM_HILITE, any other response's area
// shrunk by 1 pixel is inverted in the presentation window. Toggles it.
void exbutton_highlight(NodeId response);
// The highlight shown for 150 ms, then taken away (a hot key's match): the
// wait lets the clock run on and takes no messages.
void exbutton_flash_highlight(NodeId response);
// Fires a repeating Decision's click-or-key one-shot when it is armed: 1
// when it fired (the click or key then goes no further).
int16_t exkernel_fire_click_or_key();
// Takes a pull-down response's entry out of its menu.
void exmenu_remove_response(NodeId response);
// The current video icon (0 when none); stops the video.
NodeId videos_current_icon();
void videos_stop();
