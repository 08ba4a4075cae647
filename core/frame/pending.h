// What the program frame calls of its own modules that are not built yet.
// Each stand-in does the least the frame needs and reports itself once on
// the "stub" channel (core/mem/stub.h).
#pragma once
#include <cstdint>

#include "core/files/xfsp.h"
#include "core/world/clib.h"

// The record-store slot of the user-records file of the current piece.
int16_t open_records_slot();
