// What the loop, the stepper and the erasing call of engine modules still to
// come: buttons, plug-in events, dependency triggers, the pull-down menus'
// entries, the sound and the video. Each stand-in (engine/exstubs.cpp) does
// the least the flowline needs and reports itself once on the "stub" channel.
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
// Takes a pull-down response's entry out of its menu.
void exmenu_remove_response(NodeId response);
// The current video icon (0 when none); stops the video.
NodeId videos_current_icon();
void videos_stop();
