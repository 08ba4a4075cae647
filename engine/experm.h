// Sessions and the sync clock (module 2): the learner's session count, the
// dates of the first, previous and current session, the time spent in the
// earlier sessions, and the clock behind SyncPoint and SyncWait, which
// restarts when a chosen icon (or any icon of a type) starts or finishes.
// What the expression language reads of it is in engine/services.h
// (experm_get_session_info, experm_total_seconds, experm_sync_*).
#pragma once
#include <cstdint>

#include "engine/services.h"

struct ModuleMessage;

inline constexpr int16_t SESSION_INFO_SIZE = 36;

// Stores and reads the 36 bytes of the saved block (little-endian).
void experm_put_info(const SessionInfo& info, uint8_t out[SESSION_INFO_SIZE]);
SessionInfo experm_read_info(const uint8_t in[SESSION_INFO_SIZE]);

// The sync clock's elapsed milliseconds (frozen while it is stopped).
uint32_t experm_sync_elapsed();
// The clock runs again from now with no trigger armed.
void experm_sync_reset();

int16_t experm_module(ModuleMessage* message);
