// What the node modules share among themselves.
#pragma once
#include <cstdint>

#include "core/world/nd.h"

// The entry, writable; null for the blank entry. `available` gets the bytes
// of the page record from the entry on.
uint8_t* nd_entry_mut(int16_t world, int16_t node, int32_t* available);
// A link word of a node page as a node number: 0 unless it names a node of
// the world.
int16_t nd_link_word(int16_t world, uint16_t word);
