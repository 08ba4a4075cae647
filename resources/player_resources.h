// The player's resource table, compiled from player.rc.
#pragma once
#include "win/kernel/resource.h"

const win::ResourceTable& pgn_player_resources_table();

// Makes the table the program's own (FindResource, LoadString of
// win::kProgramInstance); called first thing at start.
void pgn_player_resources_register();
