// The bitmap cache: rendered pictures kept as device bitmaps.
#pragma once
#include <cstdint>

int16_t bmcache_init(int16_t entries);  // nonzero when done
void bmcache_term();
void bmcache_flush();
