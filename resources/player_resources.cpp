/*
 * Registers the player's resource table with the win layer.
 */
#include "resources/player_resources.h"

void pgn_player_resources_register() {
  win::resource_set_program_table(&pgn_player_resources_table());
}
