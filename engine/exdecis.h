// What the Decision icon keeps of its paths: each path (a child of the
// Decision icon) carries the "not yet taken" flag, field 4 of its flag word.
// exdecis_reset_paths and exdecis_count_untaken are declared in
// engine/services.h.
#pragma once

#include "engine/services.h"
