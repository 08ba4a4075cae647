#include "core/frame/pending.h"

#include "engine/services.h"

// The engine's records slot while the user records are open.
int16_t open_records_slot() { return exrec_slot(); }
